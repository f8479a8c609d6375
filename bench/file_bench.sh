#!/usr/bin/env bash
# Times `qm encrypt`/`qm decrypt` against public tools on the same files in
# one run and prints the ratios (qm time / reference time, medians; lower is
# better):
#   - default settings ("Compress only compressible files.", AES CBC) on
#     random data against `openssl enc -aes-256-ofb` and `-aes-256-cbc`;
#   - `--compress` on text against `gzip -6`, the output's size against
#     zlib level 6 over the same 64 KiB pieces and against `gzip -6`, and
#     decrypting it against `gzip -d`;
#   - 256 files of 4 MiB against one file of the same total, `--no-compress`.
# Each qm command's processor use (user + system time over wall time) is
# printed too: it says whether a core is left idle.
#
#   bench/file_bench.sh [QM_BINARY] [WORK_DIR]
#
# Environment: QM_BENCH_MB (random file, default 1024), QM_BENCH_TEXT_MB
# (text, default 300), QM_BENCH_ROUNDS (default 3: each command runs that
# many times, alternating with its reference, and the medians are compared),
# QM_BENCH_TEXT (`real`, the default: man pages, package documentation and
# C/C++ headers found on this machine, repeated up to the size; `words`: the
# older stand-in of words drawn at random from a list of 22). The work
# folder is removed afterwards unless it was given. The machine's load
# average is printed before and after: figures taken while other work runs
# are not worth comparing.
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

echo "making ${RANDOM_MB} MiB of random data, ${TEXT_MB} MB of text and 256 files of 4 MiB..." >&2
head -c $((RANDOM_MB * 1024 * 1024)) /dev/urandom > random.bin
TEXT_BYTES=$((TEXT_MB * 1000 * 1000))
if [[ ${QM_BENCH_TEXT:-real} == words ]]; then
  awk -v size=$TEXT_BYTES 'BEGIN {
    srand(7); n = split("the of and entry chunk header cipher piece archive file key password data stream block mode salt check name folder size time", w, " ");
    while (total < size) { s = w[int(rand() * n) + 1] (rand() < 0.12 ? "\n" : " "); printf "%s", s; total += length(s) }
  }' > text.txt
else
  { find /usr/share/doc /usr/include -type f -size -4M \( -name '*.h' -o -name '*.hpp' -o -name copyright \
      -o -name '*.txt' -o -name 'README*' -o -name '*.html' -o -name changelog -o -name NEWS \) -print0 |
      sort -z | xargs -0 cat
    find /usr/share/man -type f -name '*.gz' -print0 | sort -z | xargs -0 zcat 2>/dev/null || true
  } > corpus.txt
  [[ -s corpus.txt ]] || { echo "no text found on this machine; try QM_BENCH_TEXT=words" >&2; exit 2; }
  : > text.txt
  while (($(stat -c %s text.txt) < TEXT_BYTES)); do cat corpus.txt >> text.txt; done
  truncate -s $TEXT_BYTES text.txt
  rm corpus.txt
