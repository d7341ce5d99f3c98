#!/usr/bin/env bash
# The manual pages keep step with the programs: every option a program's --help names is in its
# manual page, and every option the page names is in --help.
# Usage: test_manpages.sh BUILD_DIR MAN_DIR
set -uo pipefail
build=$1
man=$2
status=0
# Option words: --long-name, INI=, -SHOWSERVICEWINDOW.
options() {
  grep -oE -- '(^|[^[:alnum:]-])(--[a-z][a-z-]*|INI=|-[A-Z]{4,})' | sed -E 's/^[^-I]//' | sort -u
}
for prog in zarn zarn-host mubctl dcbsim yorbex; do
  exe="$build/bin/$prog"
  [ -x "$exe" ] || { echo "$prog is not built: not checked"; continue; }
  help=$(timeout 20 "$exe" --help 2>&1) || { echo "FAIL: $prog --help exits $?"; status=1; continue; }
  page=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$man/$prog.1")
  in_help=$(options <<<"$help")
  in_page=$(options <<<"$page")
  missing=$(comm -23 <(echo "$in_help") <(echo "$in_page"))
  extra=$(comm -13 <(echo "$in_help") <(echo "$in_page"))
  if [ -n "$missing" ]; then echo "FAIL: $prog.1 lacks" $missing; status=1; fi
  if [ -n "$extra" ]; then echo "FAIL: $prog.1 names what $prog --help does not:" $extra; status=1; fi
  [ -z "$missing$extra" ] && echo "$prog.1: $(wc -w <<<"$in_help") options, in step"
done
exit $status
