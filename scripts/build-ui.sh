#!/usr/bin/env bash
# Builds the front end into ui/dist with the README's commands (npm ci, then
# npm run build), skipping each step when its output is newer than its inputs.
set -euo pipefail
cd "$(dirname "$0")/../ui"

if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  echo "== front end: npm ci"
  npm ci --no-audit --no-fund
fi

stale=1
if [[ -f dist/index.html ]]; then
  stale=$(find src public build-tools index.html package-lock.json vite.config.ts tsconfig.json ../config/build-settings.json \
    -newer dist/index.html \
    -print -quit | wc -l)
fi
if [[ "$stale" != 0 ]]; then
  echo "== front end: npm run build"
  npm run build
fi
