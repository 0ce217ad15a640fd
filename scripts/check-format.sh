#!/usr/bin/env bash
# Fails when a C++ file of the tree is not laid out as .clang-format says,
# naming each such file. scripts/check-format.sh --fix lays them out.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.h' '*.cpp')
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  unformatted=$(grep -o '^[^:]*:[0-9]*:[0-9]*: error' <<<"$report" | cut -d: -f1 | sort -u)
  sed 's/$/: not formatted/' <<<"$unformatted" >&2
  echo "$(wc -l <<<"$unformatted") file(s) not formatted; scripts/check-format.sh --fix formats them" >&2
  exit 1
fi
echo "format: ${#files[@]} files laid out as .clang-format says"
