#!/usr/bin/env bash
# run_on_network.sh as a person runs it: with a stand-in firmware that
# reaches the TCP echo, leaves a connection to it open (socat has forked a
# process for it) with a client of its own still running, records every
# process of its namespace and ends with status 7. The script must print
# what the stand-in printed, end with its status, and leave none of those
# processes behind. Its options are checked first. Skipped (77) where
# namespaces or the peers' tools are missing.
#   run_on_network_test.sh <run_on_network.sh>
set -u
script=$1
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

"$script" --help | grep -q '^Usage: ' || fail "--help prints no usage"
# refused <what> <standard error> ARGUMENT...: status 2, and the one line
# given on standard error, without the usage.
refused() {
  local what=$1 expected=$2 err
  shift 2
  err=$("$script" "$@" 2>&1 >/dev/null)
  [ $? -eq 2 ] || fail "$what is not refused with status 2"
  [ "$err" = "$expected" ] || fail "$what: standard error is not \"$expected\": $err"
}
refused "an unknown option" "run_on_network.sh: unknown option '--frobnicate' (see --help)" --frobnicate /bin/true
refused "a missing firmware argument" "run_on_network.sh: no FIRMWARE given (see --help)"
refused "an argument after the firmware" \
  "run_on_network.sh: unexpected argument 'x' (the firmware takes no arguments) (see --help)" /bin/true x
"$script" /nonexistent/firmware 2>/dev/null
[ $? -eq 2 ] || fail "a firmware that does not exist is not refused with status 2"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/stand-in" <<'STAND_IN'
#!/usr/bin/env bash
pids=$STAND_IN_PIDS
echo "tap: $TARVELO_TAP"
for _ in $(seq 50); do
  reply=$(printf hello | socat -t1 - TCP:192.0.2.1:7001,connect-timeout=1 2>/dev/null) && [ -n "$reply" ] && break
  sleep 0.1
done
echo "echo: $reply"
# A connection left open: the echo's socat forks a process for it, there
# once the echo answers.
(printf x; sleep 60) | socat - TCP:192.0.2.1:7001 >"$pids.echo" &
for _ in $(seq 50); do
  [ -s "$pids.echo" ] && break
  sleep 0.1
done
ns=$(readlink /proc/self/ns/net)
find /proc -mindepth 3 -maxdepth 3 -path '/proc/[0-9]*/ns/net' -printf '%l %h\n' 2>/dev/null |
  awk -v ns="$ns" -v me=$$ '$1 == ns { split($2, d, "/"); if (d[3] != me) print d[3] }' >"$pids"
exit 7
STAND_IN
chmod +x "$work/stand-in"
STAND_IN_PIDS=$work/pids "$script" "$work/stand-in" >"$work/out" 2>"$work/err"
status=$?
if [ "$status" -eq 77 ]; then cat "$work/out"; exit 77; fi
[ "$status" -eq 7 ] || fail "exit status $status, not the firmware's 7: $(cat "$work/out" "$work/err")"
grep -qx "tap: tap0" "$work/out" || fail "the firmware was not given tap0: $(cat "$work/out")"
grep -qx "echo: hello" "$work/out" || fail "the firmware did not reach the TCP echo: $(cat "$work/out")"
recorded=$(wc -l <"$work/pids" 2>/dev/null || echo 0)
[ "$recorded" -ge 8 ] || fail "only $recorded processes recorded in the namespace"
left=()
for _ in $(seq 30); do
  left=()
  for p in $(cat "$work/pids" 2>/dev/null); do kill -0 "$p" 2>/dev/null && left+=("$p"); done
  [ "${#left[@]}" -eq 0 ] && break
  sleep 0.1
done
if [ "${#left[@]}" -gt 0 ]; then
  fail "processes left behind: $(ps -o pid=,args= -p "$(IFS=,; echo "${left[*]}")")"
  kill "${left[@]}" 2>/dev/null
fi
[ "$failures" -eq 0 ] && echo "ok"
exit $((failures > 0))
