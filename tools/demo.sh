#!/usr/bin/env bash
# The main job on a demo installation root: on a display (DISPLAY or WAYLAND_DISPLAY set) the
# windowed manager with its tray icon, otherwise the headless demo with zarn-host commands.
set -uo pipefail
root=$1
cd "$(dirname "$0")/.."
echo "Installation root:"; (cd "$root" && find . -maxdepth 3 | sort | sed 's/^/  /')
if [ -x "$root/Zarn/zarn" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  root=$(cd "$root" && pwd)
  echo
  echo "== the windowed manager on the simulated controller (tray icon, or a small window bottom left)"
  echo "   Send host commands from another terminal, for example:"
  echo "     $root/bin/zarn-host --settings $root/Zarn/zarn.ini --command \"VERSION ZARN\""
  echo "   \"Close\" in its menu, the host's SHUTDOWN command or Ctrl+C ends it."
  # From the root folder: the simulated controller keeps its parameter file in the current folder.
  cd "$root" && exec "$root/Zarn/zarn"
fi
if [ -x "$root/Zarn/zarn" ] && [ -x "$root/bin/zarn-host" ]; then
  exec tools/demo-manager.sh "$root"
fi
echo
echo "The dispensing manager (zarn) and zarn-host are not built yet: there is no manager to run."
if [ -x "$root/bin/dcbsim" ]; then echo "dcbsim (simulated controller on a pseudo-terminal) is available in $root/bin."; fi
if [ -x "$root/bin/mubctl" ]; then
  echo "== mubctl against the simulated controller:"
  printf '3\n' | "$root/bin/mubctl" --root "$root" || true
fi
