#!/bin/sh
# What libqmprocs.so is made of and what the programs over it carry:
#  - the library holds none of the tests' doubles (the scripted UI port, the
#    recording window): they are no part of the product;
#  - a test program linked to the shared library holds no copy of the
#    library's own code, which would run with state of its own beside the
#    library's (a UI port set on one copy is not seen by the other). A
#    symbol the library hides is taken from the static layers instead, and
#    this is how that shows. Functions only: data the library exports is
#    copied into a program by the loader, and that copy is the only one.
#
# Usage: check_shared_library.sh LIBRARY LAYER_FOLDER DOUBLES_LIBRARY OWN_LIBRARY PROGRAM...
#   OWN_LIBRARY: a static library whose functions the programs may carry as
#   their own (the session manager's loop, which compiles the message format
#   in itself).
set -eu

library=$1
layers=$2
doubles=$3
own=$4
shift 4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# Strong definitions only: inline functions and templates (weak) may be
# instantiated anywhere.
strong() {
  nm --defined-only --format=posix "$@" 2>/dev/null | awk 'NF >= 2 && $2 ~ /^[TDBR]$/ { print $1 }' | sort -u
}

strong "$doubles" >"$work/doubles"
nm --defined-only --format=posix "$library" | awk 'NF >= 2 { print $1 }' | sort -u >"$work/library"
comm -12 "$work/doubles" "$work/library" >"$work/shipped"
if [ -s "$work/shipped" ]; then
  failed=1
  echo "$library holds test doubles:"
  c++filt <"$work/shipped" | sed 's/^/  /'
fi

functions() {
  nm --defined-only --format=posix "$@" 2>/dev/null | awk 'NF >= 2 && $2 == "T" { print $1 }' | sort -u
}
functions "$own" >"$work/own"
functions "$layers"/libqm_*.a | comm -23 - "$work/own" >"$work/layers"
for program in "$@"; do
  functions "$program" | comm -12 - "$work/layers" >"$work/copied"
  if [ -s "$work/copied" ]; then
    failed=1
    echo "$program holds its own copy of the library's code:"
    c++filt <"$work/copied" | sed 's/^/  /'
  fi
done

if [ "$failed" = 0 ]; then
  echo "the library holds no test doubles, and its test programs no copy of it"
fi
exit "$failed"
