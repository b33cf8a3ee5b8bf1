#!/usr/bin/env bash
# The core's threaded code under ThreadSanitizer: builds the test programs
# that exercise it (async commands and the runtime, the vault activation and
# its lock, the settings lock, the index and the collaborative-document
# queue, the watcher and its debounce thread) and the watcher storm in
# build-tsan, runs them, and counts the race reports.
#
#   scripts/tsan.sh --quick   the tests once, the storm at 1,000 events
#   scripts/tsan.sh --full    more test programs, each run three times, the
#                             storm under TSan with three seeds, and the
#                             storm at 10,000 events in a plain build
#   CORVELLE_BUILD_ONLY=1     builds what the mode runs and stops
#
# Prints "RELY tsan_reports N" and "RELY storm_divergence N"; exits non-zero
# when either is above 0 or a test fails. Reports are kept in
# build-tsan/tsan-logs.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  --quick) mode=quick ;;
  --full) mode=full ;;
  *)
    echo "usage: $0 --quick|--full" >&2
    exit 2
    ;;
esac

JOBS=${JOBS:-$(nproc)}
(( JOBS > 4 )) && JOBS=4

# Test program -> its folder under src/.
declare -A dir_of=(
  [runtime_tests]=runtime [dispatch_tests]=dispatch [state_tests]=state [index_tests]=index
  [commands_tests]=commands [watcher_tests]=watcher
  [files_tests]=commands [import_export_tests]=import_export [oauth_tests]=oauth [ai_cli_tests]=ai_cli
)
tests=(runtime_tests dispatch_tests state_tests index_tests commands_tests watcher_tests)
repeat=1
storm_seeds=(1)
if [[ $mode == full ]]; then
  tests+=(files_tests import_export_tests oauth_tests ai_cli_tests)
  repeat=3
  storm_seeds=(1 2 3)
fi

build=build-tsan
echo "== build ($build: ${tests[*]} storm)" >&2
# Line tables are enough for the reports' stacks, and build quicker; so does
# -O1, the least ThreadSanitizer asks for, which sees the races as well.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCORVELLE_TSAN=ON -DCORVELLE_PROGRAM=OFF -DCORVELLE_UNITY_TESTS=ON -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build "$build" -j "$JOBS" --target "${tests[@]}" storm >&2
# CORVELLE_BUILD_ONLY=1: the build alone, so that it can be made ahead of the run.
if [[ ${CORVELLE_BUILD_ONLY:-} == 1 ]]; then exit 0; fi

logs=$PWD/$build/tsan-logs
rm -rf "$logs"
mkdir -p "$logs"
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 log_path=$logs/report"
if [[ -f scripts/tsan.supp ]]; then TSAN_OPTIONS+=" suppressions=$PWD/scripts/tsan.supp"; fi

# Some kernels map memory where TSan cannot live; it then starts only with
# the address space laid out without randomisation.
launch=()
if "$build/src/runtime/runtime_tests" --gtest_list_tests 2>&1 | grep -q "unexpected memory mapping"; then
  launch=(setarch "$(uname -m)" -R)
  echo "tsan: running without address-space randomisation" >&2
fi
rm -f "$logs"/report.*

failed=0
# A program that ends with TSan's exit code (66) only reported races, which
# are counted below; any other failure is a failed test.
run() {
  local name=$1
  shift
  local rc=0
  "${launch[@]}" "$@" >"$logs/$name.out" 2>&1 || rc=$?
  if [[ $rc -ne 0 && $rc -ne 66 ]]; then
    echo "tsan: $name failed (exit $rc), see $logs/$name.out" >&2
    failed=1
  else
    echo "tsan: $name done" >&2
  fi
}

for t in "${tests[@]}"; do
  run "$t" "$build/src/${dir_of[$t]}/$t" --gtest_repeat="$repeat"
done

divergence=0
storm_line() { # the figure of one storm run's output file
  local n
  n=$(sed -n 's/^RELY storm_divergence //p' "$1")
  echo "${n:-1}"  # a storm that printed nothing counts as diverged
}
for seed in "${storm_seeds[@]}"; do
  run "storm-tsan-$seed" "$build/storm" --events 1000 --seed "$seed"
  divergence=$((divergence + $(storm_line "$logs/storm-tsan-$seed.out")))
done

if [[ $mode == full ]]; then
  plain=build-storm
  echo "== build ($plain: storm)" >&2
  cmake -S . -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVELLE_PROGRAM=OFF >/dev/null
  cmake --build "$plain" -j "$JOBS" --target storm >&2
  rc=0
  "$plain/storm" --events 10000 --seed 10 >"$logs/storm-full.out" 2>&1 || rc=$?
  [[ $rc -gt 1 ]] && failed=1
  divergence=$((divergence + $(storm_line "$logs/storm-full.out")))
fi
grep -h "^storm: divergence\|^storm: [0-9]* raw" "$logs"/storm-*.out >&2 || true

reports=0
if compgen -G "$logs/report.*" >/dev/null; then
  reports=$(cat "$logs"/report.* | grep -c "WARNING: ThreadSanitizer:" || true)
  grep -h -A3 "WARNING: ThreadSanitizer:" "$logs"/report.* | head -40 >&2
fi

echo "RELY tsan_reports $reports"
echo "RELY storm_divergence $divergence"
if ((reports > 0 || divergence > 0 || failed)); then exit 1; fi