fi
mkdir many
head -c $((1024 * 1024 * 1024)) random.bin | split -b $((4 * 1024 * 1024)) -a 3 -d - many/part
MANY=$(ls many | wc -l)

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
  if [[ -d $input ]]; then cat "$input"/* > /dev/null; else cat "$input" > /dev/null; fi
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -1; }

row() {  # label qm-seconds reference-seconds target
  printf '%-38s qm %7.2f s   reference %7.2f s   ratio %5.2f   (%s)\n' \
    "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)" "$4"
}

# Processor use of one run: (user + system) / wall.
cores() { /usr/bin/time -f '%e %U %S' "$@" 2>&1 > /dev/null | tail -1 | awk '{ printf "%.2f", ($2 + $3) / $1 }'; }

flag_of() { od -An -tu1 -j5 -N1 "$1" | tr -d ' '; }

K=(-K "$KEY" -iv "$IV")
echo "== load average before: $(load); median of $ROUNDS rounds"

echo "== ${RANDOM_MB} MiB random data, default settings (COMPRESS 2, MODE: AES CBC)"
qe=() ofb=() cbc=() qd=() od=()
for ((round = 0; round < ROUNDS; ++round)); do
  qe+=("$(seconds random.bin random.qmp "$QM" encrypt random.bin -o random.qmp --passphrase-file pass)")
  ofb+=("$(seconds random.bin random.ossl openssl enc -aes-256-ofb "${K[@]}" -in random.bin -out random.ossl)")
  cbc+=("$(seconds random.bin random.ossl openssl enc -aes-256-cbc "${K[@]}" -in random.bin -out random.ossl)")
  qd+=("$(seconds random.qmp out "$QM" decrypt random.qmp -C out --passphrase-file pass)")
  od+=("$(seconds random.ossl random.dec openssl enc -d -aes-256-cbc "${K[@]}" -in random.ossl -out random.dec)")
  cmp -s random.bin out/random.bin || { echo "round trip FAILED for the random data" >&2; exit 1; }
done
row "encrypt vs openssl -aes-256-ofb" "$(median "${qe[@]}")" "$(median "${ofb[@]}")" "target <= 0.7, aim 0.55"
row "encrypt vs openssl -aes-256-cbc" "$(median "${qe[@]}")" "$(median "${cbc[@]}")" "the same mode; no target"
row "decrypt vs openssl -d -aes-256-cbc" "$(median "${qd[@]}")" "$(median "${od[@]}")" "no target"
echo "entry flags byte $(flag_of random.qmp) (bit 1 clear: stored uncompressed); size $(stat -c %s random.bin) -> $(stat -c %s random.qmp)"

echo "== ${TEXT_MB} MB text (${QM_BENCH_TEXT:-real}), --compress"
qe=() ge=() qd=() gd=()
for ((round = 0; round < ROUNDS; ++round)); do
  qe+=("$(seconds text.txt text.qmp "$QM" encrypt text.txt -o text.qmp --compress --passphrase-file pass)")
  ge+=("$(seconds text.txt text.txt.gz sh -c 'gzip -6 -c text.txt > text.txt.gz')")
  qd+=("$(seconds text.qmp out "$QM" decrypt text.qmp -C out --passphrase-file pass)")
  gd+=("$(seconds text.txt.gz text.dec sh -c 'gzip -d -c text.txt.gz > text.dec')")
  cmp -s text.txt out/text.txt || { echo "round trip FAILED for the text" >&2; exit 1; }
done
row "encrypt --compress vs gzip -6" "$(median "${qe[@]}")" "$(median "${ge[@]}")" "target <= 0.25"
row "decrypt that vs gzip -d" "$(median "${qd[@]}")" "$(median "${gd[@]}")" "target <= 0.5"
QM_SIZE=$(stat -c %s text.qmp)
GZ_SIZE=$(stat -c %s text.txt.gz)
printf 'sizes: text %s  qm %s  gzip -6 %s (qm/gzip %.4f)\n' "$(stat -c %s text.txt)" "$QM_SIZE" "$GZ_SIZE" \
  "$(echo "$QM_SIZE / $GZ_SIZE" | bc -l)"
if command -v python3 > /dev/null; then
  # zlib level 6 over the same 64 KiB pieces: what an entry held before.
  PIECES=$(python3 -c 'import sys, zlib
total = 0
with open("text.txt", "rb") as f:
    while True:
        piece = f.read(65536)
        total += len(zlib.compress(piece, 6))
        if len(piece) < 65536: break
print(total)')
  printf 'zlib level 6 over 64 KiB pieces %s: qm/zlib %.4f (target <= 1.02)\n' "$PIECES" "$(echo "$QM_SIZE / $PIECES" | bc -l)"
fi

echo "== ${MANY} files of 4 MiB against one file of ${RANDOM_MB} MiB, --no-compress"
one=() many=()
for ((round = 0; round < ROUNDS; ++round)); do
  one+=("$(seconds random.bin random.qmp "$QM" encrypt random.bin -o random.qmp --no-compress --passphrase-file pass)")
  many+=("$(seconds many many.out sh -c 'mkdir many.out && "$0" encrypt many/* -o many.out --no-compress --passphrase-file pass' "$QM")")
done
row "${MANY} x 4 MiB vs one ${RANDOM_MB} MiB file" "$(median "${many[@]}")" "$(median "${one[@]}")" "stated, no target"

if [[ -x /usr/bin/time ]]; then
  echo "== processor use of one run, (user + system) / wall, 2 = both cores"
  rm -f random.qmp text.qmp; rm -rf out many.out
  echo "encrypt random, default settings: $(cores "$QM" encrypt random.bin -o random.qmp --passphrase-file pass)"
  echo "encrypt text, --compress: $(cores "$QM" encrypt text.txt -o text.qmp --compress --passphrase-file pass)"
  echo "decrypt text: $(cores "$QM" decrypt text.qmp -C out --passphrase-file pass)"
  mkdir many.out
  echo "encrypt ${MANY} files, --no-compress: $(cores "$QM" encrypt many/* -o many.out --no-compress --passphrase-file pass)"
  echo "== peak resident memory (target < 32768 KiB)"
  rm -f random.qmp text.qmp; rm -rf out
  echo "encrypt ${RANDOM_MB} MiB: $(peak_kb "$QM" encrypt random.bin -o random.qmp --passphrase-file pass) KiB"
  echo "decrypt ${RANDOM_MB} MiB: $(peak_kb "$QM" decrypt random.qmp -C out --passphrase-file pass) KiB"
  echo "encrypt text, compressed: $(peak_kb "$QM" encrypt text.txt -o text.qmp --compress --passphrase-file pass) KiB"
  rm -rf out
  echo "decrypt text, compressed: $(peak_kb "$QM" decrypt text.qmp -C out --passphrase-file pass) KiB"
fi
echo "== load average after: $(load)"
