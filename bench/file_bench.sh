#!/usr/bin/env bash
# Times `qm encrypt`/`qm decrypt` against `openssl enc` (same cipher and mode)
# and, with compression, against `gzip -6`, on the same files in one run, and
# prints the ratios (qm time / reference time; lower is better).
#
#   bench/file_bench.sh [QM_BINARY] [WORK_DIR]
#
# Environment: QM_BENCH_MB (random file, default 1024), QM_BENCH_TEXT_MB
# (text-like file, default 300), QM_BENCH_ROUNDS (default 3: each command
# runs that many times, alternating with its reference, and the medians are
# compared). The work folder is removed afterwards unless it was given. The
# machine's load average is printed before and after: figures taken while
# other work runs are not worth comparing.
set -euo pipefail

QM=${1:-"$(dirname "$0")/../build/apps/qm"}
RANDOM_MB=${QM_BENCH_MB:-1024}
TEXT_MB=${QM_BENCH_TEXT_MB:-300}
ROUNDS=${QM_BENCH_ROUNDS:-3}
if [[ $# -ge 2 ]]; then WORK=$2; mkdir -p "$WORK"; else WORK=$(mktemp -d); trap 'rm -rf "$WORK"' EXIT; fi
[[ -x $QM ]] || { echo "qm binary not found: $QM" >&2; exit 2; }
QM=$(realpath "$QM")  # the runs below happen in the work folder

# A private profile: the user's settings stay untouched and every run
# starts from the defaults.
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config
mkdir -p "$HOME"
cd "$WORK"
printf 'bench passphrase\n' > pass
KEY=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
IV=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')

echo "making ${RANDOM_MB} MiB of random data and ${TEXT_MB} MB of text..." >&2
head -c $((RANDOM_MB * 1024 * 1024)) /dev/urandom > random.bin
awk -v size=$((TEXT_MB * 1000 * 1000)) 'BEGIN {
  srand(7); n = split("the of and entry chunk header cipher piece archive file key password data stream block mode salt check name folder size time", w, " ");
  while (total < size) { s = w[int(rand() * n) + 1] (rand() < 0.12 ? "\n" : " "); printf "%s", s; total += length(s) }
}' > text.txt

load() { cut -d' ' -f1-3 /proc/loadavg; }

# Seconds of wall time of one command reading INPUT and writing OUTPUT (a
# file or folder). The output is removed first, the previous run's dirty
# pages are put on disk (with a moment for the disk to settle) and the input
# is read once, so that neither side pays for replacing an old output, for
# the other's writes or for input pages the system dropped from its cache.
seconds() {
  local input=$1 output=$2 start end
  shift 2
  rm -rf "$output"
  sync
  sleep 1
  cat "$input" > /dev/null
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -1; }

row() {  # label qm-seconds reference-seconds target
  printf '%-34s qm %7.2f s   reference %7.2f s   ratio %5.2f   (target <= %s)\n' \
    "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)" "$4"
}

cipher_case() {  # code openssl-cipher label
  local code=$1 cipher=$2 label=$3 round
  local -a qe=() oe=() qd=() od=()
  for ((round = 0; round < ROUNDS; ++round)); do
    qe+=("$(seconds random.bin random.qmp "$QM" encrypt random.bin -o random.qmp --code "$code" --no-compress --passphrase-file pass)")
    oe+=("$(seconds random.bin random.ossl openssl enc -"$cipher" -K "$KEY" -iv "$IV" -in random.bin -out random.ossl)")
    qd+=("$(seconds random.qmp out "$QM" decrypt random.qmp -C out --passphrase-file pass)")
    od+=("$(seconds random.ossl random.dec openssl enc -d -"$cipher" -K "$KEY" -iv "$IV" -in random.ossl -out random.dec)")
    cmp -s random.bin out/random.bin || { echo "round trip FAILED for code $code" >&2; exit 1; }
  done
  row "encrypt $label" "$(median "${qe[@]}")" "$(median "${oe[@]}")" 0.75
  row "decrypt $label" "$(median "${qd[@]}")" "$(median "${od[@]}")" 0.75
}

echo "== load average before: $(load); median of $ROUNDS rounds"
echo "== ${RANDOM_MB} MiB random data, no compression"
cipher_case 3 aes-256-ofb "AES mode 3 (OFB)"
cipher_case 2 aes-256-cbc "AES mode 2 (CBC)"

echo "== ${TEXT_MB} MB text, compressed"
qe=() ge=() qd=() gd=()
for ((round = 0; round < ROUNDS; ++round)); do
  qe+=("$(seconds text.txt text.qmp "$QM" encrypt text.txt -o text.qmp --code 3 --compress --passphrase-file pass)")
  ge+=("$(seconds text.txt text.txt.gz sh -c 'gzip -6 -c text.txt > text.txt.gz')")
  qd+=("$(seconds text.qmp out "$QM" decrypt text.qmp -C out --passphrase-file pass)")
  gd+=("$(seconds text.txt.gz text.dec sh -c 'gzip -d -c text.txt.gz > text.dec')")
  cmp -s text.txt out/text.txt || { echo "round trip FAILED for the text" >&2; exit 1; }
done
row "encrypt AES mode 3, compressed" "$(median "${qe[@]}")" "$(median "${ge[@]}")" 0.8
row "decrypt AES mode 3, compressed" "$(median "${qd[@]}")" "$(median "${gd[@]}")" "(gzip -d, no target)"
echo "sizes: text $(stat -c %s text.txt)  qm $(stat -c %s text.qmp)  gzip $(stat -c %s text.txt.gz)"

if [[ -x /usr/bin/time ]]; then
  echo "== peak resident memory (target < 32768 KiB)"
  rm -f random.qmp text.qmp; rm -rf out
  echo "encrypt ${RANDOM_MB} MiB: $(peak_kb "$QM" encrypt random.bin -o random.qmp --code 3 --no-compress --passphrase-file pass) KiB"
  echo "decrypt ${RANDOM_MB} MiB: $(peak_kb "$QM" decrypt random.qmp -C out --passphrase-file pass) KiB"
  echo "encrypt text, compressed: $(peak_kb "$QM" encrypt text.txt -o text.qmp --code 3 --compress --passphrase-file pass) KiB"
  rm -rf out
  echo "decrypt text, compressed: $(peak_kb "$QM" decrypt text.qmp -C out --passphrase-file pass) KiB"
fi
echo "== load average after: $(load)"
