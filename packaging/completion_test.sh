#!/usr/bin/env bash
# The bash completion of mirak: subcommands from a prefix ("mirak pl" to play), each
# subcommand's options exactly those its --help lists, files where a file is taken, folders for
# --frames, nothing where a number is due. Runs with bash-completion's helpers where that package is
# installed, and with the script's own fallback otherwise.
# Usage: completion_test.sh COMPLETION_SCRIPT MIRAK
set -uo pipefail
script=$1
mirak=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/frames.d" "$work/clips"
touch "$work/clip.zrq" "$work/clip.gif"
cd "$work"

# The words mirak would be offered for a command line ending in the word being completed.
complete_line() {
  local helpers=$1
  shift
  bash --norc --noprofile -c '
    helpers=$1 script=$2
    shift 2
    [ -n "$helpers" ] && [ -f "$helpers" ] && . "$helpers"
    . "$script"
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    _mirak mirak "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$helpers" "$script" "$@"
}

expect() {
  local helpers=$1 want=$2
  shift 2
  local got
  got=$(complete_line "$helpers" "$@" | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$want" ] || fail "${helpers:-no helpers}: '$*' completes to '$got', not '$want'"
}

helpers=/usr/share/bash-completion/bash_completion
[ -f "$helpers" ] || echo "bash-completion is not installed: its helpers are not tried"
for with in "$helpers" ""; do
  expect "$with" "play" mirak pl
  expect "$with" "setup show speka" mirak s
  expect "$with" "--verbose --version" mirak --ver
  expect "$with" "picture play" mirak help p
  expect "$with" "clip.gif clip.zrq clips" mirak play cl
  expect "$with" "clip.zrq" mirak --verbose show clip.z
  expect "$with" "--png" mirak show clip.zrq --p
  expect "$with" "frames.d" mirak play clip.zrq --frames f
  expect "$with" "" mirak play clip.zrq --rate ""
  expect "$with" "" mirak picture clip.png --series C --jobs ""
  expect "$with" "" mirak speka ""
  expect "$with" "mem" mirak command m
done

# Each subcommand's options as its --help lists them (beyond -h and mirak's own --verbose).
for sub in setup novar type speka zeiko command font picture play show; do
  listed=$("$mirak" "$sub" --help | grep -oE '^  (-h,)?--[a-z-]+' | sed 's/^ *-h,//; s/^ *//' |
    grep -vx -- '--help' | sort | tr '\n' ' ')
  offered=$(complete_line "" mirak "$sub" -- | grep -vx -e '--help' -e '--verbose' | sort |
    tr '\n' ' ')
  [ "$sub" = command ] && offered=""  # its line belongs to the interpreter
  [ "$sub" = command ] && listed=""
  [ "$listed" = "$offered" ] || fail "mirak $sub: --help lists '$listed', completion offers '$offered'"
done

((failures == 0)) || exit 1
echo "completion: subcommands, options against --help, files and folders"
