#!/bin/sh
# Installs the build into a scratch prefix and lists a sample module with the
# installed binary and table, from a directory holding a copy of the table.
set -eu
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
test -f "$scratch/prefix/share/man/man1/kestren.1"
mkdir "$scratch/work"
cp "$scratch/prefix/share/kestren/OPLCMD.TAB" "$source/samples/hello.opo" "$scratch/work/"
cd "$scratch/work"
"$scratch/prefix/bin/kestren" hello.opo > listing.txt 2> errors.txt
grep -q '^   43 -> CallProc   1c -> Procedure call : SQUARE% (1 parameters)$' listing.txt
test "$(wc -l < errors.txt)" -eq 1
echo "installed kestren lists hello.opo"
