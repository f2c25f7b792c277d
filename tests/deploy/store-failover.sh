#!/usr/bin/env bash
# Runs the store's HAProxy example of docs/cluster.md, taken from the document
# itself (only addresses replaced), through a fail-over: a master and its
# replica (two real redis-servers), HAProxy in front of them, and a node whose
# store is HAProxy's address. The replica is promoted and the old master made
# its replica; the node reconnects to the new master, its heartbeats land
# there, and a client logged in before the fail-over is still served after it.
# Without redis-server or haproxy: skipped (exit status 77), or failed with
# CI=true.
#   tests/deploy/store-failover.sh PARLO_BASIC
set -euo pipefail
doc=$(cd "$(dirname "$0")/../.." && pwd)/docs/cluster.md  # read by block()
basic=$1
. "$(dirname "$0")/doc-examples.sh"
redis=$(PATH=$PATH:/usr/sbin command -v redis-server) || missing redis-server
haproxy=$(PATH=$PATH:/usr/sbin command -v haproxy) || missing haproxy
cli() { redis-cli -p "$@"; }

read -r first second front < <(free_ports)
# Each store in a folder of its own: the replica writes what it receives from
# the master to disk, and a store started in the working folder would read an
# earlier run's data back.
mkdir -p "$scratch/first" "$scratch/second"
"$redis" --port "$first" --bind 127.0.0.1 --save "" --appendonly no --dir "$scratch/first" >"$scratch/first.out" 2>&1 &
children+=($!)
"$redis" --port "$second" --bind 127.0.0.1 --save "" --appendonly no --replicaof 127.0.0.1 "$first" \
  --dir "$scratch/second" >"$scratch/second.out" 2>&1 &
children+=($!)
wait_for "the stores did not start" listening "$second"
wait_for "the first store did not start" listening "$first"

block haproxy "role:master" | swap "bind 10.0.0.5:6379" "bind 127.0.0.1:$front" |
  swap "10.0.0.11:6379" "127.0.0.1:$first" | swap "10.0.0.12:6379" "127.0.0.1:$second" >"$scratch/haproxy.cfg"
"$haproxy" -f "$scratch/haproxy.cfg" >"$scratch/haproxy.out" 2>&1 &
children+=($!)
wait_for "haproxy did not start: $(cat "$scratch/haproxy.out")" listening "$front"
# HAProxy takes a server for up until its checks say otherwise: wait until
# the replica is out of the rotation (every connection reaches the master).
master_through_front() {
  for _ in 1 2 3 4 5 6; do
    [ "$(cli "$front" --no-raw ROLE 2>/dev/null | head -1)" = '1) "master"' ] || return 1
  done
}
WAIT_TENTHS=300 wait_for "haproxy sends connections to the replica" master_through_front

read -r socket_port _ _ < <(free_ports)
server_home "$scratch/node" "$socket_port" "" "<cluster redis=\"127.0.0.1:$front\" node=\"survivor\" nodeTimeOut=\"10\"/>"
start_server "$scratch/node"
WAIT_TENTHS=300 poll grep -q "Listening on port" "$scratch/node.out" ||
  fail "the node did not start: $(cat "$scratch/node.out")"
[ "$(cli "$first" GET parlo:node:survivor)" = 0 ] || fail "the node's liveness key is not on the master"

# A client logs in before the fail-over and asks again after it.
mkfifo "$scratch/go"
python3 - "$socket_port" "$scratch/go" >"$scratch/client.out" 2>&1 <<'PY' &
import socket, sys
s = socket.socket()
s.connect(("127.0.0.1", int(sys.argv[1])))
s.settimeout(60)
def frame():
    data = b""
    while not data.endswith(b"\0"):
        chunk = s.recv(1)
        if not chunk:
            return "closed"
        data += chunk
    return data.decode(errors="replace").strip("\0\r\n")
s.sendall(b'<protocol><login nickName="steady" domainName="demo" domainPassword="demo" sid="1"/></protocol>\0')
print(frame(), flush=True)
open(sys.argv[2]).read()
s.sendall(b'<protocol><echo sid="after"><data/></echo></protocol>\0')
print(frame(), flush=True)
PY
client=$!
children+=($client)
poll grep -q 'errorCode="0"' "$scratch/client.out" || fail "the client did not log in: $(cat "$scratch/client.out")"

# The fail-over, as Sentinel would make it, once the replica holds the
# cluster's data (its first sync may take the master's diskless-sync delay; a
# replica promoted empty would be a store that lost its data).
has_epoch() { [ -n "$(cli "$second" GET parlo:epoch)" ]; }
WAIT_TENTHS=300 wait_for "the replica did not sync" has_epoch
cli "$second" REPLICAOF NO ONE >/dev/null
cli "$first" REPLICAOF 127.0.0.1 "$second" >/dev/null
# The node's heartbeat sets its liveness key again on the new master once it
# has reconnected (the key is taken away there to see that).
on_new_master() {
  cli "$second" DEL parlo:node:survivor >/dev/null
  sleep 1.5
  [ "$(cli "$second" GET parlo:node:survivor)" = 0 ]
}
for _ in $(seq 20); do on_new_master && break; done
on_new_master || fail "the node's heartbeats do not reach the new master: $(cat "$scratch/node.out")"
echo "fail-over: the node writes to the new master"

echo go >"$scratch/go"
wait "$client" || true
after=$(sed -n 2p "$scratch/client.out")
[[ $after == *'action="echo"'* ]] ||
  fail "the client was not served after the fail-over: '$after' $(cat "$scratch/node.out")"
grep -q "Cluster: store 127.0.0.1:$front unreachable" "$scratch/node.out" ||
  fail "no outage line: $(cat "$scratch/node.out")"
if grep -q "Cluster: store out of reach for" "$scratch/node.out"; then
  fail "a fail-over shorter than nodeTimeOut cut the node off: $(cat "$scratch/node.out")"
fi
echo "fail-over: the client logged in before it is served after it"
