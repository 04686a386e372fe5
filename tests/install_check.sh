#!/bin/sh
# Installs the build into a scratch prefix and lists a sample module with the
# installed binary from a directory without a table: the installed table is
# found from the binary's own location. The manual pages (compressed where
# gzip is found), the licence and the bash completion are installed too.
set -eu
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
man=$scratch/prefix/share/man/man1
test -f "$man/kestren.1.gz" || test -f "$man/kestren.1"
test -f "$scratch/prefix/share/kestren/OPLCMD.TAB"
grep -q '^License: Expat$' "$scratch/prefix/share/doc/kestren/copyright"
test -f "$scratch/prefix/share/bash-completion/completions/kestren"
test -f "$scratch/prefix/share/bash-completion/completions/kestren-src"
mkdir "$scratch/work"
cp "$source/samples/hello.opo" "$scratch/work/"
cd "$scratch/work"
"$scratch/prefix/bin/kestren" hello.opo > listing.txt 2> errors.txt
grep -q '^   43 -> CallProc   1c -> Procedure call : SQUARE% (1 parameters)$' listing.txt
test "$(wc -l < errors.txt)" -eq 1
echo "installed kestren lists hello.opo from a folder without a table"
# kestren-src writes the source with its built-in tables, from anywhere.
test -f "$man/kestren-src.1.gz" || test -f "$man/kestren-src.1"
"$scratch/prefix/bin/kestren-src" hello.opo > hello.opl
grep -q '^PROC SQUARE%:(p1%)$' hello.opl
echo "installed kestren-src writes the source of hello.opo"
# kestren-text makes a device program file of a text, and gives the text back.
test -f "$man/kestren-text.1.gz" || test -f "$man/kestren-text.1"
test -f "$scratch/prefix/share/bash-completion/completions/kestren-text"
"$scratch/prefix/bin/kestren-text" --device -o hello.dev hello.opl
"$scratch/prefix/bin/kestren-text" hello.dev > hello.back
cmp hello.opl hello.back
echo "installed kestren-text turns the source into a device file and back"
