#!/usr/bin/env bash
# Times `qm encrypt --no-compress` and `qm decrypt` with AES in output
# feedback against `openssl enc -aes-256-ofb` on one large file in memory
# (tmpfs), so the disk plays no part, and prints the medians and the ratios
# (qm time / openssl time; lower is better). Both sides derive their key from
# a passphrase once, which is nothing beside the data.
#
#   bench/ofb_vs_openssl.sh [QM_BINARY...]
#
# Several qm binaries (an older build and a newer one) are timed in turn
# over the same file, each against the same openssl runs.
#
# Environment: QM_BENCH_MB (default 1024), QM_BENCH_ROUNDS (default 5),
# QM_BENCH_DIR (a folder on tmpfs, default a new one in /dev/shm). The
# machine's load average is printed before and after: figures taken while
# other work runs are not worth comparing.
set -euo pipefail

[[ $# -ge 1 ]] || set -- "$(dirname "$0")/../build/apps/qm"
MB=${QM_BENCH_MB:-1024}
ROUNDS=${QM_BENCH_ROUNDS:-5}
BASE=${QM_BENCH_DIR:-/dev/shm}
WORK=$(mktemp -d "$BASE/qm-ofb-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
QMS=()
for qm in "$@"; do
  [[ -x $qm ]] || { echo "qm binary not found: $qm" >&2; exit 2; }
  QMS+=("$(realpath "$qm")")
done

export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config
mkdir -p "$HOME"
cd "$WORK"
printf 'correct staple battery horse orbit lantern\n' > pass
head -c $((MB * 1024 * 1024)) /dev/urandom > data.bin

load() { cut -d' ' -f1-3 /proc/loadavg; }
seconds() {
  local output=$1 start end
  shift
  rm -rf "$output"
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
row() {  # label qm-seconds openssl-seconds
  printf '%-44s qm %6.3f s   openssl %6.3f s   ratio %5.3f\n' "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)"
}

OSSL=(openssl enc -aes-256-ofb -pbkdf2 -pass file:pass)
echo "== load average before: $(load); ${MB} MiB in $BASE, median of $ROUNDS rounds"
oe=() od=()
declare -A qe qd
for ((round = 0; round < ROUNDS; ++round)); do
  oe+=("$(seconds data.ossl "${OSSL[@]}" -in data.bin -out data.ossl)")
  od+=("$(seconds data.back "${OSSL[@]}" -d -in data.ossl -out data.back)")
  cmp -s data.bin data.back || { echo "openssl round trip FAILED" >&2; exit 1; }
  rm -f data.ossl data.back
  for i in "${!QMS[@]}"; do
    qe[$i]+=" $(seconds data.qmp "${QMS[$i]}" encrypt data.bin -o data.qmp --no-compress --algorithm aes --mode ofb \
      --passphrase-file pass)"
    qd[$i]+=" $(seconds out "${QMS[$i]}" decrypt data.qmp -C out --passphrase-file pass)"
    cmp -s data.bin out/data.bin || { echo "qm round trip FAILED for ${QMS[$i]}" >&2; exit 1; }
    rm -rf data.qmp out
  done
done
for i in "${!QMS[@]}"; do
  echo "== ${QMS[$i]}"
  # shellcheck disable=SC2086
  row "encrypt --no-compress aes/ofb vs openssl" "$(median ${qe[$i]})" "$(median "${oe[@]}")"
  # shellcheck disable=SC2086
  row "decrypt vs openssl -d" "$(median ${qd[$i]})" "$(median "${od[@]}")"
done
echo "== load average after: $(load)"
