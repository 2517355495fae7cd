#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, ASan, UBSan) and runs each
# one from its seed corpus and dictionary in fuzz/<target>/.
#   scripts/fuzz.sh short           each target a few seconds (the test run)
#   scripts/fuzz.sh long [SECONDS]  each target SECONDS (default 1800), at most
#                                   FUZZ_JOBS (default 3) at a time
# New inputs go to build/fuzz/corpus/<target>, findings to
# build/fuzz/findings/<target>/; a finding fails the run. Reproduce one with
# build/fuzz/fuzz/fuzz_<target> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-short}"
case "$mode" in
  short) seconds="${FUZZ_SECONDS:-5}"; jobs=1 ;;
  long) seconds="${2:-1800}"; jobs="${FUZZ_JOBS:-3}" ;;
  *) echo "usage: $0 short | long [SECONDS]" >&2; exit 2 ;;
esac
targets=(bridge app_scheme settings_files stored_key notion_answers shortcut)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

out=build/fuzz/runs
mkdir -p "$out"

run_one() {
  local t="$1"
  mkdir -p "build/fuzz/corpus/$t" "build/fuzz/findings/$t"
  # Leaks are checked per input; a slow input counts as a finding.
  local rc=0
  "build/fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=60 -rss_limit_mb=4096 \
    -dict="fuzz/$t/$t.dict" -artifact_prefix="build/fuzz/findings/$t/" \
    "build/fuzz/corpus/$t" "fuzz/$t/corpus" >"$out/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$out/$t.rc"
}

summary() {
  local t="$1" log="$out/$1.log"
  local execs cov
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)"
  printf '%-16s executions %12s  coverage (edges) %6s\n' "$t" "${execs:-?}" "${cov:-?}"
}

running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
failed=0
for t in "${targets[@]}"; do
  if [ "$(cat "$out/$t.rc")" != 0 ]; then
    echo "== $t found a fault:"
    tail -n 60 "$out/$t.log"
    failed=1
  fi
done
for t in "${targets[@]}"; do summary "$t"; done
exit "$failed"
