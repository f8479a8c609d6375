#!/usr/bin/env bash
# Times `qm archive` over many small files against 7z on the same files, and
# shows whether each operation's cost grows in step with the entry count:
#   add      `qm archive add`      vs `7z a -mx0 -p`   (target <= 1.5x)
#   list     `qm archive list`     vs `7z l`           (target <= 1x)
#   test     `qm archive test`     vs `7z t`           (target <= 2x)
#   extract  `qm archive extract`  vs `7z x`           (target <= 1.5x)
# For every count after the first, the ratio of its time to the first
# count's time per operation (10x the entries: target <= 11x), and for each
# qm operation its peak resident memory (target <= 64 MiB). Each line also
# gives the CPU time (user + system) and its qm/7z ratio: on a machine that
# others load, wall times follow the scheduler more than the program.
#
#   bench/archive_scale.sh [QM_BINARY] [WORK_DIR]
#
# Environment: QM_BENCH_COUNTS (entry counts, smallest first, default
# "10000 100000"), QM_BENCH_RUNS (runs per median, default 3),
# QM_BENCH_PLACES ("shm disk" by default: /dev/shm, and the work folder,
# which defaults to a new folder under /tmp). The files are of 10 to 200
# bytes in a tree of 100 folders of 10 subfolders each. Without a 7z (the
# `7zip` or `p7zip-full` package) its columns are left out. When the window
# bench is built (build/bench/archive_window/bench_archive_window, or
# QM_BENCH_WINDOW), it also times the archive window's list on each archive:
# shown within 1 s of the passphrase, re-sorted by a column within 0.2 s.
# The work folder is removed afterwards unless it was given.
set -euo pipefail

