#!/usr/bin/env bash
# scripts/install.sh while another package manager holds the package lock:
# stand-ins for dpkg-query and apt-get report one package missing and the
# lock taken for a number of tries; the script must say it waits, wait, and
# install, or give up with apt's message once its wait is over.
set -u
install=$(cd "$(dirname "$0")/../.." && pwd)/scripts/install.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

mkdir -p "$tmp/bin"
cat >"$tmp/bin/dpkg-query" <<'SH'
#!/bin/sh
# Every package is there but xvfb.
for last; do :; done
[ "$last" = xvfb ] && printf 'unknown ok not-installed' || printf 'install ok installed'
SH
cat >"$tmp/bin/apt-get" <<'SH'
#!/bin/sh
# Logs its arguments; "held" holds how many more tries of the command named
# in "what" find the lock taken.
echo "$*" >>"$STUB/log"
if [ "$(cat "$STUB/what")" = error ]; then echo "E: Unable to locate package xvfb" >&2; exit 100; fi
case "$*" in *"$(cat "$STUB/what")"*) ;; *) exit 0 ;; esac
held=$(cat "$STUB/held")
if [ "$held" != 0 ]; then
  [ "$held" = forever ] || echo $((held - 1)) >"$STUB/held"
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
exit 0
SH
printf '#!/bin/sh\necho 0\n' >"$tmp/bin/id"
printf '#!/bin/sh\n' >"$tmp/bin/sleep"
printf '#!/bin/sh\n' >"$tmp/bin/sudo"
chmod +x "$tmp/bin"/*

# case NAME HELD WAIT EXPECT(pass|fail) WAITING(times the waiting line shows: 0|1) CALLS [WHAT]
case_run() {
  local name=$1 held=$2 wait=$3 expect=$4 waiting=$5 calls=$6 what=${7:-update}
  echo "$held" >"$tmp/held"
  echo "$what" >"$tmp/what"
  : >"$tmp/log"
  if STUB=$tmp PATH="$tmp/bin:$PATH" VARNEL_APT_LOCK_WAIT=$wait \
    bash "$install" >"$tmp/out" 2>&1; then got=pass; else got=fail; fi
  # Said once, not again at every try.
  local said
  said=$(grep -c "another package manager holds the package lock; waiting up to $wait s" "$tmp/out")
  local n
  n=$(wc -l <"$tmp/log")
  if [ "$got" != "$expect" ] || [ "$said" != "$waiting" ] || [ "$n" != "$calls" ]; then
    echo "FAIL $name: expected $expect, waiting line $waiting times, $calls calls; got $got, $said, $n"
    cat "$tmp/out" "$tmp/log"
    failed=1
  fi
}

case_run free 0 600 pass 0 2
case_run held_for_the_update 3 600 pass 1 5
case_run held_past_the_wait forever 0 fail 1 2
grep -q "Could not get lock" "$tmp/out" || { echo "FAIL: apt's lock message not shown"; failed=1; }

# A first try asks apt not to wait, so that the script can say it waits;
# the next hands apt what is left of the wait.
case_run held_for_the_install 1 600 pass 1 3 install
grep -q -- "-o DPkg::Lock::Timeout=0 install" "$tmp/log" || { echo "FAIL: first try waits"; failed=1; }
grep -q -- "-o DPkg::Lock::Timeout=[1-9][0-9]* install" "$tmp/log" || { echo "FAIL: retry without apt's timeout"; failed=1; }
# Any other failure fails at once, with apt's message.
case_run another_error 0 600 fail 0 1 error
grep -q "Unable to locate package" "$tmp/out" || { echo "FAIL: apt's message not shown"; failed=1; }

exit $failed
