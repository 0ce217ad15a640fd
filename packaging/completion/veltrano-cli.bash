# bash completion for veltrano-cli
#
# Commands, their options and option values, directories after -C and -o,
# album and track indexes read with `veltrano-cli list --json` from the
# catalogue in the directory of -C (or the current one), and PATHs: audio
# files (.ogg .oga .opus .flac .wav), .m3u/.m3u8 playlists and folders.

_veltrano_cli_options() {
  case $1 in
    list) echo "-C --json --help" ;;
    play) echo "-C --loops --speed --mode --all-albums --ending --output --help" ;;
    export) echo "-C -o --split --loops --fade --all --format --loopable --quality --help" ;;
    check) echo "-C --json --help" ;;
    find-loop) echo "-C --rate --channels --bits --name --json --tag --help" ;;
  esac
}

# Options that take a value (the next word).
_veltrano_cli_takes_value() {
  case $1 in
    -C | -o | --loops | --speed | --mode | --ending | --output | --fade | --format | --quality | --rate | --channels | --bits | --name) return 0 ;;
  esac
  return 1
}

# The indexes of the albums, or of the tracks of album $3, of the catalogue
# in directory $2, as `veltrano-cli list --json` ($1) reads it.
_veltrano_cli_indexes() {
  local program=$1 dir=$2 album=${3-} json count i rest
  [[ $dir == "~"* ]] && dir=$HOME${dir#"~"}
  json=$(cd -- "${dir:-.}" 2>/dev/null && "$program" list --json 2>/dev/null)
  [[ -n $json ]] || return
  # Each album holds one "format": object; quotes inside names are escaped.
  rest=$json
  if [[ -z $album ]]; then
    count=0
    while [[ $rest == *'"format":'* ]]; do
      rest=${rest#*'"format":'}
      count=$((count + 1))
    done
  else
    [[ $album =~ ^[0-9]+$ ]] || return
    for ((i = 0; i <= album; i++)); do
      [[ $rest == *'"format":'* ]] || return
      rest=${rest#*'"format":'}
    done
    rest=${rest%%'"format":'*}
    count=0
    while [[ $rest == *'"offset":'* ]]; do
      rest=${rest#*'"offset":'}
      count=$((count + 1))
    done
  fi
  for ((i = 0; i < count; i++)); do
    echo "$i"
  done
}

# PATHs starting with $1: folders, audio files and playlists.
_veltrano_cli_paths() {
  local name
  compgen -d -- "$1"
  while IFS= read -r name; do
    [[ -f $name && ${name,,} =~ \.(ogg|oga|opus|flac|wav|m3u|m3u8)$ ]] && printf '%s\n' "$name"
  done < <(compgen -f -- "$1")
}

# A word as the shell would pass it: quotes and backslashes taken away. Words
# of the command line being edited arrive as typed (-C 'my dir'); words
# given to this script as a program arrive as they are meant.
_veltrano_cli_dequote() {
  local word=$1 out="" quote="" c k
  if [[ -n ${_veltrano_cli_plain_words-} ]]; then
    printf '%s' "$word"
    return
  fi
  for ((k = 0; k < ${#word}; k++)); do
    c=${word:k:1}
    if [[ -n $quote && $c == "$quote" ]]; then
      quote=""
    elif [[ $quote != "'" && $c == '\' ]]; then
      k=$((k + 1))
      out+=${word:k:1}
    elif [[ -z $quote && ($c == "'" || $c == '"') ]]; then
      quote=$c
    else
      out+=$c
    fi
  done
  printf '%s' "$out"
}

_veltrano_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]-} prev=${COMP_WORDS[COMP_CWORD - 1]-}
  local program=${COMP_WORDS[0]} command="" dir="" all="" i word
  local -a positional=()
  COMPREPLY=()

  # What the words before the cursor say: the command, -C's directory,
  # --all, and the positional arguments given so far.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == -C ]]; then
      dir=$(_veltrano_cli_dequote "${COMP_WORDS[i + 1]-}")
      i=$((i + 1))
    elif _veltrano_cli_takes_value "$word"; then
      i=$((i + 1))
    elif [[ $word == --all ]]; then
      all=1
    elif [[ $word == -* ]]; then
      :
    elif [[ -z $command ]]; then
      command=$word
    elif [[ $word =~ ^[0-9]+$ ]]; then
      positional+=("$word")
    fi
  done

  case $prev in
    -C | -o)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return ;;
    --format)
      mapfile -t COMPREPLY < <(compgen -W "wav flac ogg" -- "$cur")
      return ;;
    --mode)
      mapfile -t COMPREPLY < <(compgen -W "once order random loop" -- "$cur")
      return ;;
    --ending)
      mapfile -t COMPREPLY < <(compgen -W "play skip" -- "$cur")
      return ;;
    --output)
      compopt -o nospace 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -W "auto pipewire pulse alsa alsa:" -- "$cur")
      [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} != *: ]] && compopt +o nospace 2>/dev/null
      return ;;
    --speed)
      mapfile -t COMPREPLY < <(compgen -W "25 50 75 100 125 150 175 200" -- "$cur")
      return ;;
    --bits)
      mapfile -t COMPREPLY < <(compgen -W "8 16 24 32" -- "$cur")
      return ;;
    --loops | --fade | --quality | --rate | --channels | --name)
      return ;;
  esac

  if [[ -z $command ]]; then
    mapfile -t COMPREPLY < <(compgen -W "list play export check find-loop --help --version -C" -- "$cur")
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_veltrano_cli_options "$command")" -- "$cur")
    return
  fi
  case $command in
    list | check)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(_veltrano_cli_paths "$cur") ;;
    play | export)
      if ((${#positional[@]} == 0)); then
        # An index of the catalogue, else (or for a word that is no number) a PATH.
        [[ $cur =~ ^[0-9]*$ ]] &&
          mapfile -t COMPREPLY < <(compgen -W "$(_veltrano_cli_indexes "$program" "$dir")" -- "$cur")
        if ((${#COMPREPLY[@]} == 0)); then
          compopt -o filenames 2>/dev/null
          mapfile -t COMPREPLY < <(_veltrano_cli_paths "$cur")
        fi
      elif ((${#positional[@]} == 1)) && [[ -z $all ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_veltrano_cli_indexes "$program" "$dir" "${positional[0]}")" -- "$cur")
      fi ;;
    find-loop)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
  esac
}

complete -F _veltrano_cli veltrano-cli

# Run as a program (`bash veltrano-cli WORD...`, the last word the one being
# completed), it prints what it offers, one per line: the other shells'
# completions ask it, so every shell completes from this one description.
if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  COMP_WORDS=("$@")
  _veltrano_cli_plain_words=1
  COMP_CWORD=$(($# - 1))
  _veltrano_cli
  ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}"
fi
