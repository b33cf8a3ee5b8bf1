#!/usr/bin/env bash
# Builds everything and runs every test: the core's tests in the normal build
# and again under AddressSanitizer and UndefinedBehaviorSanitizer, the front
# end's tests, and the end-to-end tests of the real program under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

# Each step's wall time, summed up at the end, so a slow CI run shows where
# its minutes went.
timings=()
step_name=""
step_start=$SECONDS
step() {
  if [[ -n $step_name ]]; then timings+=("$(printf '%5d s  %s' $((SECONDS - step_start)) "$step_name")"); fi
  step_name=$1
  step_start=$SECONDS
  [[ -n $step_name ]] && echo "== $step_name"
  return 0
}
print_timings() {
  step ""
  echo "== time per step (total $((SECONDS)) s)"
  printf '%s\n' "${timings[@]}"
}
trap print_timings EXIT

# The native build embeds the front end's build output.
step "front-end build"
scripts/build-ui.sh

step "build"
# Optimised as always (the benchmarks run from this build), with line tables
# only: nobody reads a CI build's variables, and full debug information makes
# every compile a quarter slower and every link longer. The libraries and
# programs compile from combined sources as well (a fifth quicker on two cores).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCORVELLE_UNITY_TESTS=ON -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build build -j "$JOBS"

# Both runs happen inside a private D-Bus session with an unlocked keyring, so
# the keychain tests use a real Secret Service and never the desktop's.
step "core tests"
scripts/with-keyring.sh ctest --test-dir build --output-on-failure -j "$JOBS"

# The sync benchmark, the front end's tests and the end-to-end tests start
# the team-server double, so it is installed before them.
step "team-server double (install)"
if [[ ! -f testserver/node_modules/.package-lock.json || testserver/package-lock.json -nt testserver/node_modules/.package-lock.json ]]; then
  (cd testserver && npm ci --no-audit --no-fund)
fi

step "benchmarks, quick sizes"
bench/files --quick
bench/vault_open --quick
bench/index --quick
bench/ui --quick
bench/sync --quick

# The sanitizer, fuzzing and race-detection builds compile from here on at
# the lowest priority, in a scheduling group of their own, while the tests
# below run: those wait on the program and the double for about half their
# time, and the builds take that time instead of a step of their own. Nothing
# that prints a figure runs beside them: the benchmarks are done, and the
# runs of those builds (and reliability's crash run) come after them.
background_builds() {
  echo 19 >/proc/self/autogroup 2>/dev/null || true
  local started=$SECONDS
  # Only the test programs: the sanitizer run is ctest's, and the benchmarks
  # and the reliability drivers run from the normal build. Line tables are
  # enough for the reports' stacks, and build quicker; the libraries are
  # compiled from combined sources too, as the fuzzing build does.
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCORVELLE_SANITIZE=ON \
    -DCORVELLE_PROGRAM=OFF -DCORVELLE_UNITY_TESTS=ON -DCMAKE_UNITY_BUILD=ON >/dev/null
  cmake --build build-asan -j "$JOBS" --target core_tests
  echo "== background: sanitizer build done after $((SECONDS - started)) s"
  CORVELLE_BUILD_ONLY=1 scripts/fuzz.sh --quick
  echo "== background: fuzzing build done after $((SECONDS - started)) s"
  CORVELLE_BUILD_ONLY=1 scripts/tsan.sh --quick
  echo "== background: race-detection build done after $((SECONDS - started)) s"
}
background_log=$(mktemp)
# A session of its own gives the builds a scheduling group of their own,
# whose share the kernel lowers along with their priority.
setsid -w nice -n 19 bash -c "set -euo pipefail; export JOBS=$JOBS; $(declare -f background_builds); background_builds" \
  >"$background_log" 2>&1 &
background_pid=$!
# An early exit takes the builds down with it.
trap 'kill -- -"$background_pid" 2>/dev/null || true; print_timings' EXIT
echo "== started in the background: sanitizer, fuzzing and race-detection builds (log $background_log)"

step "team-server double (its own tests)"
(cd testserver && npm test)

step "front-end tests"
# The benchmarks' own sources are type-checked too: the quick benchmarks run
# only some of their paths, and a change of the page's types must not break the rest.
(cd ui && npx tsc --noEmit -p bench)
(cd ui && CORVELLE_COMMAND_NAMES="$PWD/../build/command_names" npx vitest run)

step "end-to-end tests (Xvfb, WebKitWebDriver)"
# Inside the keyring session too, so a keychain command never waits for a prompt.
scripts/with-keyring.sh node ui/e2e/run.mjs build/desktop build/command_names

step "waiting for the background builds (sanitizers, fuzzing, race detection)"
background_status=0
wait "$background_pid" || background_status=$?
trap print_timings EXIT
while IFS= read -r line; do timings+=("        ${line#== }"); done < <(grep '^== background: ' "$background_log")
if ((background_status != 0)); then
  tail -n 60 "$background_log"
  echo "== the background builds failed (exit $background_status); log $background_log"
  exit "$background_status"
fi
rm -f "$background_log"

step "core tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  scripts/with-keyring.sh ctest --test-dir build-asan --output-on-failure -j "$JOBS"

step "reliability, quick sizes (crash consistency, fuzzing, race detection, watcher storm)"
bench/reliability --quick
