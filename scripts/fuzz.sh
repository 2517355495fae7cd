#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, ASan, UBSan) and runs each
# one from its seed corpus and dictionary in fuzz/<target>/.
#   scripts/fuzz.sh short           each target a few seconds (the test run)
#   scripts/fuzz.sh long [SECONDS]  each target SECONDS (default 1800), at most
#                                   FUZZ_JOBS (default 3) at a time
#   scripts/fuzz.sh coverage        the source lines each target's corpus
#                                   reaches (preset fuzz-coverage, llvm-cov)
# New inputs go to build/fuzz/corpus/<target>, findings to
# build/fuzz/findings/<target>/; a finding fails the run. Reproduce one with
# build/fuzz/fuzz/fuzz_<target> <file>. FUZZ_TARGETS="bridge shortcut" picks
# some of the targets.
# The fuzzing itself skips the per-input leak check (it forks a tracer for
# every input that keeps memory, such as a worker thread); each target's
# corpus is then replayed once with it: the seeds after a short run,
# everything found after a long one.
set -euo pipefail
cd "$(dirname "$0")/.."

# The whole run is one function, so that bash has read all of it before it
# starts: editing this file during a long run does not disturb that run.
main() {
  local mode="${1:-short}"
  local targets
  read -r -a targets <<<"${FUZZ_TARGETS:-bridge app_scheme settings_files stored_key notion_answers shortcut}"

  if [ "$mode" = coverage ]; then
    cmake --preset fuzz-coverage >/dev/null
    cmake --build --preset fuzz-coverage -j "$(nproc)"
    dir=build/fuzz-coverage/profiles
    rm -rf "$dir" && mkdir -p "$dir"
    objects=()
    for t in "${targets[@]}"; do
      bin="build/fuzz-coverage/fuzz/fuzz_$t"
      mkdir -p "build/fuzz/corpus/$t"
      LLVM_PROFILE_FILE="$dir/$t.profraw" "$bin" -runs=0 "build/fuzz/corpus/$t" "fuzz/$t/corpus" >"$dir/$t.log" 2>&1
      llvm-profdata merge -sparse "$dir/$t.profraw" -o "$dir/$t.profdata"
      printf '%-16s lines reached in src/: %s\n' "$t" "$(llvm-cov report "$bin" -instr-profile="$dir/$t.profdata" \
        "$PWD/src" | awk '/^TOTAL/ {print $(NF-3)}')"
      objects+=(-object "$bin")
    done
    llvm-profdata merge -sparse "$dir"/*.profraw -o "$dir/all.profdata"
    echo "== all targets together, by file"
    llvm-cov report "${objects[@]:1}" -instr-profile="$dir/all.profdata" "$PWD/src"
    return 0
  fi

  case "$mode" in
    short) seconds="${FUZZ_SECONDS:-5}"; jobs=1 ;;
    long) seconds="${2:-1800}"; jobs="${FUZZ_JOBS:-3}" ;;
    *) echo "usage: $0 short | long [SECONDS] | coverage" >&2; exit 2 ;;
  esac

  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$(nproc)"

  out=build/fuzz/runs
  mkdir -p "$out"

  run_one() {
    local t="$1"
    mkdir -p "build/fuzz/corpus/$t" "build/fuzz/findings/$t"
    # Leaks are checked per input; a slow input counts as a finding.
    local rc=0 replay
    "build/fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=60 -rss_limit_mb=4096 \
      -detect_leaks=0 -dict="fuzz/$t/$t.dict" -artifact_prefix="build/fuzz/findings/$t/" \
      "build/fuzz/corpus/$t" "fuzz/$t/corpus" >"$out/$t.log" 2>&1 || rc=$?
    if [ "$rc" = 0 ]; then
      replay=("fuzz/$t/corpus")
      [ "$mode" = long ] && replay+=("build/fuzz/corpus/$t")
      "build/fuzz/fuzz/fuzz_$t" -runs=0 -detect_leaks=1 -timeout=60 -rss_limit_mb=4096 \
        -artifact_prefix="build/fuzz/findings/$t/" "${replay[@]}" >"$out/$t.leaks.log" 2>&1 || rc=$?
      [ "$rc" = 0 ] || cp "$out/$t.leaks.log" "$out/$t.log"
    fi
    echo "$rc" >"$out/$t.rc"
  }

  summary() {
    local t="$1" log="$out/$1.log"
    local execs cov replayed
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)"
    replayed="$(sed -n 's/.*seed corpus: files: \([0-9]*\).*/\1/p' "$out/$1.leaks.log" 2>/dev/null | tail -1)"
    printf '%-16s executions %12s  coverage (edges) %6s  replayed with leak check %6s\n' \
      "$t" "${execs:-?}" "${cov:-?}" "${replayed:-?}"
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
  return "$failed"
}

main "$@"
