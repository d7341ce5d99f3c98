#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for a short time on its seed corpus.
# usage: tools/run-fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
build=$1; secs=${2:-20}
cd "$(dirname "$0")/.."
shopt -s nullglob
found=0
for f in "$build"/bin/fuzz_*; do
  name=$(basename "$f")
  seeds=fuzz/corpus/${name#fuzz_}
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/ 2>/dev/null || true
  echo "-- $name (${secs}s)"
  "$f" -max_total_time="$secs" -print_final_stats=0 "$work" >"$work.log" 2>&1 || { tail -50 "$work.log"; exit 1; }
  tail -1 "$work.log"
  rm -rf "$work" "$work.log"; found=1
done
[ $found = 1 ] || echo "(no fuzzers built)"
