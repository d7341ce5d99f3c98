#!/usr/bin/env bash
# Builds the Debian package of this build, checks its files and lintian's verdict, unpacks
# it into a scratch root and answers a host's VERSION command from the unpacked manager.
# Run as root on a machine where the package is not installed, it then installs the package
# for real (tests/packaging/install_steps.sh): rights, managers of two accounts, an upgrade
# without a terminal, removal and purge. ZARN_PACKAGE_INSTALL=0 leaves that out.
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
dpkg-deb -c "$deb" >"$tmp/listing"
awk '{print $6}' "$tmp/listing" | sed 's|^\./||' >"$tmp/files"
required=(
  opt/zarn/Zarn/zarn opt/zarn/Zarn/zarn.ini opt/zarn/Zarn/units.ini
  opt/zarn/MUB/libmub.so
  opt/zarn/bin/zarn-host opt/zarn/bin/mubctl opt/zarn/bin/dcbsim
  opt/zarn/Config/Errormessages/EN/shortdescription.ini
  usr/share/zarn/defaults/zarn.ini usr/share/zarn/defaults/dispensers/demo.ini
  usr/share/zarn/defaults/dispensers/demo.levels usr/share/zarn/defaults/dispensers/ConfigCircuits.ini
  usr/share/zarn/defaults/labels/can-label.glabels usr/share/zarn/defaults/templates/demo.qst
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

# The files the programs rewrite are no package files (they are put in place once); the
# settings files in the program folders are links into the settings folder.
for f in opt/zarn/dispensers/demo.levels opt/zarn/dispensers/demo.ini opt/zarn/settings/zarn.ini \
         opt/zarn/Zarn/labels/recipe.csv; do
  if grep -qx "$f" "$tmp/files"; then fail "the package ships $f, which the programs rewrite"; fi
done
grep -q ' \./opt/zarn/Zarn/zarn\.ini -> \.\./settings/zarn\.ini$' "$tmp/listing" ||
  fail "Zarn/zarn.ini is not a link to ../settings/zarn.ini"
# Nothing in the package is writable by group or others; the data folders are not in it.
if awk '$1 !~ /^l/ && (substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w")' "$tmp/listing" | grep .; then
  fail "group- or world-writable entries in the package"
fi

echo "== control: dependencies computed, conffiles, maintainer scripts"
dpkg-deb -f "$deb" Depends | tee "$tmp/depends"
grep -q 'libc6' "$tmp/depends" || fail "no computed library dependencies"
dpkg-deb -f "$deb" Recommends | tee "$tmp/recommends"
for p in glabels cups-client; do grep -qw "$p" "$tmp/recommends" || fail "$p is not recommended"; done
mkdir -p "$tmp/control"
dpkg-deb -e "$deb" "$tmp/control" || fail "dpkg-deb -e"
# Only files the shop edits and no program rewrites are conffiles.
sort "$tmp/control/conffiles" | tr '\n' ' ' | tee "$tmp/conffiles.line"; echo
[ "$(cat "$tmp/conffiles.line")" = "/etc/zarn/registry.ini /opt/zarn/Zarn/units.ini " ] ||
  fail "unexpected conffiles"
for script in preinst postinst prerm postrm; do
  [ -x "$tmp/control/$script" ] || fail "no $script"
  sh -n "$tmp/control/$script" || fail "$script: syntax"
done
grep -q 'deb-systemd-invoke stop zarn.service' "$tmp/control/prerm" || fail "prerm does not stop the service"
grep -q 'deb-systemd-helper purge zarn.service' "$tmp/control/postrm" || fail "postrm does not purge the unit's links"

# A package build (./build.sh package) carries Debian's hardening; a test build is not checked.
if grep -q '^CMAKE_EXE_LINKER_FLAGS:.*-z,now' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "== hardening"
  mkdir -p "$tmp/hard"
  dpkg-deb -x "$deb" "$tmp/hard"
  for elf in opt/zarn/Zarn/zarn opt/zarn/MUB/libmub.so opt/zarn/bin/zarn-host opt/zarn/bin/mubctl \
             opt/zarn/bin/dcbsim opt/zarn/Yorbex/yorbex; do
    f="$tmp/hard/$elf"
    [ -f "$f" ] || continue
    # Read whole before matching (grep -q ending early would break the pipe).
    header=$(readelf -h "$f"); segments=$(readelf -lW "$f"); dynamic=$(readelf -dW "$f")
    symbols=$(readelf -sW --dyn-syms "$f")
    grep -q 'Type:.*DYN' <<<"$header" || fail "$elf is not position independent"
    grep -q GNU_RELRO <<<"$segments" || fail "$elf has no relro"
    grep -qE 'BIND_NOW|FLAGS.*NOW' <<<"$dynamic" || fail "$elf is not bound now"
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$elf has no stack protector"
    if grep -qE ' (test_|benchmark::)' <<<"$symbols"; then fail "$elf holds test code"; fi
  done
  symbols=$(readelf -sW --dyn-syms "$tmp/hard/opt/zarn/Zarn/zarn")
  grep -qE '__[a-z]+_chk@' <<<"$symbols" || fail "zarn has no fortified calls"
  grep -q '^ZARN_TESTS:BOOL=OFF' "$build/CMakeCache.txt" || fail "the package build compiles the tests"
  grep -q '^ZARN_BENCH:BOOL=OFF' "$build/CMakeCache.txt" || fail "the package build compiles the benchmarks"
  echo "hardening ok"
fi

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
# What the installation puts in place: the data folders and the defaults.
mkdir -p "$zroot"/{settings,dispensers,Log,Exchange,backup,Zarn/labels}
mkdir -m 0700 "$zroot/run"
cp "$root/usr/share/zarn/defaults/zarn.ini" "$zroot/settings/"
cp "$root/usr/share/zarn/defaults/dispensers/"* "$zroot/dispensers/"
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

if [ "${ZARN_PACKAGE_INSTALL:-1}" = 0 ]; then
  echo "SKIP installation: ZARN_PACKAGE_INSTALL=0"
elif [ "$(id -u)" -ne 0 ]; then
  echo "SKIP installation: not root (the installation steps run as root on a disposable machine)"
elif dpkg-query -W -f='${Status}' zarn 2>/dev/null | grep -qv 'not-installed' || [ -e /opt/zarn ]; then
  echo "SKIP installation: zarn is installed on this machine or /opt/zarn exists"
else
  bash "$(dirname "$0")/install_steps.sh" "$deb" || exit 1
fi
