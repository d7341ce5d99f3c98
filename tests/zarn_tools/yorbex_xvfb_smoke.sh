#!/bin/sh
# Smoke test of the windowed yorbex under a virtual X server: the program starts in a scratch
# installation, shows its main window (a log line says so) and is ended again. The wait for the
# window ends with the log line; its bound (50 s) is for a loaded machine.
# Usage: yorbex_xvfb_smoke.sh BUILT_YORBEX
set -eu
# Without a virtual X server there is nothing to run it on: reported as skipped.
command -v xvfb-run >/dev/null || exit 77
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/Yorbex" "$root/Log" "$root/Config" "$root/run"
# Own lock folder: a manager running in another test must not stop the window with its question.
export XDG_RUNTIME_DIR="$root/run"
cp "$1" "$root/Yorbex/yorbex"
printf '[Ports]\n' >"$root/Config/ports.ini"
xvfb-run -a sh -c '
  "$1/Yorbex/yorbex" & pid=$!
  i=0
  while [ $i -lt 500 ]; do
    if grep -q "Main window shown" "$1"/Log/yorbex_0.log 2>/dev/null; then kill $pid; wait $pid || true; exit 0; fi
    if ! kill -0 $pid 2>/dev/null; then echo "yorbex ended without showing its window"; exit 1; fi
    sleep 0.1; i=$((i + 1))
  done
  kill $pid; echo "no main window within 50 s; the log:"; cat "$1"/Log/yorbex_0.log 2>/dev/null; exit 1
' smoke "$root"
