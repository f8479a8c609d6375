#!/bin/sh
# The session key manager at rest: starts one through `qm session set`, then
# reports its resident memory and what it did over an idle spell: processor
# time (ticks) and context switches, both of which stay 0 when nothing wakes
# it (no polling timer). Fails when it is resident above 10 MiB or woke.
#
#   bench/sesman_bench.sh [path/to/qm] [idle seconds]
set -eu

QM=${1:-"$(dirname "$0")/../build/apps/qm"}
IDLE=${2:-10}
LIMIT_KIB=10240

[ -x "$QM" ] || { echo "sesman_bench: no qm program at $QM" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/qm-sesman-bench.XXXXXX")
# A private profile and runtime folder: the user's own manager is left alone.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
trap '"$QM" session clear >/dev/null 2>&1 || true; rm -rf "$WORK"' EXIT INT TERM

printf 'a bench passphrase\n' >"$WORK/pass"
"$QM" session set --passphrase-file "$WORK/pass" --minutes 60 >/dev/null

# The manager is the peer of its socket; find it by its command line.
PID=$(pgrep -f "qm-sesman --socket $XDG_RUNTIME_DIR/" | head -n 1)
[ -n "$PID" ] || { echo "sesman_bench: no manager is running" >&2; exit 1; }

ticks() { awk '{ print $14 + $15 }' "/proc/$PID/stat"; }
switches() { awk '/ctxt_switches/ { n += $2 } END { print n }' "/proc/$PID/status"; }

sleep 1
t0=$(ticks); s0=$(switches)
sleep "$IDLE"
t1=$(ticks); s1=$(switches)
rss=$(awk '/VmRSS/ { print $2 }' "/proc/$PID/status")
locked=$(awk '/VmLck/ { print $2 }' "/proc/$PID/status")

echo "qm-sesman idle ${IDLE}s: resident ${rss} KiB (locked ${locked} KiB), cpu ticks $((t1 - t0)), context switches $((s1 - s0))"
status=0
[ "$rss" -le "$LIMIT_KIB" ] || { echo "sesman_bench: resident above ${LIMIT_KIB} KiB" >&2; status=1; }
[ $((t1 - t0)) -eq 0 ] && [ $((s1 - s0)) -eq 0 ] || { echo "sesman_bench: the manager woke while idle" >&2; status=1; }
exit $status
