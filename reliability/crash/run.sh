#!/usr/bin/env bash
# Crash consistency: builds crash_driver into build/ when needed and runs it.
#   --quick  30 trials (CI, a few seconds)
#   --full   1,000 trials
# Extra arguments go to the driver (--seed S to replay, --keep to keep the
# vaults). Prints "RELY crash_trials N" and "RELY crash_lost_or_torn N" and
# exits non-zero when any trial lost or tore something.
set -euo pipefail
cd "$(dirname "$0")/../.."
case "${1:-}" in
  --quick) trials=30 ;;
  --full) trials=1000 ;;
  *) echo "usage: reliability/crash/run.sh --quick|--full [driver options]" >&2; exit 2 ;;
esac
shift
[[ -f build/build.ninja ]] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target crash_driver >/dev/null
exec build/crash_driver --trials "$trials" "$@"
