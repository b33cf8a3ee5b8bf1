#!/usr/bin/env bash
# Fuzzes the core's parsers and path rules with libFuzzer (clang-14, with
# AddressSanitizer and UndefinedBehaviorSanitizer):
#   scripts/fuzz.sh --quick   30 seconds per target, all at once (CI)
#   scripts/fuzz.sh --full    10 million executions per target, four at a time
#                             (FUZZ_MAX_TIME=<seconds> caps each target's time)
# With CORVELLE_BUILD_ONLY=1 it builds what that mode runs and stops.
# Prints "RELY fuzz_execs_<target> N" per target and "RELY fuzz_findings N"
# (crashes, leaks, timeouts and out-of-memory inputs) on stdout; everything
# else goes to stderr. Exits non-zero on a finding, or in --full mode when a
# target falls short of its executions.
#
# Builds into build-fuzz. Each run works in build-fuzz/fuzz-run/<target>: a
# scratch corpus copied from reliability/fuzz/corpus/<target> (the committed
# seeds never grow), the fuzzer's log, its temporary files and any crash input.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
case "$mode" in
  # All at once: each target still runs its 30 s (sharing the cores), where
  # three rounds of two made the step 90 s on a two-core runner.
  --quick) parallel=${FUZZ_PARALLEL:-5} ;;
  --full) parallel=${FUZZ_PARALLEL:-4} ;;
  *) echo "usage: $0 --quick|--full [target...]" >&2; exit 2 ;;
esac
readonly FULL_RUNS=10000000
ALL_TARGETS=(vault_paths note_parser search_query app_config dispatch_args)
shift
# Targets may be named after the mode; all by default.
TARGETS=("${@:-${ALL_TARGETS[@]}}")
for t in "${TARGETS[@]}"; do
  [[ " ${ALL_TARGETS[*]} " == *" $t "* ]] || { echo "unknown fuzz target: $t" >&2; exit 2; }
done
readonly TARGETS
readonly BUILD=build-fuzz
root=$PWD
JOBS=${JOBS:-$(nproc)}
CXX=${FUZZ_CXX:-clang++-14}
CC=${FUZZ_CC:-clang-14}

echo "== fuzz: build ($CXX)" >&2
# -O1 and line tables only: the build stays quick and every report still names its lines.
# Each library compiled as a few combined sources (a unity build) takes half the time.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVELLE_FUZZ=ON -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_C_COMPILER="$CC" >&2
cmake --build "$BUILD" -j "$JOBS" --target fuzz_targets >&2
# CORVELLE_BUILD_ONLY=1: the build alone, so that it can be made ahead of the run.
if [[ ${CORVELLE_BUILD_ONLY:-} == 1 ]]; then exit 0; fi

symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${symbolizer:+:external_symbolizer_path=$symbolizer}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_target() {
  local t=$1 work=$BUILD/fuzz-run/$1
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts" "$work/tmp"
  cp reliability/fuzz/corpus/"$t"/* "$work/corpus/"
  # Paths and queries say all they can in a few hundred bytes; longer inputs only slow the run.
  local max_len=4096
  case $t in vault_paths | search_query) max_len=256 ;; app_config | dispatch_args) max_len=1024 ;; esac
  local args=(-artifact_prefix="$work/artifacts/" -timeout=25 -rss_limit_mb=2560 -max_len=$max_len
    -print_final_stats=1 -dict=reliability/fuzz/"$t".dict)
  args=("${args[@]/#-artifact_prefix=/-artifact_prefix=$root/}")
  # A full run may spread a target's executions over several processes
  # sharing one corpus (FUZZ_WORKERS), each with its share and its own log.
  local workers=1
  if [[ $mode == --full ]]; then workers=${FUZZ_WORKERS:-1}; fi
  if [[ $mode == --quick ]]; then
    args+=(-max_total_time=30)
  elif ((workers > 1)); then
    args+=(-runs=$(((FULL_RUNS + workers - 1) / workers)) -jobs="$workers" -workers="$workers")
  else
    args+=(-runs=$FULL_RUNS)
  fi
  # A cap on a full run's seconds per target, for a machine too slow to finish.
  if [[ $mode == --full && -n ${FUZZ_MAX_TIME:-} ]]; then args+=(-max_total_time="$FUZZ_MAX_TIME"); fi
  local rc=0
  # libFuzzer writes the workers' logs (fuzz-<n>.log) into the current folder.
  (cd "$work" && TMPDIR="$PWD/tmp" "$root/$BUILD/fuzz/fuzz_$t" "${args[@]/#-dict=/-dict=$root/}" corpus) \
    >"$work/log" 2>&1 || rc=$?
  echo "$rc" >"$work/rc"
}

echo "== fuzz: ${TARGETS[*]} ($mode, $parallel at a time)" >&2
running=0
for t in "${TARGETS[@]}"; do
  if ((running >= parallel)); then wait -n || true; running=$((running - 1)); fi
  run_target "$t" &
  running=$((running + 1))
done
wait

findings=0
short=0
for t in "${TARGETS[@]}"; do
  work=$BUILD/fuzz-run/$t
  # One final count per process: the target's own log, or each worker's.
  execs=0
  for log in "$work"/fuzz-*.log; do
    [[ -f $log ]] || continue
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    execs=$((execs + ${n:-0}))
  done
  if ((execs == 0)); then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
    execs=${execs:-0}
  fi
  found=$(find "$work/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  rc=$(cat "$work/rc" 2>/dev/null || echo 1)
  # A fuzzer that failed without leaving an input (it could not start) counts too.
  if ((rc != 0 && found == 0)); then found=1; fi
  if ((found > 0)); then
    echo "[fuzz] $t: $found finding(s), exit $rc; log $work/log, inputs in $work/artifacts" >&2
    grep -m1 -E 'ERROR: |property broken' "$work/log" >&2 || true
  fi
  if [[ $mode == --full ]] && ((execs < FULL_RUNS)); then short=$((short + 1)); fi
  findings=$((findings + found))
  echo "RELY fuzz_execs_$t $execs"
done
echo "RELY fuzz_findings $findings"
((findings == 0 && short == 0))
