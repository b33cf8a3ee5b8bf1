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

# Only the test programs: the sanitizer run is ctest's, and the benchmarks and
# the reliability drivers run from the normal build.
step "build (address and undefined-behaviour sanitizers: the test programs)"
# Line tables are enough for the reports' stacks, and build quicker; the
# libraries are compiled from combined sources too, as the fuzzing build does.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCORVELLE_SANITIZE=ON \
  -DCORVELLE_PROGRAM=OFF -DCORVELLE_UNITY_TESTS=ON -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build build-asan -j "$JOBS" --target core_tests

# Both runs happen inside a private D-Bus session with an unlocked keyring, so
# the keychain tests use a real Secret Service and never the desktop's.
step "core tests"
scripts/with-keyring.sh ctest --test-dir build --output-on-failure -j "$JOBS"

step "core tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  scripts/with-keyring.sh ctest --test-dir build-asan --output-on-failure -j "$JOBS"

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

step "reliability, quick sizes (crash consistency, fuzzing, race detection, watcher storm)"
bench/reliability --quick

step "team-server double (its own tests)"
(cd testserver && npm test)

step "front-end tests"
(cd ui && CORVELLE_COMMAND_NAMES="$PWD/../build/command_names" npx vitest run)

step "end-to-end tests (Xvfb, WebKitWebDriver)"
# Inside the keyring session too, so a keychain command never waits for a prompt.
scripts/with-keyring.sh node ui/e2e/run.mjs build/desktop build/command_names
