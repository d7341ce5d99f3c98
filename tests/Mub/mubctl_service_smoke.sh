#!/bin/sh
# Smoke test: mubctl opens the device library's service window on a real X server (Xvfb) for
# the in-library simulated controller. Passes when the window appears; mubctl is then ended.
# usage: mubctl_service_smoke.sh BUILD_DIR  (run under xvfb-run)
set -u
build=$1
root=$(mktemp -d /tmp/zarn-smoke-XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/dispensers" "$root/Config"
printf '[MUB]\r\nComport=0\r\n' > "$root/dispensers/smoke.ini"
"$build/bin/mubctl" --root "$root" --lib "$build/lib/libmub.so" --config smoke.ini --service 4 \
  > "$root/out.txt" 2>&1 &
pid=$!
found=1
# Up to 50 s for the window (the simulated controller starts up first; a loaded machine is slow).
for _ in $(seq 1 250); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"smoke Service Window"'; then found=0; break; fi
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.2
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
if [ $found -ne 0 ]; then
  echo "no service window appeared"; cat "$root/out.txt"; cat "$root"/Log/MubMain_0.log 2>/dev/null | tail -5
fi
exit $found
