#!/bin/sh
# Layers call downwards only. Each layer's static library may leave undefined
# only what a layer below it (or a library outside the tree) defines; a
# symbol that only a layer above defines is a call upwards, reported here
# with the library that makes it and the one that answers it.
#
# Usage: check_layers.sh FOLDER   (the folder holding the libqm_*.a)
set -eu

folder=$1
# Lowest first: each may use the ones before it. Siblings that do not use
# each other (config and progress, wipe and format) keep the order of their
# dependencies.
layers="platform frame config progress crypto wipe format files archive pubkey operations quick exports"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for layer in $layers; do
  library="$folder/libqm_$layer.a"
  if [ ! -f "$library" ]; then
    echo "missing: $library" >&2
    exit 1
  fi
  nm --defined-only --format=posix "$library" 2>/dev/null | awk 'NF >= 2 && $2 != "U" { print $1 }' |
    sort -u >"$work/$layer.defined"
  nm --undefined-only --format=posix "$library" 2>/dev/null | awk '{ print $1 }' | sort -u >"$work/$layer.undefined"
done

failed=0
below=""
for layer in $layers; do
  # What this layer and those below it define.
  cat "$work/$layer.defined" $(for b in $below; do echo "$work/$b.defined"; done) | sort -u >"$work/allowed"
  passed=0
  for above in $layers; do
    if [ "$passed" = 1 ]; then
      comm -12 "$work/$layer.undefined" "$work/$above.defined" | comm -23 - "$work/allowed" >"$work/upward"
      if [ -s "$work/upward" ]; then
        failed=1
        echo "qm_$layer calls up into qm_$above:"
        c++filt <"$work/upward" | sed 's/^/  /'
      fi
    fi
    [ "$above" = "$layer" ] && passed=1
  done
  below="$below $layer"
done

if [ "$failed" = 0 ]; then
  echo "every layer calls downwards only:$below"
fi
exit "$failed"
