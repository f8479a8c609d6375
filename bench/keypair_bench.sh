#!/bin/sh
# Key pair generation against the reference tool, process against process:
# `qm keypair generate` (2048 bits, exponent 17, appended to both key rings)
# and `openssl genpkey` with the same size and exponent, run alternately in
# one go. Prints both medians and their ratio; fails when qm takes more than
# half the reference's median. Other load on the machine weighs on qm more,
# since its prime search wants a second processor.
#   bench/keypair_bench.sh [path/to/qm] [runs]
set -eu
QM=${1:-build/apps/qm}
RUNS=${2:-31}
[ "$RUNS" -ge 30 ] || { echo "keypair_bench: use at least 30 runs" >&2; exit 2; }
command -v openssl >/dev/null || { echo "keypair_bench: openssl is not installed" >&2; exit 2; }
[ -x "$QM" ] || { echo "keypair_bench: no qm program at $QM" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A private profile: the key rings land in its documents folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
printf 'bench passphrase\n' > "$work/pass"

elapsed_us() {
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "keypair_bench: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}

i=0
while [ "$i" -lt "$RUNS" ]; do
  elapsed_us openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 \
    -pkeyopt rsa_keygen_pubexp:17 -out "$work/reference.pem" >> "$work/openssl.times"
  elapsed_us "$QM" keypair generate --name Bench --email bench@example.org \
    --passphrase-file "$work/pass" >> "$work/qm.times"
  i=$((i + 1))
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
reference=$(median "$work/openssl.times")
ours=$(median "$work/qm.times")
awk -v r="$reference" -v q="$ours" -v n="$RUNS" 'BEGIN {
  printf "runs %d  openssl genpkey median %.1f ms  qm keypair generate median %.1f ms  ratio %.2f (limit 0.50)\n",
         n, r / 1000, q / 1000, q / r
  exit (q <= 0.5 * r) ? 0 : 1
}'
