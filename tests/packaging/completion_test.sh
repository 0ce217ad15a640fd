#!/usr/bin/env bash
# The bash completion answers sample command lines, with album and track
# indexes read from a catalogue, and offers only options the program knows.
#   completion_test.sh VELTRANO_CLI COMPLETION_SCRIPT
set -euo pipefail
cli=$1
script=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A catalogue of three albums (2 tracks, none, 3 tracks) and some folders.
mkdir -p "$work/cat" "$work/cat/sub" "$work/other"
printf '%s\n' '[First "format":]' 'BGM=a, 1, 2, 3, 4' 'BGM=b "offset":, 1, 2, 3, 4' '[Empty]' \
  '[Third]' 'BGM=c, 1, 2, 3, 4' 'BGM=d, 1, 2, 3, 4' 'BGM=e, 1, 2, 3, 4' >"$work/cat/Veltrano.ini"
touch "$work/cat/file.wav"
# The program as a user runs it: by its name, found on PATH.
mkdir "$work/bin"
ln -s "$(realpath "$cli")" "$work/bin/veltrano-cli"
export PATH=$work/bin:$PATH

# Completes LINE (the cursor at its end) in directory DIR; prints the
# answers sorted, one line.
complete_line() {
  local dir=$1 line=$2
  (
    cd "$dir"
    # shellcheck source=/dev/null
    source "$script"
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    _veltrano_cli
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
  )
}

# Completes the words as bash splits a line (the last one being completed),
# quotes kept as typed.
complete_words() {
  local dir=$1
  shift
  (
    cd "$dir"
    # shellcheck source=/dev/null
    source "$script"
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _veltrano_cli
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
  )
}

failures=0
expect() {
  local dir=$1 line=$2 want=$3 got
  got=$(complete_line "$dir" "$line")
  if [[ $got != "$want" ]]; then
    echo "FAIL: '$line' in ${dir#"$work"/}: got '$got', want '$want'"
    failures=$((failures + 1))
  fi
}

expect "$work" "veltrano-cli " "--help --version -C check export find-loop list play"
expect "$work" "veltrano-cli pl" "play"
expect "$work" "veltrano-cli play -C cat " "0 1 2"
expect "$work" "veltrano-cli play -C cat 0 " "0 1"
expect "$work" "veltrano-cli play -C cat 1 " ""
expect "$work" "veltrano-cli play -C cat 2 " "0 1 2"
expect "$work" "veltrano-cli play -C cat 2 1 " ""
expect "$work" "veltrano-cli play -C cat --loops 3 2 " "0 1 2"
expect "$work/cat" "veltrano-cli export " "0 1 2"
expect "$work/cat" "veltrano-cli export --all " "0 1 2"
expect "$work/cat" "veltrano-cli export --all 0 " ""
expect "$work/other" "veltrano-cli play " ""
expect "$work" "veltrano-cli play -C " "bin cat other"
expect "$work" "veltrano-cli play -C cat/" "cat/sub"
expect "$work/cat" "veltrano-cli export 0 0 -o " "sub"
expect "$work" "veltrano-cli play --speed 1" "100 125 150 175"
expect "$work" "veltrano-cli list --" "--help --json"
expect "$work" "veltrano-cli export --l" "--loopable --loops"
expect "$work" "veltrano-cli export --format " "flac ogg wav"
expect "$work/cat" "veltrano-cli find-loop fi" "file.wav"
expect "$work" "veltrano-cli find-loop x.raw --bits 2" "24"
expect "$work/cat" "veltrano-cli export --format flac " "0 1 2"
# PATHs: folders, audio files and playlists, for a word that is no index.
touch "$work/cat/song.OGG" "$work/cat/list.m3u8" "$work/cat/notes.txt"
expect "$work/cat" "veltrano-cli list " "file.wav list.m3u8 song.OGG sub"
expect "$work/cat" "veltrano-cli check s" "song.OGG sub"
expect "$work/cat" "veltrano-cli play s" "song.OGG sub"
expect "$work/cat" "veltrano-cli export sub " "0 1 2"
expect "$work/other" "veltrano-cli play " ""
expect "$work" "veltrano-cli play --ending " "play skip"
expect "$work" "veltrano-cli play --output " "alsa alsa: auto pipewire pulse"
expect "$work" "veltrano-cli play --output p" "pipewire pulse"
expect "$work" "veltrano-cli find-loop x.wav --t" "--tag"

# A -C directory with a blank, quoted or escaped as typed.
cp -r "$work/cat" "$work/my dir"
for typed in "'my dir'" '"my dir"' 'my\ dir' "my' 'dir"; do
  got=$(complete_words "$work" veltrano-cli play -C "$typed" 2 "")
  [[ $got == "0 1 2" ]] || { echo "FAIL: -C $typed offers '$got' for the tracks of album 2"; failures=$((failures + 1)); }
done

# fish asks the bash completion, installed beside its own.
if command -v fish >/dev/null; then
  mkdir -p "$work/share/fish/vendor_completions.d" "$work/share/bash-completion/completions"
  cp "$(dirname "$script")/veltrano-cli.fish" "$work/share/fish/vendor_completions.d/"
  cp "$script" "$work/share/bash-completion/completions/veltrano-cli"
  got=$(cd "$work" && fish -c "source share/fish/vendor_completions.d/veltrano-cli.fish
    complete -C'veltrano-cli play -C cat 2 '" | sort | paste -sd' ')
  [[ $got == "0 1 2" ]] || { echo "FAIL: fish offers '$got' for the tracks of album 2"; failures=$((failures + 1)); }
  got=$(cd "$work" && fish -c "source share/fish/vendor_completions.d/veltrano-cli.fish
    complete -C\"veltrano-cli play -C 'my dir' 2 \"" | sort | paste -sd' ')
  [[ $got == "0 1 2" ]] || { echo "FAIL: fish offers '$got' under 'my dir'"; failures=$((failures + 1)); }
fi

# Every option offered is one the command's --help names.
# shellcheck source=/dev/null
source "$script"
for command in list play export check find-loop; do
  help=$("$cli" "$command" --help 2>&1 || true)
  for option in $(_veltrano_cli_options "$command"); do
    [[ $option == --help ]] && continue
    if ! grep -qe "$option\b" <<<"$help"; then
      echo "FAIL: the completion offers $command $option, which its --help does not name"
      failures=$((failures + 1))
    fi
  done
done

if ((failures > 0)); then
  exit 1
fi
echo "completion: all answers as expected"
