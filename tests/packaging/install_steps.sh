#!/usr/bin/env bash
# The package installed for real, as a shop's technician meets it (root, on a disposable
# machine where the package is not installed; test_package.sh calls it):
#  1. apt-get installs it; the rights: programs, libraries and their folders root's only, data
#     folders root:zarn setgid, the service user in group dialout;
#  2. an operator account in group zarn can neither replace nor add a program or library, and a
#     link planted where the installation fixes rights gets no rights changed through it;
#  3. a manager of the service user runs; a second one of the operator refuses; both accounts'
#     dispenses reach the dispense log;
#     a backup by the operator is written;
#  4. an upgrade without a terminal to a higher version keeps a changed setting and the levels;
#  5. removal stops a running manager and keeps the data; purge leaves nothing of the package's
#     (removal and purge through dpkg, which runs the same scripts as apt-get, without its
#     package lists).
# The package is purged at the end, also when a step fails; the accounts the test made go too.
# Usage: install_steps.sh DEB
set -uo pipefail
deb=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
ROOT=/opt/zarn
OP=zarn-test-operator
START_WAIT_S=60
RESULT_WAIT_S=120

tmp=$(mktemp -d)
chmod 0755 "$tmp"
pids=()
failures=()
pending=()  # failures that need the programs' side of the rights model
had_group=0; getent group zarn >/dev/null && had_group=1
had_user=0; getent passwd zarn >/dev/null && had_user=1

cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do
    for ((i = 0; i < 100; i++)); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null
  done
  if dpkg-query -W -f='${Status}' zarn 2>/dev/null | grep -qv not-installed; then
    echo "== cleanup: purging the package"
    DEBIAN_FRONTEND=noninteractive dpkg --purge zarn >/dev/null 2>&1 || echo "cleanup: purge failed"
  fi
  getent passwd "$OP" >/dev/null && userdel "$OP" 2>/dev/null
  [ "$had_user" = 0 ] && getent passwd zarn >/dev/null && userdel zarn 2>/dev/null
  [ "$had_group" = 0 ] && getent group zarn >/dev/null && groupdel zarn 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures+=("$*"); }
