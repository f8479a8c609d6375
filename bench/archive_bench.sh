#!/usr/bin/env bash
# Times `qm archive` on a large archive against plain file reading and
# copying in the same run, and prints the ratios (lower is better):
#   list     vs `cat ARCHIVE > /dev/null` (file in the page cache), and the
#            listing's peak memory;
#   remove   (first entry, so everything after it moves) vs copying those
#            bytes once made durable with one fdatasync (our removal is
#            durable too), medians of three rounds on fresh copies;
#   add      one small file vs listing (an add walks the archive once and
#            appends; it never rewrites what is there).
#
#   bench/archive_bench.sh [QM_BINARY] [WORK_DIR]
#
# Environment: QM_BENCH_MB (archive size, default 1024), QM_BENCH_ENTRIES
# (default 10000). The work folder is removed afterwards unless it was given.
set -euo pipefail

QM=${1:-"$(dirname "$0")/../build/apps/qm"}
MB=${QM_BENCH_MB:-1024}
ENTRIES=${QM_BENCH_ENTRIES:-10000}
if [[ $# -ge 2 ]]; then WORK=$2; mkdir -p "$WORK"; else WORK=$(mktemp -d); trap 'rm -rf "$WORK"' EXIT; fi
[[ -x $QM ]] || { echo "qm binary not found: $QM" >&2; exit 2; }
QM=$(realpath "$QM")

export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config
mkdir -p "$HOME"
cd "$WORK"
printf 'bench passphrase\n' > pass

# Best wall time of three runs of one command, in seconds.
best() {
  local best_time=""
  for _ in 1 2 3; do
    local start end t
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [[ -z $best_time ]] || (( $(echo "$t < $best_time" | bc -l) )); then best_time=$t; fi
  done
  echo "$best_time"
}

once() {
  sync
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

row() {  # label qm-seconds reference-seconds target
  printf '%-40s qm %7.3f s   reference %7.3f s   ratio %5.2f   (target <= %s)\n' \
    "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)" "$4"
}

echo "making ${ENTRIES} files, ${MB} MiB in all, and the archive..." >&2
rm -rf src && mkdir src
head -c $((MB * 1024 * 1024)) /dev/urandom | split -a 5 -d -b $((MB * 1024 * 1024 / ENTRIES + 1)) - src/f
"$QM" archive add big.qma src --code 3 --passphrase-file pass
ls -l big.qma >&2

cat big.qma > /dev/null
cat_time=$(best cat big.qma)
list_time=$(best "$QM" archive list big.qma --passphrase-file pass)
row "list ${ENTRIES} entries" "$list_time" "$cat_time" 1.5
peak=$(/usr/bin/time -f %M "$QM" archive list big.qma --passphrase-file pass 2>&1 > /dev/null | tail -1)
printf '%-40s %d KiB   (target < 65536 KiB)\n' "list peak memory" "$peak"


# The first entry in the file is the first added: src\f00000.
first_bytes=$(( $(od -An -tu4 -j1 -N4 big.qma) + 4 ))
rest=$(( $(stat -c %s big.qma) - first_bytes ))
# Median of three rounds, each on a fresh copy of the archive: the removal
# (durable: it returns once the new archive is on the disk) against a copy
# of the bytes that stay, made durable with one fdatasync.
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
removes=() copies=()
for _ in 1 2 3; do
  cp big.qma run.qma && sync
  copies+=("$(once dd if=run.qma of=rest.copy bs=1M iflag=skip_bytes skip=$first_bytes conv=fdatasync status=none)")
  rm -f rest.copy
  removes+=("$(once "$QM" archive remove run.qma 'src\f00000' --passphrase-file pass)")
done
rm -f run.qma run.qma-journal
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'remove rounds: %s s; durable copy rounds: %s s\n' "${removes[*]}" "${copies[*]}"
row "remove first entry (${rest} bytes stay)" "$(median "${removes[@]}")" "$(median "${copies[@]}")" "1.5 (durable copy, medians)"


head -c 100000 /dev/urandom > small.bin
size_before=$(stat -c %s big.qma)
sum_before=$(md5sum < big.qma)
add_time=$(once "$QM" archive add big.qma small.bin --passphrase-file pass)
list_after=$(best "$QM" archive list big.qma --passphrase-file pass)
# An add verifies the archive (one walk), appends and syncs what it appended.
row "add one 100 kB file (vs a listing)" "$add_time" "$list_after" "a walk plus the append"
if [[ $(head -c "$size_before" big.qma | md5sum) == "$sum_before" ]]; then
  echo "add left the $size_before bytes before it unchanged: appended, nothing rewritten"
else
  echo "add CHANGED bytes before the end of the archive" >&2
  exit 1
fi
