#!/usr/bin/env bash
# The main job on a demo installation root: runs what exists and says what does not yet.
set -uo pipefail
root=$1
cd "$(dirname "$0")/.."
echo "Installation root:"; (cd "$root" && find . -maxdepth 3 | sort | sed 's/^/  /')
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
