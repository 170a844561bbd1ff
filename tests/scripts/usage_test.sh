#!/usr/bin/env bash
# The scripts' command lines: scripts/run, scripts/setup and scripts/test
# print their help for --help and -h, and refuse an option or an argument
# they do not know (the reason in one line on standard error, pointing to
# --help, without the help itself; status 2),
# both before they build or install anything: they run on a tree of their
# own whose build and package tools only note that they were called (as
# does sudo, which the scripts use for whatever needs root, as `id` says
# they do not run as root).
# Usage: usage_test.sh <scripts folder>
set -uo pipefail
scripts=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/repo" "$tree/bin"
cp -r "$scripts" "$tree/repo/scripts"
for tool in cmake ctest ninja apt-get apt-cache dpkg dpkg-query dpkg-source sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 0\n' "$tool" "$tree" >"$tree/bin/$tool"
done
printf '#!/bin/sh\necho 1000\n' >"$tree/bin/id"
chmod +x "$tree"/bin/*
mkdir -p "$tree/apt"
export APT_SOURCES_DIR=$tree/apt

fail=0
# check <script> <expected status> <text standard output starts with>
#       <text standard error holds, or "" for none> <arguments...>
check() {
  local script=$1 status=$2 out_start=$3 err_holds=$4
  shift 4
  rm -f "$tree/called"
  local got_status out err
  out=$(cd "$tree" && PATH="$tree/bin:$PATH" "repo/scripts/$script" "$@" 2>"$tree/err")
  got_status=$?
  err=$(cat "$tree/err")
  local what="scripts/$script $*"
  if [[ $got_status -ne $status ]]; then
    echo "$what: status $got_status, expected $status"
    fail=1
  fi
  if [[ "$out" != "$out_start"* ]]; then
    echo "$what: standard output does not start with \"$out_start\": $out"
    fail=1
  fi
  if [[ -z "$err_holds" && -n "$err" ]]; then
    echo "$what: unexpected standard error: $err"
    fail=1
  elif [[ -n "$err_holds" && ( "$err" != *"$err_holds"* || "$err" != *"(see repo/scripts/$script --help)" ||
                                 "$err" == *$'\n'* ) ]]; then
    echo "$what: standard error is not one line with \"$err_holds\" and a pointer to --help: $err"
    fail=1
  fi
  if [[ -s "$tree/called" ]]; then
    echo "$what: built or installed before answering: $(tr '\n' ';' <"$tree/called")"
    fail=1
  fi
}

for script in run setup test; do
  check $script 0 "usage: scripts/$script" "" --help
  check $script 0 "usage: scripts/$script" "" -h
  check $script 2 "" "scripts/$script: unknown option '--no-such-option'" --no-such-option
  check $script 2 "" "scripts/$script: unexpected argument 'extra'" extra
done
# The firmware takes no arguments: none is passed on to it.
check run 2 "" "unexpected argument 'x' (the firmware takes no arguments)" --window x
check run 2 "" "unknown option '--verbose'" --frames out --verbose
check run 2 "" "option --frames needs a value" --frames
check run 2 "" "option --touch needs a value" --touch ""
check setup 2 "" "option --print-deb-src needs a value" --print-deb-src
check setup 2 "" "unknown option '--yes'" --print-deb-src bookworm --yes
JOBS=0 check test 2 "" "JOBS must be a positive number, not '0'"
JOBS=four check run 2 "" "JOBS must be a positive number, not 'four'"
exit $fail
