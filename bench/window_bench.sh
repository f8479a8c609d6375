#!/usr/bin/env bash
# Times the desktop program's decrypt command against `qm decrypt`:
#  1. decrypting one random file (default 1 GiB) through the progress window
#     (offscreen) against `qm decrypt` of the same file, medians of
#     QM_BENCH_ROUNDS alternating runs; the window may cost at most 5 %;
#  2. how long after the program starts its key question is on screen
#     (offscreen, median of 10): the first window the question shows, which
#     is also about what starting Qt costs the first measure.
#
#   bench/window_bench.sh [BUILD_DIR] [WORK_DIR]
#
# Environment: QM_BENCH_MB (default 1024), QM_BENCH_ROUNDS (default 3).
# The bench host (bench/window_host) takes the passphrase from the
# environment; the real program never does. The machine's load average is
# printed before and after: figures taken under other work are not worth
# comparing.
set -euo pipefail

BUILD=$(realpath "${1:-"$(dirname "$0")/../build"}")
MB=${QM_BENCH_MB:-1024}
ROUNDS=${QM_BENCH_ROUNDS:-3}
if [[ $# -ge 2 ]]; then WORK=$2; mkdir -p "$WORK"; else WORK=$(mktemp -d); trap 'rm -rf "$WORK"' EXIT; fi
QM=$BUILD/apps/qm
QUILLMARK=$BUILD/apps/quillmark
HOST=$BUILD/bench/window_host/quillmark-bench-host
for program in "$QM" "$QUILLMARK" "$HOST"; do
  [[ -x $program ]] || { echo "not built: $program (configure with -DQM_BUILD_BENCH=ON)" >&2; exit 2; }
done

export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
cd "$WORK"
printf 'bench passphrase\n' > pass
export QM_BENCH_PASSPHRASE='bench passphrase'

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
head -c $((MB * 1024 * 1024)) /dev/urandom > data.bin
"$QM" encrypt --passphrase-file pass --no-compress data.bin >/dev/null
rm -f data.bin

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Milliseconds one command takes; the decrypted file is removed afterwards.
timed() {
  local start end
  start=$(now)
  "$@" >/dev/null 2>&1
  end=$(now)
  rm -f data.bin
  echo $(((end - start) / 1000000))
}

qm_times=() window_times=()
for ((round = 0; round < ROUNDS; ++round)); do
  qm_times+=("$(timed "$QM" decrypt --passphrase-file pass data.bin.qmp)")
  window_times+=("$(timed "$HOST" decrypt data.bin.qmp)")
done
qm_ms=$(printf '%s\n' "${qm_times[@]}" | median)
window_ms=$(printf '%s\n' "${window_times[@]}" | median)
echo "decrypt ${MB} MiB: qm ${qm_ms} ms (${qm_times[*]}), progress window ${window_ms} ms (${window_times[*]})"
awk -v q="$qm_ms" -v w="$window_ms" 'BEGIN { printf "progress window overhead: %+.1f %% (at most +5 %%)\n", (w - q) * 100 / q }'

shown=()
for ((run = 0; run < 10; ++run)); do
  shown+=("$(QM_BENCH_T0_NS=$(now) "$HOST" first-window data.bin.qmp 2>/dev/null | cut -d' ' -f1)")
done
what=$(QM_BENCH_T0_NS=$(now) "$HOST" first-window data.bin.qmp 2>/dev/null | cut -d' ' -f2-)
echo "key question on screen: median $(printf '%s\n' "${shown[@]}" | median) ms (${shown[*]}; $what; at most 250 ms)"

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
