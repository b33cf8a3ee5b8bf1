#!/usr/bin/env bash
# Builds everything and runs every test: the core's tests in the normal build
# and again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"

echo "== build (address and undefined-behaviour sanitizers)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVELLE_SANITIZE=ON -DCORVELLE_PROGRAM=OFF >/dev/null
cmake --build build-asan -j "$JOBS"

# Both runs happen inside a private D-Bus session with an unlocked keyring, so
# the keychain tests use a real Secret Service and never the desktop's.
echo "== core tests"
scripts/with-keyring.sh ctest --test-dir build --output-on-failure -j "$JOBS"

echo "== core tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  scripts/with-keyring.sh ctest --test-dir build-asan --output-on-failure -j "$JOBS"
