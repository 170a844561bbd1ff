# Sourced after tests/support/network_namespace.sh, inside the namespace and
# its scratch: the network the network programs run on, documentation
# addresses only.
#
# start_program_network: tap0 at 192.0.2.1/25 on this side; dnsmasq leasing
# the firmware 192.0.2.50/25 and answering its DNS queries (peer.test is
# 192.0.2.1, any other name under .test is unknown), after $dhcp_delay
# seconds when that is set; socat peers on 192.0.2.1: a TCP echo on 7001, a
# UDP echo on 7002 and a TCP peer on 7003 that closes each connection at
# once; and a client that, once the firmware listens on its port 8080,
# connects there and sends "ping". Every peer's pid goes to $pids.
start_program_network() {
  bring_up_tap 25
  start_dhcp_server 255.255.255.128 \
    --dhcp-option=option:router,192.0.2.1 --dhcp-option=option:dns-server,192.0.2.1 \
    --address=/peer.test/192.0.2.1 --local=/test/
  socat TCP-LISTEN:7001,bind=192.0.2.1,fork,reuseaddr PIPE 2>/dev/null &
  pids+=($!)
  socat -t0.1 TCP-LISTEN:7003,bind=192.0.2.1,fork,reuseaddr SYSTEM:true 2>/dev/null &
  pids+=($!)
  socat UDP-RECVFROM:7002,bind=192.0.2.1,fork PIPE 2>/dev/null &
  pids+=($!)
  (
    for _ in $(seq 300); do
      if printf ping | socat -t2 - TCP:192.0.2.50:8080,connect-timeout=1 >/dev/null 2>&1; then break; fi
      sleep 0.1
    done
  ) &
  pids+=($!)
}
