#!/usr/bin/env bash
# The bash completion (completion/kestren) against the programs themselves:
#   completion_check.sh COMPLETION NAME=PROGRAM...
# For every program named: its completion offers exactly the options that
# its --help text names (kestren, which has no --help, none at all), an
# option written OPTION=VALUE there as OPTION= with no space after it; an
# option's value gets what its kind says (folders, file names or nothing), a
# joined value the words of its entry, however bash splits the word at "=",
# and the program takes each of them; every other argument gets file names,
# in a scratch folder that holds a file and a folder.
set -eu
completion=$1
shift
# shellcheck source=/dev/null
source "$completion"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir include
: >module.opo
failures=0

# The words offered for the command line "$@", the last word being the one
# completed, one a line, sorted.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _kestren "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  if ((${#COMPREPLY[@]} > 0)); then printf '%s\n' "${COMPREPLY[@]}" | sort; fi
}
expect() {
  local what=$1 expected=$2 got=$3
  if [ "$expected" != "$got" ]; then
    echo "FAILED: $what: expected [${expected//$'\n'/ }], got [${got//$'\n'/ }]"
    failures=$((failures + 1))
  fi
}

files=$'include\nmodule.opo'
for pair in "$@"; do
  name=${pair%%=*}
  program=${pair#*=}
  if [ "$name" = kestren ]; then
    documented=""
  else
    # The options the help names: words that start with - or -- and a letter,
    # after a space, a bracket, a bar or the start of a line, with the "=" of
    # a joined value.
    documented=$("$program" --help 2>&1 | grep -oE '(^|[][ |;,(])--?[A-Za-z][-A-Za-z0-9]*=?' |
      sed -E 's/^[][ |;,(]//' | sort -u)
  fi
  expect "$name: the options offered for -" "$documented" "$(offered "$name" -)"
  expect "$name: a first argument" "$files" "$(offered "$name" "")"
  expect "$name: an argument after --" "$files" "$(offered "$name" -- "")"
  for entry in ${_kestren_options[$name]-}; do
    [[ $entry == *=* ]] || continue
    option=${entry%%=*}
    case ${entry#*=} in
      dir) expect "$name: the value of $option" include "$(offered "$name" "$option" "")" ;;
      file) expect "$name: the value of $option" "$files" "$(offered "$name" "$option" "")" ;;
      text) expect "$name: the value of $option" "" "$(offered "$name" "$option" "")" ;;
      :*)
        values=$(tr , '\n' <<<"${entry#*=:}" | sed '/^$/d' | sort)
        expect "$name: the value of $option=" "$values" "$(offered "$name" "$option" =)"
        expect "$name: the value of $option=, split" "$values" "$(offered "$name" "$option" = "")"
        expect "$name: the value of $option=, whole" "$(sed "s/^/$option=/" <<<"$values" | sed '/=$/d')" \
          "$(offered "$name" "$option=")"
        first=$(head -c 1 <<<"$values")
        expect "$name: the value of $option=$first" "$(grep "^$first" <<<"$values" || :)" \
          "$(offered "$name" "$option" = "$first")"
        # The program takes each value: its complaint is the missing file,
        # not its usage.
        for value in $values; do
          if "$program" "$option=$value" "$scratch/absent" 2>&1 | grep -q '^usage:'; then
            echo "FAILED: $name: $option=$value, offered, is refused"
            failures=$((failures + 1))
          fi
        done
        ;;
      *) expect "$name: the kind of $option" "dir, file or text" "${entry#*=}" ;;
    esac
  done
done
# Every program of the table is one that is built, and the other way round.
expect "the programs completed" "$(printf '%s\n' "${@%%=*}" | sort)" \
  "$(printf '%s\n' "${!_kestren_options[@]}" | sort)"
if [ "$failures" != 0 ]; then
  exit 1
fi
echo "the completion offers every program's options and file names"
