#!/usr/bin/env bash
# Runs a firmware on the network the network programs are tested on
# (program_network.sh), for a person at a terminal: its console is this
# script's output and its exit status this script's. When the firmware ends
# (by itself, or stopped with Ctrl-C), everything the script started is
# stopped, peers' connection processes included, and the namespace goes
# with them.
usage() {
  cat <<'EOF'
Usage: tests/port/net/run_on_network.sh [--help] FIRMWARE

Runs FIRMWARE (a firmware executable, which takes no arguments) on a
network of its own, as root: a
network namespace where its Ethernet port is the TAP interface tap0
(TARVELO_TAP=tap0), 192.0.2.1 on this side, with
  dnsmasq   leasing the firmware 192.0.2.50 by DHCP and answering DNS
            (peer.test is 192.0.2.1)
  socat     a TCP echo on 192.0.2.1:7001, a UDP echo on 192.0.2.1:7002,
            a TCP peer on 192.0.2.1:7003 that closes each connection,
            and a client that connects to the firmware's port 8080 and
            sends "ping"
Nothing leaves the namespace (documentation addresses only). When the
firmware ends, dnsmasq and the peers are stopped; the script ends with the
firmware's exit status. Needs root (sudo), iproute2, dnsmasq and socat
(scripts/setup installs them); without them it says so and exits with 77.

Example:
  cmake --build build --target net_program_network
  sudo tests/port/net/run_on_network.sh build/tests/port/net/net_program_network
EOF
}

refuse() {
  echo "run_on_network.sh: $1 (see --help)" >&2
  exit 2
}
case "${1:-}" in
  --help) usage; exit 0 ;;
  "") refuse "no FIRMWARE given" ;;
  --) shift ;;
  -*) refuse "unknown option '$1'" ;;
esac
firmware=$1
shift
[ $# -eq 0 ] || refuse "unexpected argument '$1' (the firmware takes no arguments)"
if [ ! -f "$firmware" ] || [ ! -x "$firmware" ]; then
  echo "run_on_network.sh: '$firmware' is no executable firmware (build it first)" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "run_on_network.sh: makes a network namespace and a TAP interface: run it as root (sudo $0 ...)" >&2
  exit 2
fi

here=$(dirname "$0")
. "$here/../../support/network_namespace.sh"
. "$here/program_network.sh"

# The namespace the script was started in: what is left in any other one
# when the firmware ends was started here, and is stopped.
export RUN_ON_NETWORK_OUTER_NS=${RUN_ON_NETWORK_OUTER_NS:-$(readlink /proc/self/ns/net)}
enter_network_namespace unshare ip dnsmasq socat -- -- "$firmware"

stop_network() {
  local status=$? ns p
  stop_scratch
  ns=$(readlink /proc/self/ns/net)
  if [ "$ns" != "$RUN_ON_NETWORK_OUTER_NS" ]; then
    # The peers' connection processes (socat forks one a connection) and
    # anything else still in the namespace.
    for p in $(find /proc -mindepth 3 -maxdepth 3 -path '/proc/[0-9]*/ns/net' -printf '%l %h\n' 2>/dev/null |
               awk -v ns="$ns" '$1 == ns { split($2, d, "/"); print d[3] }'); do
      [ "$p" = $$ ] || kill "$p" 2>/dev/null
    done
  fi
  exit "$status"
}
start_scratch
trap stop_network EXIT
start_program_network
TARVELO_TAP=tap0 "$firmware"
