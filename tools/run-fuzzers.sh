#!/usr/bin/env bash
# Runs the fuzzers of a fuzz build on their seed corpora (fuzz/corpus/<name without fuzz_>/).
# usage: tools/run-fuzzers.sh BUILD_DIR [SECONDS]              every target for SECONDS (20)
#        tools/run-fuzzers.sh BUILD_DIR --runs N [TARGET...]   long runs: N inputs per target
#
# Short runs work on a copy of the seeds and leave nothing behind but a failing input.
# Long runs go one target after the other (never two at once) and keep, per target, in
# BUILD_DIR/fuzz-work/<name>/: the corpus it grew (the next run goes on from there), its log,
# and a summary line in BUILD_DIR/fuzz-work/summary.txt. FUZZ_MAX_SECONDS=n also ends each long
# run after n seconds. In both modes a failing input is written to BUILD_DIR/fuzz-crashes/<name>/
# (crash-*, timeout-*, oom-*, leak-*) with the end of the log on the terminal; a short run stops
# there, a long run goes on with the next target and fails at the end.
# FUZZ_ENTROPIC=1 runs with libFuzzer's entropic scheduling (off by default, see below).
# FUZZ_FORK=n runs a long run as one libFuzzer run over n worker processes (libFuzzer's fork
# mode, one per core): the count of inputs is over all of them, new inputs go to the same corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tools/run-fuzzers.sh BUILD_DIR [SECONDS | --runs N [TARGET...]]}
shift
runs=""
secs=20
if [ "${1:-}" = "--runs" ]; then
  runs=${2:?--runs needs a count}
  shift 2
else
  secs=${1:-20}
  shift $(($# > 0 ? 1 : 0))
fi
# One input may take this long (seconds) before it counts as a hang.
timeout=${FUZZ_INPUT_TIMEOUT:-10}
# libFuzzer's entropic input scheduling spends a large share of every run on its feature
# bookkeeping; the older scheduling runs these targets 1.5 to 2 times as many inputs in the
# same time and reaches as much coverage. FUZZ_ENTROPIC=1 switches it back on.
entropic=${FUZZ_ENTROPIC:-0}

targets=()
if [ $# -gt 0 ]; then
  for t in "$@"; do targets+=("$build/bin/${t#"$build/bin/"}"); done
else
  shopt -s nullglob
  targets=("$build"/bin/fuzz_*)
fi
[ ${#targets[@]} -gt 0 ] || { echo "(no fuzzers built)"; exit 0; }

failed=0
for f in "${targets[@]}"; do
  [ -x "$f" ] || { echo "no fuzzer $f" >&2; exit 2; }
  name=$(basename "$f")
  seeds=fuzz/corpus/${name#fuzz_}
  crashes=$build/fuzz-crashes/$name
  mkdir -p "$crashes"
  if [ -z "$runs" ]; then
    work=$(mktemp -d)
    [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/ 2>/dev/null || true
    log=$work.log
    limit=(-max_total_time="$secs")
    echo "-- $name (${secs}s)"
  else
    work=$build/fuzz-work/$name
    mkdir -p "$work"
    log=$build/fuzz-work/$name.log
    limit=(-runs="$runs")
    # A time limit per target as well (a share of a night, say): the summary tells how far it got.
    [ -n "${FUZZ_MAX_SECONDS:-}" ] && limit+=(-max_total_time="$FUZZ_MAX_SECONDS")
    # Fork mode ignores hangs and running out of memory unless told otherwise; here they end the
    # run as in the other modes.
    [ -n "${FUZZ_FORK:-}" ] && limit+=(-fork="$FUZZ_FORK" -ignore_timeouts=0 -ignore_ooms=0)
    echo "-- $name ($runs inputs)"
  fi
  start=$(date +%s)
  result=ok
  if ! "$f" "${limit[@]}" -timeout="$timeout" -entropic="$entropic" -print_final_stats=1 -artifact_prefix="$crashes/" \
       "$work" ${runs:+"$seeds"} >"$log" 2>&1; then
    if grep -q "libFuzzer: run interrupted" "$log"; then
      # Stopped by Ctrl-C or a signal (SIGINT, SIGTERM): not a finding.
      [ -z "$runs" ] && exit 130
      result="stopped by a signal"
    else
      tail -50 "$log"
      echo "$name FAILED: input in $crashes/"
      [ -z "$runs" ] && exit 1
      result="FAILED (input in $crashes/)"
      failed=1
    fi
  fi
  secs_used=$(($(date +%s) - start))
  done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if [ -n "$runs" ] && [ -n "${FUZZ_FORK:-}" ]; then
    # Fork mode's final statistics are those of the parent, which runs no inputs itself: its
    # last status line ("#N: ... time: Ts") counts the inputs of all workers.
    done_runs=$(sed -n 's/^#\([0-9]*\): .*/\1/p' "$log" | tail -1)
    [ -n "$done_runs" ] && [ "$secs_used" -gt 0 ] && speed=$((done_runs / secs_used))
  fi
  line="$name: ${done_runs:-?} inputs in ${secs_used}s (${speed:-?}/s), corpus $(ls "$work" | wc -l) files, $result"
  echo "$line"
  if [ -z "$runs" ]; then
    rm -rf "$work" "$log"
  else
    echo "$(date -u +%FT%TZ) $line" >>"$build/fuzz-work/summary.txt"
  fi
done
exit $failed
