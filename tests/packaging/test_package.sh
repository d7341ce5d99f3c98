#!/usr/bin/env bash
# Builds the Debian package of this build, checks its files and lintian's verdict, unpacks
# it into a scratch root and answers a host's VERSION command from the unpacked manager.
# Usage: test_package.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
for tool in cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
tmp=$(mktemp -d)
zarn_pid=
cleanup() {
  [ -n "$zarn_pid" ] && kill -9 "$zarn_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

echo "== cpack"
(cd "$build" && cpack -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/pkg/zarn_*.deb 2>/dev/null | head -n1)
[ -f "$deb" ] || fail "no package in $tmp/pkg"
echo "package: $(basename "$deb")"

echo "== file list"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$tmp/files"
required=(
  opt/zarn/Zarn/zarn opt/zarn/Zarn/zarn.ini opt/zarn/Zarn/units.ini opt/zarn/Zarn/templates/demo.qst
  opt/zarn/MUB/libmub.so
  opt/zarn/bin/zarn-host opt/zarn/bin/mubctl opt/zarn/bin/dcbsim
  opt/zarn/Config/Errormessages/EN/shortdescription.ini
  opt/zarn/dispensers/demo.ini opt/zarn/dispensers/demo.levels opt/zarn/dispensers/ConfigCircuits.ini
  opt/zarn/Log/
  etc/zarn/registry.ini lib/systemd/system/zarn.service
  usr/share/applications/zarn.desktop usr/share/zarn/zarn-autostart.desktop
  usr/share/icons/hicolor/scalable/apps/zarn.svg
  usr/share/doc/zarn/copyright usr/share/doc/zarn/changelog.gz
  usr/share/man/man1/zarn.1.gz usr/share/man/man1/zarn-host.1.gz usr/share/man/man1/mubctl.1.gz
  usr/share/man/man1/dcbsim.1.gz usr/share/man/man1/yorbex.1.gz
  usr/bin/zarn usr/bin/zarn-host
)
# The backup tool is part of the package once it is built.
[ -x "$build/bin/yorbex" ] && required+=(opt/zarn/Yorbex/yorbex)
for f in "${required[@]}"; do
  grep -qx "$f" "$tmp/files" || fail "the package lacks $f"
done
# Nothing of the build tree (tests, benchmarks) goes into the package.
if grep -E '(^|/)(test_|bench_)[^/]*$' "$tmp/files"; then fail "test or benchmark programs in the package"; fi

echo "== control: dependencies computed, conffiles"
dpkg-deb -f "$deb" Depends | tee "$tmp/depends"
grep -q 'libc6' "$tmp/depends" || fail "no computed library dependencies"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles >"$tmp/conffiles" || fail "no conffiles"
for f in /opt/zarn/Zarn/zarn.ini /opt/zarn/dispensers/demo.ini /opt/zarn/dispensers/demo.levels \
         /etc/zarn/registry.ini; do
  grep -qx "$f" "$tmp/conffiles" || fail "$f is not a conffile"
done

if command -v lintian >/dev/null; then
  echo "== lintian"
  lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges'
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian reports errors"
else
  echo "lintian is not installed: not checked"
fi

echo "== unpacked installation answers a host"
root="$tmp/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
zroot="$root/opt/zarn"
export ZARN_REGISTRY_FILE="$root/etc/zarn/registry.ini"
(cd "$zroot" && exec ./Zarn/zarn --headless >"$tmp/zarn.out" 2>&1) &
zarn_pid=$!
# The start-up ends with its result file.
for ((i = 0; i < 300; i++)); do
  [ -f "$zroot/Exchange/Results.dat" ] && break
  kill -0 "$zarn_pid" 2>/dev/null || break
  sleep 0.1
done
[ -f "$zroot/Exchange/Results.dat" ] || { cat "$tmp/zarn.out"; fail "zarn from the package did not start"; }
"$zroot/bin/zarn-host" --settings "$zroot/Zarn/zarn.ini" --timeout 30 --command "VERSION ZARN" \
  >"$tmp/version.out" 2>&1 || { cat "$tmp/version.out"; fail "VERSION from the unpacked package"; }
grep -q 'RESULT=0' "$zroot/Exchange/Results.dat" || fail "VERSION result is not 0"
cat "$zroot/Exchange/Results.dat"
"$zroot/bin/zarn-host" --settings "$zroot/Zarn/zarn.ini" --timeout 10 --quiet --command SHUTDOWN >/dev/null
for ((i = 0; i < 150; i++)); do kill -0 "$zarn_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$zarn_pid" 2>/dev/null; then fail "zarn did not end on SHUTDOWN"; fi
wait "$zarn_pid"; zarn_pid=

if command -v systemd-analyze >/dev/null; then
  echo "== systemd unit"
  # The unit names the installed root; point it at the unpacked one to check it whole.
  sed "s|/opt/zarn|$zroot|g" "$root/lib/systemd/system/zarn.service" >"$tmp/zarn.service"
  systemd-analyze verify --man=no "$tmp/zarn.service" || fail "systemd-analyze verify"
fi
echo "package ok"
