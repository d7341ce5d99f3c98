#!/usr/bin/env bash
# Demo of the dispensing manager on an installation root: starts zarn headless against the
# simulated controller (port 0 of the demo dispenser file), sends host commands with zarn-host,
# prints their result files and stops zarn with the host's SHUTDOWN command (SIGTERM, then
# SIGKILL, as fall-backs). Every wait is bounded.
set -uo pipefail
root=$(cd "${1:?usage: demo-manager.sh ROOT}" && pwd)
zarn="$root/Zarn/zarn"
host="$root/bin/zarn-host"
settings="$root/Zarn/zarn.ini"
exchange="$root/Exchange"
START_WAIT_S=60
END_WAIT_S=15

echo
echo "== starting zarn --headless on $root (simulated controller)"
rm -f "$exchange/Results.dat" "$exchange/Command.dat"
# From the root folder: the simulated controller keeps its parameter file in the current folder.
(cd "$root" && exec "$zarn" --headless) &
zarn_pid=$!

# The start-up (library load, controller registration, reset) ends with a result file.
for ((i = 0; i < START_WAIT_S * 10; i++)); do
  [ -f "$exchange/Results.dat" ] && break
  kill -0 "$zarn_pid" 2>/dev/null || break
  sleep 0.1
done
if ! kill -0 "$zarn_pid" 2>/dev/null; then
  echo "zarn ended during start-up; its log:"; tail -n 20 "$root/Log/zarn_0.log" 2>/dev/null
  exit 1
fi
echo "zarn is running (pid $zarn_pid); start-up result:"
sed 's/^/  /' "$exchange/Results.dat" 2>/dev/null | head -n 3

status=0
send() {  # title, zarn-host arguments...
  local title=$1; shift
  echo
  echo "== $title: zarn-host $*"
  "$host" --settings "$settings" --timeout 90 --answer cancel "$@"
  local rc=$?
  echo "(zarn-host exit status $rc)"
  [ $rc -eq 0 ] || status=1
}
send "version of the manager" --command "VERSION ZARN"
send "version of the device library" --command "VERSION MUB"
send "version of the controller" --command "VERSION DCB"
send "machine information: canister count" --command "MACHINE_INFO CANISTERCOUNT"
send "reset" --command "RESET"
# A recipe of three colorants into one can (about half a minute on the simulated controller;
# the operator's questions are answered by the headless manager itself: silent mode is off).
recipe="$(dirname "$0")/../examples/commands/native/recipe_volume.txt"
[ -f "$recipe" ] && send "recipe" --file "$recipe"

echo
echo "== stopping zarn with the host's SHUTDOWN command"
"$host" --settings "$settings" --timeout 10 --quiet --command "SHUTDOWN" >/dev/null
for ((i = 0; i < END_WAIT_S * 10; i++)); do
  kill -0 "$zarn_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$zarn_pid" 2>/dev/null; then
  echo "zarn still running: SIGTERM"
  kill -TERM "$zarn_pid"
  for ((i = 0; i < 50; i++)); do kill -0 "$zarn_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$zarn_pid" 2>/dev/null && { echo "zarn did not end: SIGKILL"; kill -KILL "$zarn_pid"; status=1; }
fi
wait "$zarn_pid" 2>/dev/null
echo "zarn ended (exit status $?); its log is $root/Log/zarn_0.log"
exit $status
