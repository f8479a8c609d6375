#!/usr/bin/env bash
# Runs over many separate small files against the same files as one
# archive, in tmpfs (/dev/shm) and on disk:
#   - `qm encrypt DIR` (one .qmp per file) against `qm encrypt --archive`;
#   - `qm decrypt ENC -C OUT` against `qm archive extract`.
# Prints the medians, the ratio separate/archive (target: at most 2) of the
# wall-clock time and of the processor time (user + system, which other work
# on a shared machine disturbs less), the peak memory of each qm command
# (`/usr/bin/time -v`), a summary of the two ratios and, with
# QM_BENCH_BIG set, the growth from the small count to the big one (a run
# whose cost grows with the count alone comes to about big/small).
#
#   bench/files_scale.sh [QM_BINARY] [WORK_DIR]
#
# Environment: QM_BENCH_FILES (default 10000), QM_BENCH_BIG (a second,
# larger count such as 100000; default none), QM_BENCH_ROUNDS (default 3),
# QM_BENCH_DISK (folder on disk, default the work folder when it is not in
# tmpfs, else /var/tmp). Files are 10-200 bytes of random data, 100 to a
# folder. The machine's load average is printed before and after: figures
# taken while other work runs are not worth comparing.
set -euo pipefail

QM=${1:-"$(dirname "$0")/../build/apps/qm"}
FILES=${QM_BENCH_FILES:-10000}
BIG=${QM_BENCH_BIG:-}
ROUNDS=${QM_BENCH_ROUNDS:-3}
[[ -x $QM ]] || { echo "qm binary not found: $QM" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (Debian package time)" >&2; exit 2; }
QM=$(realpath "$QM")
# Only what the script made itself is removed at the end.
OWN_WORK=1 OWN_DISK=0
if [[ $# -ge 2 ]]; then WORK=$2; OWN_WORK=0; mkdir -p "$WORK"; else WORK=$(mktemp -d /dev/shm/qm-files-scale.XXXXXX); fi
DISK=${QM_BENCH_DISK:-}
if [[ -z $DISK ]]; then
  OWN_DISK=1
  if [[ $(stat -f -c %T "$WORK") == tmpfs ]]; then DISK=$(mktemp -d /var/tmp/qm-files-scale.XXXXXX); else DISK=$WORK/disk; fi
fi
mkdir -p "$DISK"
SHM=$(mktemp -d /dev/shm/qm-files-scale-shm.XXXXXX)
cleanup() {
  rm -rf "$SHM"
  if [[ $OWN_DISK == 1 ]]; then rm -rf "$DISK"; fi
  if [[ $OWN_WORK == 1 ]]; then rm -rf "$WORK"; fi
}
trap cleanup EXIT

# A private profile: the user's settings stay untouched and every run
# starts from the defaults.
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config
mkdir -p "$HOME"
PASS=$WORK/pass
printf 'bench passphrase of several words\n' > "$PASS"

load() { cut -d' ' -f1-3 /proc/loadavg; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

# COUNT files of 10-200 random bytes below FOLDER, 100 to a folder.
make_files() {
  local folder=$1 count=$2
  python3 - "$folder" "$count" <<'EOF'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
random.seed(7)
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i // 1000), "s%02d" % (i // 100 % 10))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%06d.txt" % i), "wb") as f:
        f.write(os.urandom(random.randint(10, 200)))
EOF
}

# Runs a command with /usr/bin/time -v; sets SECONDS_TAKEN, CPU_TAKEN
# (user + system seconds) and PEAK_KIB.
timed() {
  local report=$WORK/time.txt
  sync
  /usr/bin/time -v -o "$report" "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  SECONDS_TAKEN=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$report")
  CPU_TAKEN=$(awk -F': ' '/(User|System) time \(seconds\)/ { s += $2 } END { print s }' "$report")
  PEAK_KIB=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$report")
}

# One command per round on fresh outputs: SETUP then the command; prints
# "median-seconds peak-KiB median-cpu-seconds".
measure() {
  local setup=$1
  shift
  local times=() cpus=() peak=0
  for ((round = 0; round < ROUNDS; round++)); do
    eval "$setup"
    timed "$@"
    times+=("$SECONDS_TAKEN")
    cpus+=("$CPU_TAKEN")
    ((PEAK_KIB > peak)) && peak=$PEAK_KIB
  done
  echo "$(median "${times[@]}") $peak $(median "${cpus[@]}")"
}

ratio() { if [[ $(echo "$2 == 0" | bc) == 1 ]]; then echo 0; else echo "$1 / $2" | bc -l; fi; }

# label separate-seconds separate-peak archive-seconds archive-peak separate-cpu archive-cpu
row() {
  printf '%-34s separate %7.3f s (cpu %6.3f s, %6d KiB)   archive %7.3f s (cpu %6.3f s, %6d KiB)   ratio %5.2f, cpu %5.2f (target <= 2)\n' \
    "$1" "$2" "$6" "$3" "$4" "$7" "$5" "$(ratio "$2" "$4")" "$(ratio "$6" "$7")"
}
SUMMARY=()

# Prints the rows for COUNT files in BASE and sets ENC_S and DEC_S.
run_count() {
  local base=$1 count=$2 where=$3
  local src=$base/src enc=$base/enc
  rm -rf "$base" && mkdir -p "$base"
  make_files "$src" "$count"
  # The encrypted copies are made once, apart from the sources, for decrypting.
  cp -r "$src" "$base/work"
  "$QM" encrypt "$base/work" --passphrase-file "$PASS" > /dev/null 2>&1
  mkdir -p "$enc"
  (cd "$base/work" && find . -name '*.qmp' -print0 | tar -cf - --null -T -) | tar -xf - -C "$enc"
  rm -rf "$base/work"
  "$QM" encrypt --archive "$src" -o "$base/ref.qma" --passphrase-file "$PASS" > /dev/null 2>&1

  local enc_sep enc_arc dec_sep dec_arc
  read -r enc_sep enc_sep_peak enc_sep_cpu < <(measure "find '$src' -name '*.qmp' -delete" \
    "$QM" encrypt "$src" --passphrase-file "$PASS")
  find "$src" -name '*.qmp' -delete
  read -r enc_arc enc_arc_peak enc_arc_cpu < <(measure "rm -f '$base/a.qma'" \
    "$QM" encrypt --archive "$src" -o "$base/a.qma" --passphrase-file "$PASS")
  read -r dec_sep dec_sep_peak dec_sep_cpu < <(measure "rm -rf '$base/out'" \
    "$QM" decrypt "$enc" -C "$base/out" --passphrase-file "$PASS")
  local decrypted
  decrypted=$(find "$base/out" -type f | wc -l)
  [[ $decrypted -eq $count ]] || echo "warning: $decrypted of $count files decrypted" >&2
  read -r dec_arc dec_arc_peak dec_arc_cpu < <(measure "rm -rf '$base/aout'" \
    "$QM" archive extract "$base/ref.qma" -C "$base/aout" --passphrase-file "$PASS")
  row "encrypt $count files, $where" "$enc_sep" "$enc_sep_peak" "$enc_arc" "$enc_arc_peak" "$enc_sep_cpu" "$enc_arc_cpu"
  row "decrypt $count files, $where" "$dec_sep" "$dec_sep_peak" "$dec_arc" "$dec_arc_peak" "$dec_sep_cpu" "$dec_arc_cpu"
  local peak=$enc_sep_peak
  for p in $enc_arc_peak $dec_sep_peak $dec_arc_peak; do ((p > peak)) && peak=$p; done
  SUMMARY+=("$(printf '%s, %d files: encrypt ratio %.2f (cpu %.2f), decrypt ratio %.2f (cpu %.2f), target <= 2; peak memory %d KiB' \
    "$where" "$count" "$(ratio "$enc_sep" "$enc_arc")" "$(ratio "$enc_sep_cpu" "$enc_arc_cpu")" \
    "$(ratio "$dec_sep" "$dec_arc")" "$(ratio "$dec_sep_cpu" "$dec_arc_cpu")" "$peak")")
  ENC_S=$enc_sep DEC_S=$dec_sep
  rm -rf "$base"
}

echo "load before: $(load)"
for place in "$SHM:tmpfs" "$DISK:disk"; do
  folder=${place%%:*} where=${place##*:}
  run_count "$folder/small" "$FILES" "$where"
  if [[ -n $BIG ]]; then
    small_enc=$ENC_S small_dec=$DEC_S
    run_count "$folder/big" "$BIG" "$where"
    printf '%-34s encrypt x%.1f   decrypt x%.1f   (files x%.1f)\n' "growth $BIG/$FILES, $where" \
      "$(echo "$ENC_S / $small_enc" | bc -l)" "$(echo "$DEC_S / $small_dec" | bc -l)" \
      "$(echo "$BIG / $FILES" | bc -l)"
  fi
done
echo "summary:"
printf '  %s\n' "${SUMMARY[@]}"
echo "load after: $(load)"
