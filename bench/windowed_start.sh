#!/usr/bin/env bash
# The windowed manager's start-up, memory and idle load: installs the build into a scratch root,
# starts zarn under Xvfb on the simulated controller and reports
#   - start of the program to its "Ready" line (tray icon or small window shown, logic started,
#     splash closed), and the logic's own start-up work within it,
#   - resident memory after the start,
#   - CPU time used while idle over IDLE_S seconds (percent of one core).
# Usage: bench/windowed_start.sh [BUILD_DIR] [IDLE_S]   (defaults: build, 60)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
idle_s=${2:-60}
START_WAIT_S=30
tmp=$(mktemp -d)
trap 'kill -KILL -- -$pgid 2>/dev/null || true; rm -rf "$tmp"' EXIT
chmod 700 "$tmp"
cmake --install "$build" --prefix "$tmp/root" >/dev/null
root=$tmp/root
log=$root/Log/zarn_0.log
export XDG_RUNTIME_DIR=$tmp ZARN_REGISTRY_FILE=$tmp/registry.ini LANG=C
unset QT_QPA_PLATFORM

t0=$(date +%s%N)
(cd "$root" && exec setsid xvfb-run -a "$root/Zarn/zarn") &
pgid=$!
disown
for ((i = 0; i < START_WAIT_S * 100; i++)); do
  grep -q "TFrmMain Ready" "$log" 2>/dev/null && break
  sleep 0.01
done
t1=$(date +%s%N)
grep -q "TFrmMain Ready" "$log" || { echo "zarn did not get ready"; tail "$log"; exit 1; }
pid=$(pgrep -f "^$root/Zarn/zarn" | head -n1)

ms_of() {  # log line time stamp -> milliseconds of the day
  awk '{split($2, t, /[:.]/); print ((t[1] * 60 + t[2]) * 60 + t[3]) * 1000 + t[4]}' <<<"$1"
}
first=$(ms_of "$(head -n1 "$log")")
init_start=$(ms_of "$(grep -m1 "Start Initializing Zarn" "$log")")
init_end=$(ms_of "$(grep -m1 "The dispenser is ready." "$log")")
ready=$(ms_of "$(grep -m1 "TFrmMain Ready" "$log")")
echo "start to Ready (wall clock, incl. process start): $(((t1 - t0) / 1000000)) ms"
echo "first log line to Ready:                         $((ready - first)) ms"
echo "  of which the logic's own start-up work:        $((init_end - init_start)) ms"
echo "  of which the splash's closing pause:           1000 ms"
grep -q "No system tray" "$log" && echo "(no system tray under Xvfb: the small main window was shown)"
echo "resident memory after start: $(awk '/VmRSS/ {print $2, $3}' /proc/$pid/status)"

ticks() { awk '{print $14 + $15}' /proc/$pid/stat; }
hz=$(getconf CLK_TCK)
c0=$(ticks); w0=$(date +%s%N)
sleep "$idle_s"
c1=$(ticks); w1=$(date +%s%N)
awk -v c=$((c1 - c0)) -v hz="$hz" -v w=$((w1 - w0)) \
  'BEGIN { printf "idle CPU over %.0f s: %.3f %% of one core (%d ticks)\n", w / 1e9, 100 * (c / hz) / (w / 1e9), c }'
echo "resident memory after idle: $(awk '/VmRSS/ {print $2, $3}' /proc/$pid/status)"
"$root/bin/zarn-host" --settings "$root/Zarn/zarn.ini" --timeout 10 --quiet --command SHUTDOWN >/dev/null || true
for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && echo "zarn did not end on SHUTDOWN" || echo "zarn ended on SHUTDOWN"