QM=${1:-"$(dirname "$0")/../build/apps/qm"}
COUNTS=${QM_BENCH_COUNTS:-"10000 100000"}
RUNS=${QM_BENCH_RUNS:-3}
PLACES=${QM_BENCH_PLACES:-"shm disk"}
[[ -x $QM ]] || { echo "qm binary not found: $QM" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed (package time)" >&2; exit 2; }
QM=$(realpath "$QM")
WINDOW_BENCH=${QM_BENCH_WINDOW:-"$(dirname "$QM")/../bench/archive_window/bench_archive_window"}
WINDOW_LINES=""

SHM_ROOT=""
if [[ $# -ge 2 ]]; then
  DISK_ROOT=$(realpath -m "$2")
  mkdir -p "$DISK_ROOT"
  trap 'rm -rf "$SHM_ROOT"' EXIT
else
  DISK_ROOT=$(mktemp -d /tmp/qm-archive-scale.XXXXXX)
  trap 'rm -rf "$DISK_ROOT" "$SHM_ROOT"' EXIT
fi

SEVENZ=""
for candidate in 7z 7zz 7za; do
  if command -v "$candidate" > /dev/null; then SEVENZ=$(command -v "$candidate"); break; fi
done
[[ -n $SEVENZ ]] || echo "no 7z found: its columns are left out" >&2

export HOME=$DISK_ROOT/home XDG_CONFIG_HOME=$DISK_ROOT/home/.config
mkdir -p "$HOME"
PASS=bench-passphrase-of-several-words
printf '%s\n' "$PASS" > "$DISK_ROOT/pass"

# COUNT files of 10-200 bytes below FOLDER/src, written by the shell itself
# (a process per file would time the file maker, not the disk).
make_tree() {
  local folder=$1 count=$2 noise i len at
  rm -rf "$folder/src"
  mkdir -p "$folder/src"
  noise=$(head -c 6000 /dev/urandom | base64 -w0)
  for ((i = 0; i < count; i++)); do
    # The first thousand files reach every folder once; none stays empty.
    if ((i < 1000)); then mkdir -p "$folder/src/d$((i % 100))/s$((i / 100 % 10))"; fi
    len=$((10 + (i * 7919) % 191))
    at=$(((i * 104729) % (${#noise} - 200)))
    printf '%s' "${noise:at:len}" > "$folder/src/d$((i % 100))/s$((i / 100 % 10))/f$i.txt"
  done
}

# Seconds of one run, its CPU seconds and its peak memory in KiB:
# "SECONDS CPU KIB".
timed() {
  local start end usage
  start=$(date +%s.%N)
  /usr/bin/time -f '%U %S %M' -o "$WORK/rss" "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  read -r -a usage < <(tail -1 "$WORK/rss")
  echo "$(echo "$end - $start" | bc -l) $(echo "${usage[0]} + ${usage[1]}" | bc -l) ${usage[2]}"
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }

# A / B to two places, or "-" when B is too small to measure.
ratio() {
  if [[ $(echo "$2 < 0.005" | bc -l) == 1 ]]; then printf '%6s' -; else printf '%6.2f' "$(echo "$1 / $2" | bc -l)"; fi
}

# Median seconds of RUNS runs of an operation into MEASURED, their median
# CPU seconds into MEASURED_CPU, and the largest peak memory seen into
# PEAK_RSS; PREP runs untimed before each (to remove the archive or the
# extracted files).
measure() {
  local prep=$1; shift
  local times=() cpus=() out t c r
  PEAK_RSS=0
  for ((run = 0; run < RUNS; run++)); do
    eval "$prep"
    sync
    out=$(timed "$@")
    read -r t c r <<< "$out"
    times+=("$t")
    cpus+=("$c")
    if ((r > PEAK_RSS)); then PEAK_RSS=$r; fi
  done
  MEASURED=$(median "${times[@]}")
  MEASURED_CPU=$(median "${cpus[@]}")
}

declare -A RESULT CPU PEAK
ops=(add list test extract)

for place in $PLACES; do
  case $place in
    shm) ROOT=$(mktemp -d /dev/shm/qm-archive-scale.XXXXXX); SHM_ROOT=$ROOT ;;
    disk) ROOT=$DISK_ROOT/disk; mkdir -p "$ROOT" ;;
    *) echo "unknown place: $place" >&2; exit 2 ;;
  esac
  for count in $COUNTS; do
    WORK=$ROOT/n$count
    mkdir -p "$WORK"
    echo "[$place] making $count files..." >&2
    make_tree "$WORK" "$count"
    cd "$WORK"
    A=$WORK/a.qma S=$WORK/a.7z
    qm_key=(--passphrase-file "$DISK_ROOT/pass")

    echo "[$place] qm, $count entries..." >&2
    measure 'rm -f "$A"' "$QM" archive add "$A" src "${qm_key[@]}"
    RESULT[$place,$count,qm,add]=$MEASURED
    CPU[$place,$count,qm,add]=$MEASURED_CPU
    PEAK[$place,$count,add]=$PEAK_RSS
    measure ':' "$QM" archive list "$A" "${qm_key[@]}"
    RESULT[$place,$count,qm,list]=$MEASURED
    CPU[$place,$count,qm,list]=$MEASURED_CPU
    PEAK[$place,$count,list]=$PEAK_RSS
    measure ':' "$QM" archive test "$A" "${qm_key[@]}"
    RESULT[$place,$count,qm,test]=$MEASURED
    CPU[$place,$count,qm,test]=$MEASURED_CPU
    PEAK[$place,$count,test]=$PEAK_RSS
    measure 'rm -rf out; mkdir out' "$QM" archive extract "$A" -C out "${qm_key[@]}"
    RESULT[$place,$count,qm,extract]=$MEASURED
    CPU[$place,$count,qm,extract]=$MEASURED_CPU
    PEAK[$place,$count,extract]=$PEAK_RSS
    # One run's output must be the files that went in.
    diff -r src out/src > /dev/null || { echo "[$place] extracted files differ from the sources" >&2; exit 1; }
    if [[ -x $WINDOW_BENCH ]]; then
      echo "[$place] the archive window, $count entries..." >&2
      WINDOW_LINES+=$(QM_BENCH_ARCHIVE=$A QM_BENCH_PASS=$PASS QT_QPA_PLATFORM=offscreen "$WINDOW_BENCH" 2> /dev/null |
        grep -E '^BM_' | sed "s/^/$place $count window  /")$'\n'
    fi

    if [[ -n $SEVENZ ]]; then
      echo "[$place] 7z, $count entries..." >&2
      measure 'rm -f "$S"' "$SEVENZ" a -mx0 "-p$PASS" "$S" src
      RESULT[$place,$count,7z,add]=$MEASURED
      CPU[$place,$count,7z,add]=$MEASURED_CPU
      measure ':' "$SEVENZ" l "-p$PASS" "$S"
      RESULT[$place,$count,7z,list]=$MEASURED
      CPU[$place,$count,7z,list]=$MEASURED_CPU
      measure ':' "$SEVENZ" t "-p$PASS" "$S"
      RESULT[$place,$count,7z,test]=$MEASURED
      CPU[$place,$count,7z,test]=$MEASURED_CPU
      measure 'rm -rf out; mkdir out' "$SEVENZ" x "-p$PASS" -oout "$S"
      RESULT[$place,$count,7z,extract]=$MEASURED
      CPU[$place,$count,7z,extract]=$MEASURED_CPU
    fi
    cd /
    rm -rf "$WORK"
  done
done

declare -A TARGET=([add]=1.5 [list]=1 [test]=2 [extract]=1.5)
first=${COUNTS%% *}
echo
echo "medians of $RUNS runs, seconds; ratios qm/7z and count/$first (lower is better)"
for place in $PLACES; do
  for count in $COUNTS; do
    for op in "${ops[@]}"; do
      q=${RESULT[$place,$count,qm,$op]}
      qc=${CPU[$place,$count,qm,$op]}
      line=$(printf '%-5s %7d %-8s qm %8.3f' "$place" "$count" "$op" "$q")
      if [[ -n $SEVENZ ]]; then
        z=${RESULT[$place,$count,7z,$op]}
        zc=${CPU[$place,$count,7z,$op]}
        line+=$(printf '   7z %8.3f   qm/7z %6.2f (<= %s)' "$z" "$(echo "$q / $z" | bc -l)" "${TARGET[$op]}")
        line+=$(printf '   cpu qm %7.3f 7z %7.3f qm/7z %s' "$qc" "$zc" "$(ratio "$qc" "$zc")")
      fi
      if [[ $count != "$first" ]]; then
        base=${RESULT[$place,$first,qm,$op]}
        line+=$(printf '   %d/%d %6.2f (<= %.1f)' "$count" "$first" "$(echo "$q / $base" | bc -l)" \
          "$(echo "$count / $first * 1.1" | bc -l)")
      fi
      line+=$(printf '   peak %6d KiB (< 65536)' "${PEAK[$place,$count,$op]}")
      echo "$line"
    done
  done
done
if [[ -n $WINDOW_LINES ]]; then
  echo
  echo "the archive window (wall and CPU time; open <= 1000 ms, each re-sort <= 200 ms)"
  printf '%s' "$WINDOW_LINES"
fi
