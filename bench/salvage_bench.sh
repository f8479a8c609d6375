#!/usr/bin/env bash
# Times `qm archive salvage` of a large archive with one damaged entry
# against `qm archive extract` of the same archive undamaged, and prints the
# ratio of the medians of three rounds (lower is better; target <= 1.5).
# Each round extracts into a fresh folder; the archives stay in the page
# cache. The salvage reads the damaged archive only: its checksum is
# compared before and after.
#
#   bench/salvage_bench.sh [QM_BINARY] [WORK_DIR]
#
# Environment: QM_BENCH_MB (archive size, default 1024), QM_BENCH_ENTRIES
# (default 10000). Without WORK_DIR the work goes to a folder in /dev/shm
# when it has room for the archives and two extractions, else in /tmp; it
# is removed afterwards unless it was given.
set -euo pipefail

QM=${1:-"$(dirname "$0")/../build/apps/qm"}
MB=${QM_BENCH_MB:-1024}
ENTRIES=${QM_BENCH_ENTRIES:-10000}
[[ -x $QM ]] || { echo "qm binary not found: $QM" >&2; exit 2; }
QM=$(realpath "$QM")
if [[ $# -ge 2 ]]; then
  WORK=$2
  mkdir -p "$WORK"
else
  # The sources or an extraction beside two archives, with room to spare.
  need_kb=$(( MB * 1024 * 4 ))
  base=/tmp
  if [[ -d /dev/shm ]] && (( $(df -Pk /dev/shm | awk 'NR == 2 {print $4}') > need_kb )); then base=/dev/shm; fi
  WORK=$(mktemp -d "$base/qm-salvage-bench.XXXXXX")
  trap 'rm -rf "$WORK"' EXIT
fi

export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config
mkdir -p "$HOME"
cd "$WORK"
printf 'bench passphrase\n' > pass
echo "working in $WORK" >&2

once() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

echo "making ${ENTRIES} files, ${MB} MiB in all, and the archive..." >&2
rm -rf src && mkdir src
head -c $((MB * 1024 * 1024)) /dev/urandom | split -a 5 -d -b $((MB * 1024 * 1024 / ENTRIES + 1)) - src/f
"$QM" archive add big.qma src --code 3 --passphrase-file pass > /dev/null 2>&1
rm -rf src
ls -l big.qma >&2

# One byte flipped in the middle of the archive: one entry is damaged.
cp big.qma damaged.qma
middle=$(( $(stat -c %s damaged.qma) / 2 ))
byte=$(od -An -tu1 -j "$middle" -N1 damaged.qma | tr -d ' ')
printf "$(printf '\\%03o' $(( byte ^ 1 )))" | dd of=damaged.qma bs=1 seek="$middle" conv=notrunc status=none
sum_before=$(md5sum < damaged.qma)
cat big.qma damaged.qma > /dev/null

extracts=() salvages=()
for _ in 1 2 3; do
  rm -rf out && mkdir out
  extracts+=("$(once "$QM" archive extract big.qma -C out --passphrase-file pass)")
  rm -rf out && mkdir out
  salvages+=("$(once "$QM" archive salvage damaged.qma -C out --passphrase-file pass)")
done
rm -rf out && mkdir out
"$QM" archive salvage damaged.qma -C out --passphrase-file pass > report.txt 2> /dev/null || true
rm -rf out

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'extract rounds: %s s; salvage rounds: %s s\n' "${extracts[*]}" "${salvages[*]}"
tail -2 report.txt
if [[ $(md5sum < damaged.qma) != "$sum_before" ]]; then
  echo "salvage CHANGED the damaged archive" >&2
  exit 1
fi
extract=$(median "${extracts[@]}")
salvage=$(median "${salvages[@]}")
printf '%-40s salvage %7.3f s   clean extract %7.3f s   ratio %5.2f   (target <= 1.5)\n' \
  "salvage ${ENTRIES} entries, one damaged" "$salvage" "$extract" "$(echo "$salvage / $extract" | bc -l)"