# A failure that the installation cannot mend alone: the programs must take the station-wide
# instance lock (ROOT/run) and make their log files group-writable.
fail_pending() { echo "FAIL (needs the programs' side: $1): $2"; pending+=("$1: $2"); }
stop() {  # a step the rest builds on failed
  fail "$*"
  finish
}
finish() {
  echo
  if ((${#failures[@]} == 0 && ${#pending[@]} == 0)); then
    echo "installation steps ok"
    exit 0
  fi
  for f in "${failures[@]}"; do echo "failed: $f"; done
  for f in "${pending[@]}"; do echo "failed, needs the programs' side: $f"; done
  exit 1
}
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -q --no-install-recommends "$@" </dev/null; }
as() {  # user, command... (umask and environment given by the caller)
  local user=$1; shift
  setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups -- "$@"
}
stat_of() { stat -c '%U:%G %a' "$1"; }
# A process of this script that runs (an ended one stays a zombie until it is waited for).
alive() { kill -0 "$1" 2>/dev/null && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }

t0=$SECONDS
step() { echo "== [$((SECONDS - t0)) s] $*"; }
step "install with apt-get"
apt_get install "$deb" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; stop "apt-get install"; }
version=$(dpkg-query -W -f='${Version}' zarn)
echo "installed zarn $version"

step "rights"
[ "$(stat_of "$ROOT")" = "root:root 755" ] || fail "the root is $(stat_of "$ROOT")"
# Everything the package installed below the root: root's, written by root only.
while read -r f; do
  [ -L "$f" ] && continue
  s=$(stat -c '%U %a' "$f")
  [ "${s%% *}" = root ] || fail "$f belongs to ${s%% *}"
  (( (8#${s#* } & 8#022) == 0 )) || fail "$f is writable by group or others (${s#* })"
done < <(dpkg -L zarn | grep "^$ROOT/")
for d in settings dispensers Log Exchange backup Zarn/labels Zarn/sessions Zarn/templates Zarn/reports \
         Yorbex/Reports run; do
  want="root:zarn 2775"; [ "$d" = run ] && want="root:zarn 3775"
  [ -d "$ROOT/$d" ] && [ ! -L "$ROOT/$d" ] || { fail "$ROOT/$d is no folder"; continue; }
  [ "$(stat_of "$ROOT/$d")" = "$want" ] || fail "$ROOT/$d is $(stat_of "$ROOT/$d"), not $want"
done
for f in settings/zarn.ini settings/yorbex.ini dispensers/demo.ini dispensers/demo.levels \
         dispensers/ConfigCircuits.ini Zarn/labels/can-label.glabels Zarn/templates/demo.qst; do
  [ -f "$ROOT/$f" ] || fail "$ROOT/$f was not put in place"
done
id -nG zarn | tr ' ' '\n' | grep -qx dialout || fail "the service user is not in group dialout"
if ! getent passwd "$OP" >/dev/null; then
  useradd --no-create-home --home-dir "$tmp/operator" --shell /bin/sh --groups zarn "$OP" ||
    stop "no operator account"
fi
mkdir -p "$tmp/operator"
chown "$OP:" "$tmp/operator"

step "the operator can neither replace nor add a program or library"
dpkg -L zarn >"$tmp/package.list"
as "$OP" bash -c '
  while read -r f; do
    if [ -d "$f" ] && [ ! -L "$f" ]; then
      if touch "$f/.planted" 2>/dev/null; then echo "can add files to $f"; rm -f "$f/.planted"; fi
    elif [ -f "$f" ] && [ ! -L "$f" ]; then
      if [ -w "$f" ]; then echo "can write $f"; fi
      if mv "$f" "$f.old" 2>/dev/null; then echo "can move $f"; mv "$f.old" "$f"; fi
    fi
  done <"$1"
  for f in /opt/zarn/Zarn/libmub.so /opt/zarn/MUB/libmub.so.1 /opt/zarn/Zarn/Dispensers /opt/zarn/Zarn.new; do
    if mkdir "$f" 2>/dev/null; then echo "can make $f"; rmdir "$f"; fi
  done
  if mv /opt/zarn/Zarn /opt/zarn/Zarn.old 2>/dev/null; then echo "can move the program folder"; fi
' _ "$tmp/package.list" >"$tmp/operator-writes" 2>&1
if [ -s "$tmp/operator-writes" ]; then
  cat "$tmp/operator-writes"
  fail "the operator can change programs or their folders"
fi

step "planted links: no rights change through them when the installation configures again"
# The operator plants links where he can (in data folders); where the installation fixes
# rights he cannot (their parents are root's), so the test plants those as root, as an earlier
# version's group-writable root let a member do.
as "$OP" ln -s /etc "$ROOT/Log/planted" || fail "the operator cannot make a file in Log"
if as "$OP" ln -s /etc "$ROOT/Exchange.planted" 2>/dev/null; then fail "the operator can plant links in the root"; fi
mkdir -m 0700 "$tmp/canary"
canary_before=$(stat_of "$tmp/canary"); etc_before=$(stat_of /etc)
rm -rf "$ROOT/Exchange" "$ROOT/Zarn/labels.keep"
ln -s "$tmp/canary" "$ROOT/Exchange"
mv "$ROOT/Zarn/labels" "$ROOT/Zarn/labels.keep"
ln -s /etc "$ROOT/Zarn/labels"
if command -v dpkg-reconfigure >/dev/null; then
  dpkg-reconfigure -fnoninteractive zarn >"$tmp/reconfigure.log" 2>&1 || { cat "$tmp/reconfigure.log"; fail "dpkg-reconfigure"; }
else
  apt_get install --reinstall "$deb" >"$tmp/reconfigure.log" 2>&1 || { cat "$tmp/reconfigure.log"; fail "reinstall"; }
fi
[ "$(stat_of "$tmp/canary")" = "$canary_before" ] || fail "the target of a planted link got $(stat_of "$tmp/canary")"
[ "$(stat_of /etc)" = "$etc_before" ] || fail "/etc got $(stat_of /etc) through a planted link"
[ -d "$ROOT/Exchange" ] && [ ! -L "$ROOT/Exchange" ] && [ "$(stat_of "$ROOT/Exchange")" = "root:zarn 2775" ] ||
  fail "the planted link at Exchange was not replaced by the folder"
[ -d "$ROOT/Zarn/labels" ] && [ ! -L "$ROOT/Zarn/labels" ] || fail "the planted link at Zarn/labels stayed"
[ -f "$ROOT/Zarn/labels/can-label.glabels" ] || fail "the label layout was not put back"
rm -rf "$ROOT/Zarn/labels.keep" "$ROOT/Log/planted"

step "managers of two accounts"
recipe="$tmp/recipe.txt"
cat >"$recipe" <<'EOF'
@RUN
@UNT 1 1
@LQT 1
@PRD "Acryl Satin"
@BAS "Base P"
@CLR "Package test"
@CAN "Tin 1 L" 1000
@CNT KX 0.5
@LOG package test
@END
EOF
chmod 0644 "$recipe"
dispense_lines() { [ -f "$ROOT/Log/DispenseLog.txt" ] && wc -l <"$ROOT/Log/DispenseLog.txt" || echo 0; }
# start_manager USER HOME UMASK: a headless manager of USER in the background (its pid in
# manager_pid), with a private runtime folder as a login session or the service has.
start_manager() {
  local user=$1 home=$2 mask=$3
  local run="$tmp/run-$user"
  mkdir -p "$run"; chown "$user:" "$run"; chmod 0700 "$run"
  rm -f "$ROOT/Exchange/Results.dat"
  (cd "$home" && umask "$mask" && exec setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups -- \
     env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$run" ZARN_REGISTRY_FILE=/etc/zarn/registry.ini \
     "$ROOT/Zarn/zarn" --headless) >"$tmp/zarn-$user.out" 2>&1 &
  manager_pid=$!
  pids+=("$manager_pid")
  for ((i = 0; i < START_WAIT_S * 10; i++)); do
    [ -f "$ROOT/Exchange/Results.dat" ] && return 0
    alive "$manager_pid" || break
    sleep 0.1
  done
  cat "$tmp/zarn-$user.out"; tail -n 20 "$ROOT/Log/zarn_0.log" 2>/dev/null
  return 1
}
host() {  # as the operator, the host program's side; arguments of zarn-host
  (umask 0002 && as "$OP" env -i PATH=/usr/bin:/bin "$ROOT/bin/zarn-host" --settings "$ROOT/Zarn/zarn.ini" \
     --answer cancel --quiet "$@")
}
stop_manager() {
  host --timeout 20 --command SHUTDOWN >/dev/null 2>&1
  for ((i = 0; i < 300; i++)); do
    if ! alive "$manager_pid"; then wait "$manager_pid" 2>/dev/null; return 0; fi
    sleep 0.1
  done
  kill -TERM "$manager_pid" 2>/dev/null
  return 1
}
dispense() {  # account name: one recipe, and its line in the dispense log
  local before after t0=$SECONDS
  before=$(dispense_lines)
  host --timeout "$RESULT_WAIT_S" --file "$recipe" >"$tmp/host.out" 2>&1 ||
    { cat "$tmp/host.out"; cat "$ROOT/Exchange/Results.dat" 2>/dev/null; fail "the recipe of $1's manager"; return; }
  after=$(dispense_lines)
  echo "dispense of $1's manager: $((SECONDS - t0)) s, dispense log $before -> $after lines"
  ((after > before)) || fail_pending "log files group-writable" "$1's dispense is not in the dispense log"
}

start_manager zarn /var/lib/zarn 0002 || stop "the service user's manager did not start"
service_pid=$manager_pid
echo "the service user's manager runs (pid $service_pid)"
# The operator's session umask: the default ACL of the data folders gives group write; without
# ACLs the documented umask 002.
op_mask=0022; command -v setfacl >/dev/null || op_mask=0002

echo "-- a second manager of another account"
run="$tmp/run-$OP"; mkdir -p "$run"; chown "$OP:" "$run"; chmod 0700 "$run"
(cd "$tmp/operator" && umask "$op_mask" && exec timeout -s TERM 15 setpriv --reuid="$OP" --regid="$(id -g "$OP")" \
   --init-groups -- env -i PATH=/usr/bin:/bin HOME="$tmp/operator" XDG_RUNTIME_DIR="$run" \
   ZARN_REGISTRY_FILE=/etc/zarn/registry.ini "$ROOT/Zarn/zarn" --headless) >"$tmp/second.out" 2>&1
rc=$?
cat "$tmp/second.out"
if [ $rc -eq 124 ]; then
  fail_pending "station-wide instance lock" "a second manager of another account started beside the service's"
elif [ $rc -ne 1 ] || ! grep -q 'already running' "$tmp/second.out"; then
  fail_pending "station-wide instance lock" "the second manager ended with $rc without \"already running\""
else
  echo "the second manager refused"
fi
alive "$service_pid" || stop "the service user's manager ended"

dispense "the service user"
stop_manager || fail "the service user's manager did not end on SHUTDOWN"

start_manager "$OP" "$tmp/operator" "$op_mask" || stop "the operator's manager did not start"
op_pid=$manager_pid
dispense "the operator"
ls -l "$ROOT/Log" | sed 's/^/  /'

stop_manager || fail "the operator's manager did not end on SHUTDOWN"

step "a backup by the operator"
if [ -x "$ROOT/Yorbex/yorbex" ]; then
  (cd "$tmp/operator" && umask "$op_mask" && as "$OP" env -i PATH=/usr/bin:/bin HOME="$tmp/operator" \
     XDG_RUNTIME_DIR="$tmp/run-$OP" QT_QPA_PLATFORM=offscreen "$ROOT/Yorbex/yorbex" --batch --description "package test" --company ACME \
     --contact Joe --email joe@example.com) >"$tmp/yorbex.out" 2>&1 </dev/null
  rc=$?
  archive=$(tail -n 1 "$tmp/yorbex.out")
  if [ $rc -ne 0 ] || [ ! -f "$archive" ] || [ "${archive#"$ROOT"/backup/}" = "$archive" ]; then
    cat "$tmp/yorbex.out"; fail "the operator's backup (exit $rc)"
  fi
  ls "$ROOT"/Yorbex/Reports/report_*.txt >/dev/null 2>&1 || fail "the operator's backup wrote no report"
fi

step "upgrade without a terminal to a higher version"
# A setting changed through the link, as the operator (the settings folder is the group's).
as "$OP" sed --follow-symlinks -i 's/^CleanTime=.*/CleanTime=17/' "$ROOT/Zarn/zarn.ini" ||
  fail "the operator cannot change a setting"
grep -qx 'CleanTime=17' "$ROOT/settings/zarn.ini" || fail "the setting did not change"
[ -L "$ROOT/Zarn/zarn.ini" ] || fail "changing the settings replaced the link"
cmp -s "$ROOT/dispensers/demo.levels" /usr/share/zarn/defaults/dispensers/demo.levels &&
  fail "the dispenses did not change the levels"
levels_before=$(md5sum <"$ROOT/dispensers/demo.levels")
# Enabled as a shop does it (systemctl works without a running systemd too).
wants=/etc/systemd/system/multi-user.target.wants/zarn.service
if command -v systemctl >/dev/null; then
  systemctl enable zarn.service >"$tmp/enable.log" 2>&1 || cat "$tmp/enable.log"
else
  mkdir -p "${wants%/*}" && ln -s /lib/systemd/system/zarn.service "$wants"
fi
[ -L "$wants" ] || fail "the service could not be enabled"
higher="$version+1"
dpkg-deb -R "$deb" "$tmp/repack" || stop "dpkg-deb -R"
sed -i "s/^Version: .*/Version: $higher/" "$tmp/repack/DEBIAN/control"
dpkg-deb --root-owner-group -Zgzip -z1 -b "$tmp/repack" "$tmp/zarn_higher.deb" >/dev/null || stop "dpkg-deb -b"
rm -rf "$tmp/repack"
apt_get install "$tmp/zarn_higher.deb" >"$tmp/upgrade.log" 2>&1 || { cat "$tmp/upgrade.log"; fail "the upgrade failed"; }
[ "$(dpkg-query -W -f='${Status} ${Version}' zarn)" = "install ok installed $higher" ] ||
  fail "after the upgrade: $(dpkg-query -W -f='${Status} ${Version}' zarn)"
grep -qx 'CleanTime=17' "$ROOT/settings/zarn.ini" || fail "the upgrade lost the changed setting"
[ "$(md5sum <"$ROOT/dispensers/demo.levels")" = "$levels_before" ] || fail "the upgrade changed the levels"
[ -L "$wants" ] || fail "the upgrade lost the service's enable link"

step "removal stops the manager and keeps the data"
start_manager "$OP" "$tmp/operator" "$op_mask" || fail "the operator's manager did not start after the upgrade"
op_pid=$manager_pid
t_remove=$SECONDS
DEBIAN_FRONTEND=noninteractive dpkg --remove zarn >"$tmp/remove.log" 2>&1 || { cat "$tmp/remove.log"; fail "dpkg --remove"; }
echo "dpkg --remove: $((SECONDS - t_remove)) s"
if alive "$op_pid"; then fail "the manager still runs after the removal"; else wait "$op_pid" 2>/dev/null; fi
grep -qx 'CleanTime=17' "$ROOT/settings/zarn.ini" 2>/dev/null || fail "the removal lost the settings"
[ -f "$ROOT/dispensers/demo.levels" ] || fail "the removal lost the levels"

step "purge leaves nothing"
touch "$ROOT/qiv-demo.par"  # as the service of an earlier version left it
DEBIAN_FRONTEND=noninteractive dpkg --purge zarn >"$tmp/purge.log" 2>&1 || { cat "$tmp/purge.log"; fail "dpkg --purge"; }
for p in "$ROOT" /var/lib/zarn /etc/zarn /usr/share/zarn "$wants" /lib/systemd/system/zarn.service \
         /usr/bin/zarn /var/lib/systemd/deb-systemd-helper-enabled/zarn.service.dsh-also; do
  if [ -e "$p" ] || [ -L "$p" ]; then
    fail "$p is left after the purge"; find "$p" -maxdepth 2 2>/dev/null | head -n 20
  fi
done
finish
