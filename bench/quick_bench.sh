#!/usr/bin/env bash
# Times Quick Encrypt of many small files into a folder (`qm quick --to 1`)
# against `qm encrypt` of the same files into a folder with a key file, and
# prints the ratio (quick time / encrypt time, medians; the target is at
# most 1.2). The default Quick Encrypt set-up is timed: one new key for the
# run, stored in one key file. With QM_BENCH_NEW_KEY=1 "NEW KEY" is timed
# too (a key file per file): each new key gathers "MASH ITERATIONS" rounds
# of system state, which dominates that run. Both use the same cipher (the
# MODE setting) and the other defaults.
#
#   bench/quick_bench.sh [QM_BINARY] [WORK_DIR]
#
# Environment: QM_BENCH_FILES (default 1000), QM_BENCH_FILE_KB (default 4),
# QM_BENCH_ROUNDS (default 5), QM_BENCH_NEW_KEY (default 0). The machine's load average is printed before
# and after: figures taken while other work runs are not worth comparing.
set -euo pipefail

QM=${1:-"$(dirname "$0")/../build/apps/qm"}
FILES=${QM_BENCH_FILES:-1000}
FILE_KB=${QM_BENCH_FILE_KB:-4}
ROUNDS=${QM_BENCH_ROUNDS:-5}
if [[ $# -ge 2 ]]; then WORK=$2; mkdir -p "$WORK"; else WORK=$(mktemp -d); trap 'rm -rf "$WORK"' EXIT; fi
[[ -x $QM ]] || { echo "qm binary not found: $QM" >&2; exit 2; }
QM=$(realpath "$QM")

export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config
mkdir -p "$HOME" "$WORK/src" "$WORK/keys" "$WORK/out"
cd "$WORK"
echo "making $FILES files of $FILE_KB KiB..." >&2
for ((i = 0; i < FILES; i++)); do head -c $((FILE_KB * 1024)) /dev/urandom > "src/f$i.bin"; done
mapfile -t SOURCES < <(printf 'src/f%d.bin\n' $(seq 0 $((FILES - 1))))

"$QM" config set "KEY FOLDER" "$WORK/keys"
"$QM" config set "CREATE ARCHIVE" 0
"$QM" config set --quick "Quick Item 1" "$WORK/out/"
"$QM" key generate "$WORK/run.qmk" > /dev/null

clean() { rm -rf "$WORK/out" "$WORK/keys"; mkdir -p "$WORK/out" "$WORK/keys"; }
# Seconds of one command, after a clean output folder.
seconds() {
  clean
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

encrypt_times=() quick_times=() newkey_times=()
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < ROUNDS; r++)); do
  encrypt_times+=("$(seconds "$QM" encrypt -k "$WORK/run.qmk" -o "$WORK/out" "${SOURCES[@]}")")
  "$QM" config set --quick "NEW KEY" 0
  quick_times+=("$(seconds "$QM" quick --to 1 "${SOURCES[@]}")")
  if [[ ${QM_BENCH_NEW_KEY:-0} == 1 ]]; then
    "$QM" config set --quick "NEW KEY" 1
    newkey_times+=("$(seconds "$QM" quick --to 1 "${SOURCES[@]}")")
  fi
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

E=$(printf '%s\n' "${encrypt_times[@]}" | median)
Q=$(printf '%s\n' "${quick_times[@]}" | median)
printf '%d files of %d KiB, median of %d rounds\n' "$FILES" "$FILE_KB" "$ROUNDS"
printf 'qm encrypt -k (reference)     %8.3f s\n' "$E"
printf 'qm quick, one key for the run %8.3f s  ratio %.2f (target <= 1.2)\n' "$Q" "$(echo "$Q / $E" | bc -l)"
if ((${#newkey_times[@]})); then
  N=$(printf '%s\n' "${newkey_times[@]}" | median)
  printf 'qm quick, NEW KEY per file    %8.3f s  ratio %.2f\n' "$N" "$(echo "$N / $E" | bc -l)"
fi
