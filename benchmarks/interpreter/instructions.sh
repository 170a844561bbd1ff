#!/usr/bin/env bash
# Instruction counts of the interpreter benchmarks under cachegrind, which
# do not depend on the machine's load as the times of compare.sh do:
#  - the whole run of each benchmark (start-up included, the same in all);
#  - the instructions per call of the recursive Fibonacci: fib(n) less
#    fib(1), over the calls between them, at several sizes and with the
#    recursion started at every offset against the Java stack's blocks
#    (PADS extra frames below it, default 0 to 17: more than a block
#    holds), in the main thread and in a second one; beside them
#    the same figure of LuaJIT's interpreter (luajit -joff) and Lua 5.4 on
#    the same script as compare.sh, when they are installed, and the
#    largest per-call figure over the offsets against the smallest.
# A benchmark, not a test.
#
#   benchmarks/interpreter/instructions.sh [BUILD_DIR]     (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}/benchmarks/interpreter"
pads="${PADS:-$(seq -s ' ' 0 17)}"
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

# counted COMMAND...: the instructions of one run of a command.
counted() {
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*I *refs: *//p' | tr -d ,
}

# instructions FIRMWARE ARGS...: the instructions of one run.
instructions() { BENCH_ARGS="${*:2}" counted "$build/bench_$1"; }

# calls_between WHOLE BASE N: instructions per call of fib(N) from the
# counts of a run of fib(N) and one of fib(1).
calls_between() {
  awk -v w="$1" -v b="$2" -v n="$3" 'BEGIN {
    a = 0; c = 1; for (i = 0; i < n; ++i) { t = a + c; a = c; c = t }   # c = fib(n + 1)
    printf "%.1f", (w - b) / (2 * c - 2) }'
}

# per_call FIRMWARE N PAD: instructions per call of fib(N) started PAD frames deep.
per_call() { calls_between "$(instructions "$1" "$2" "$3")" "$(instructions "$1" 1 "$3")" "$2"; }

# peer_per_call INTERPRETER... -- N: the same for a Lua interpreter on fib.lua.
peer_per_call() {
  local n="${*: -1}" cmd=("${@:1:$#-1}")
  calls_between "$(counted "${cmd[@]}" "$here/lua/fib.lua" "$n" 0)" "$(counted "${cmd[@]}" "$here/lua/fib.lua" 1 0)" "$n"
}

printf "%-16s %14s\n" benchmark instructions
for b in fib sieve loops virtual_calls virtual_mixed interface_calls java_calls long_ref_calls thread_calls allocation alloc_calls; do
  printf "%-16s %14s\n" "$b" "$(instructions "$b")"
done

peers=()
command -v luajit >/dev/null && peers+=("luajit -joff")
command -v lua5.4 >/dev/null && peers+=("lua5.4")
echo
printf "%-22s %12s" "fib per call" "instructions"
for p in "${peers[@]}"; do printf " %12s" "$p"; done
echo
for n in 30 32 34; do
  printf "%-22s %12s" "fib($n)" "$(per_call fib "$n" 0)"
  # shellcheck disable=SC2086 # "luajit -joff" is a command and its option
  for p in "${peers[@]}"; do printf " %12s" "$(peer_per_call $p "$n")"; done
  echo
done
printf "%-22s %12s\n" "fib(30), second thread" "$(per_call thread_calls 30 0)"

echo
echo "fib(30) per call, started PAD frames deeper"
least="" most=""
for pad in $pads; do
  c="$(per_call fib 30 "$pad")"
  printf "  pad %-3s %s\n" "$pad" "$c"
  least="$(awk -v a="$least" -v c="$c" 'BEGIN { print (a == "" || c < a) ? c : a }')"
  most="$(awk -v a="$most" -v c="$c" 'BEGIN { print (a == "" || c > a) ? c : a }')"
done
awk -v l="$least" -v m="$most" 'BEGIN { printf "  largest / smallest   %.3f\n", m / l }'
