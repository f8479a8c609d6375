#!/usr/bin/env bash
# Runs the fuzz targets of the sanitized tree (scripts/test.sh --sanitize
# builds it):  scripts/fuzz.sh [SECONDS] [TARGET...]
# Each target (all by default: entry, decrypt, archive_ops, ...) first replays
# its corpus, then runs SECONDS (default 600) from it, at low priority, with
# the formats' dictionary; QM_FUZZ_JOBS targets run at a time (default 1).
# An input that runs longer than 10 s is a hang, kept as a reproducer too.
# New inputs that reach new code stay in build-sanitize/fuzz/<target>/, not in
# the committed corpus. A crash, leak or sanitizer report is copied to
# tests/fuzz/corpus/<target>/ as a reproducer and the script fails: fix the
# bug and add a test that feeds the reproducer to the same parser.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
[ $# -gt 0 ] && shift
bin=build-sanitize/tests/fuzz
if [ ! -d "$bin" ]; then
  echo "No fuzz targets: run ./scripts/test.sh --sanitize first." >&2
  exit 1
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$bin"/fuzz_*; do targets+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
fi
. ./scripts/sanitize-env.sh
export QM_FUZZ_SECONDS="$seconds"

run_one() {
  local target="$1" out="build-sanitize/fuzz/$1"
  mkdir -p "$out/corpus" "$out/findings"
  rm -f "$out/findings"/*
  local status=0
  nice -n 19 "build-sanitize/tests/fuzz/fuzz_$target" -max_total_time="$QM_FUZZ_SECONDS" -timeout=10 \
    -dict=tests/fuzz/formats.dict -print_final_stats=1 -artifact_prefix="$out/findings/" \
    "$out/corpus" "tests/fuzz/corpus/$target" >"$out/log" 2>&1 || status=$?
  local last execs
  last="$(grep -E '^#[0-9]+' "$out/log" | tail -1 || true)"
  execs="$(grep -E '^stat::number_of_executed_units' "$out/log" | awk '{print $2}' || true)"
  # libFuzzer also keeps inputs that were merely slow (slow-unit-*): on a
  # busy machine that is the machine, not a finding.
  if [ $status -ne 0 ] || compgen -G "$out/findings/[!s]*" >/dev/null; then
    for found in "$out"/findings/[!s]*; do
      [ -e "$found" ] && cp "$found" "tests/fuzz/corpus/$target/"
    done
    echo "$target: FAILED (see $out/log; reproducers copied to tests/fuzz/corpus/$target/)"
    return 1
  fi
  echo "$target: ok, ${execs:-?} runs; last status: ${last:-none}"
}
export -f run_one

printf '%s\n' "${targets[@]}" | xargs -P "${QM_FUZZ_JOBS:-1}" -I{} bash -c 'run_one "$@"' _ {}
