#!/usr/bin/env bash
# The manual pages render without a warning, man-db finds their name lines,
# and veltrano-cli(1) documents exactly the commands and options the
# program's --help names.
#   man_test.sh VELTRANO_CLI GENERATED_DIR SOURCE_DIR
set -euo pipefail
cli=$1
generated=$2
source_dir=$3
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for page in Veltrano.1 veltrano-cli.1 veltrano.ini.5; do
  warnings=$(groff -man -ww -z "$generated/$page" 2>&1) || fail "groff failed on $page"
  [[ -z $warnings ]] || fail "groff warns on $page: $warnings"
  name=${page%.*}
  lexgrog "$generated/$page" | grep -q ": \"$name - " || fail "lexgrog finds no name line in $page"
done

# The commands: those --help lists against the page's sections.
help_commands=$("$cli" --help | sed -n 's/^veltrano-cli \([a-z][a-z-]*\) .*/\1/p' | sort -u)
page_commands=$(sed -n 's/^## \([a-z-]*\)$/\1/p' "$source_dir/veltrano-cli.1.scd" | sort -u)
[[ $help_commands == "$page_commands" ]] ||
  fail "commands differ: --help has [$(echo $help_commands)], the page [$(echo $page_commands)]"

# The options of each command, both ways.
options() { grep -o -e '--[a-z][a-z-]*' -e '-[Co]\b' | grep -v '^--help$' | sort -u; }
for command in $help_commands; do
  from_help=$("$cli" "$command" --help | options)
  from_page=$(awk -v cmd="## $command" '$0 == cmd { on = 1; next } /^#/ { on = 0 } on' \
    "$source_dir/veltrano-cli.1.scd" | options)
  [[ $from_help == "$from_page" ]] ||
    fail "$command: --help names [$(echo $from_help)], the page [$(echo $from_page)]"
done

((failures == 0)) || exit 1
echo "manual pages: clean"
