#!/usr/bin/env bash
# The Encrypt dialog's speed, offscreen, medians of 5:
#  1. adding a folder of 20,000 files to the dialog and showing the sorted
#     list (at most 1 s);
#  2. re-sorting that list by Size (at most 0.2 s);
#  3. `quillmark encrypt FILE` from start to its first window (at most
#     250 ms), through the same dispatcher path as the desktop program.
#
#   bench/encrypt_bench.sh [BUILD_DIR] [WORK_DIR]
#
# Environment: QM_BENCH_FILES (default 20000). The machine's load average
# is printed before and after: figures taken under other work are not worth
# comparing.
set -euo pipefail

BUILD=$(realpath "${1:-"$(dirname "$0")/../build"}")
FILES=${QM_BENCH_FILES:-20000}
if [[ $# -ge 2 ]]; then WORK=$2; mkdir -p "$WORK"; else WORK=$(mktemp -d); trap 'rm -rf "$WORK"' EXIT; fi
BENCH=$BUILD/bench/encrypt_dialog/bench_encrypt_dialog
HOST=$BUILD/bench/encrypt_dialog/quillmark-encrypt-bench-host
for program in "$BENCH" "$HOST"; do
  [[ -x $program ]] || { echo "not built: $program (configure with -DQM_BUILD_BENCH=ON)" >&2; exit 2; }
done

export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_RUNTIME_DIR=$WORK/run QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Files of varied names and sizes, 100 to a folder.
FOLDER=$WORK/many
if [[ ! -d $FOLDER ]]; then
  mkdir -p "$FOLDER"
  awk -v n="$FILES" -v dir="$FOLDER" 'BEGIN {
    srand(7)
    for (i = 0; i < n; ++i) {
      sub_ = sprintf("%s/d%03d", dir, int(i / 100))
      if (i % 100 == 0) system("mkdir -p " sub_)
      printf "%s/%c%06d.%s %d\n", sub_, 97 + int(rand() * 26), int(rand() * 1000000), (i % 3 ? "txt" : "jpg"), int(rand() * 100000)
    }
  }' | while read -r path size; do truncate -s "$size" "$path"; done
fi
echo "files: $(find "$FOLDER" -type f | wc -l)"

QM_BENCH_FOLDER=$FOLDER "$BENCH" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_filter='BM_' 2>/dev/null | grep -E '_median|_mean|files'

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf 'some words\n' > "$WORK/note.txt"
shown=()
for ((run = 0; run < 5; ++run)); do
  shown+=("$(QM_BENCH_T0_NS=$(now) "$HOST" "$WORK/note.txt" 2>/dev/null | cut -d' ' -f1)")
done
what=$(QM_BENCH_T0_NS=$(now) "$HOST" "$WORK/note.txt" 2>/dev/null | cut -d' ' -f2-)
echo "quillmark encrypt, first window: median $(printf '%s\n' "${shown[@]}" | median) ms (${shown[*]}; $what; at most 250 ms)"

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
