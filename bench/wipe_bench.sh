#!/bin/sh
# Times `qm wipe -f -n 3` (three passes of three patterns: nine overwrites,
# each on the disk before the next) on a 256 MiB file against `shred -n 9`
# on an equal file in the same folder, and prints the ratio.
#
#   bench/wipe_bench.sh [path/to/qm] [folder]
#
# The folder defaults to a new one under $TMPDIR (or /tmp); pick one on the
# file system you want to measure.
set -eu

QM=${1:-"$(dirname "$0")/../build/apps/qm"}
BASE=${2:-${TMPDIR:-/tmp}}
SIZE_MIB=256
TARGET=0.6

[ -x "$QM" ] || { echo "wipe_bench: no qm program at $QM" >&2; exit 2; }
command -v shred >/dev/null || { echo "wipe_bench: shred is not installed" >&2; exit 2; }

WORK=$(mktemp -d "$BASE/qm-wipe-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
# A private profile, so the run leaves the user's settings alone.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config"
mkdir -p "$HOME"

make_file() {
  dd if=/dev/urandom of="$1" bs=1M count=$SIZE_MIB status=none
  sync "$1"
}

now() { date +%s.%N; }

make_file "$WORK/qm.bin"
make_file "$WORK/shred.bin"

start=$(now)
"$QM" wipe -f -n 3 "$WORK/qm.bin" >/dev/null
qm_time=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
[ ! -e "$WORK/qm.bin" ] || { echo "wipe_bench: qm left the file behind" >&2; exit 1; }

start=$(now)
shred -n 9 "$WORK/shred.bin"
shred_time=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')

ratio=$(awk -v q="$qm_time" -v s="$shred_time" 'BEGIN { print q / s }')
printf 'file system:     %s\n' "$(stat -f -c %T "$WORK")"
printf 'qm wipe -n 3:    %.2f s (%d MiB, 9 overwrites)\n' "$qm_time" "$SIZE_MIB"
printf 'shred -n 9:      %.2f s\n' "$shred_time"
printf 'ratio:           %.2f (target <= %s)\n' "$ratio" "$TARGET"
awk -v r="$ratio" -v t="$TARGET" 'BEGIN { exit !(r <= t) }'
