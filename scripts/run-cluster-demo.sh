#!/usr/bin/env bash
# Sets up, builds and runs a cluster on the demo home's domains: one
# redis-server (no persistence) as the shared store, three nodes, and HAProxy
# in front on one port, balancing XML socket and WebSocket clients over the
# nodes with the PROXY protocol. parlo-cli and Flash content (under Ruffle,
# over WebSocket) connect to that one port. Ctrl-C ends everything.
#
# Environment (all optional):
#   PARLO_DEMO_PORT       the balancer's port (9339)
#   PARLO_DEMO_BASE_PORT  the store takes it, the nodes the ports after it (19340)
#   PARLO_DEMO_DIR        where the nodes' homes and logs go (a new folder in /tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh --cluster
PARLO_TARGETS="parlo-basic parlo-cli parlo-xtra-calc parlo-xtra-httphello" \
  scripts/build.sh build -DPARLO_BUILD_TESTS=OFF -DPARLO_BUILD_BENCH=OFF

port=${PARLO_DEMO_PORT:-9339}
base=${PARLO_DEMO_BASE_PORT:-19340}
dir=${PARLO_DEMO_DIR:-$(mktemp -d /tmp/parlo-cluster-demo.XXXXXX)}
mkdir -p "$dir"
store_port=$base
nodes=(a b c)

pids=()
finish() {
  trap - EXIT INT TERM
  # The nodes first, so that they leave the store cleanly.
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap finish EXIT INT TERM

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
wait_for_port() {
  for _ in $(seq 1 150); do listening "$1" && return 0; sleep 0.1; done
  echo "run-cluster-demo: nothing listens on port $1 (see $dir)" >&2
  exit 1
}

# One shared configuration: the demo's, with the balancer trusted to send
# the PROXY protocol and the store named. What differs per node is given on
# its command line.
sed -e 's|^    <xtras>|    <proxy-protocol><trusted-proxy>127.0.0.1</trusted-proxy></proxy-protocol>\n    <xtras>|' \
    -e "s|^</configServer>|  <cluster redis=\"127.0.0.1:$store_port\" nodeTimeOut=\"5\"/>\n</configServer>|" \
    examples/demo/Parlo.config > "$dir/shared.config"

redis-server --port "$store_port" --bind 127.0.0.1 --save "" --appendonly no --daemonize no \
  --dir "$dir" > "$dir/redis.out" 2>&1 &
pids+=($!)
wait_for_port "$store_port"

servers=""
for i in "${!nodes[@]}"; do
  n=${nodes[$i]}
  home="$dir/node-$n"
  mkdir -p "$home/logs"
  echo "<configServer><config file=\"$dir/shared.config\"/></configServer>" > "$home/Parlo.config"
  cp examples/demo/admin.config examples/demo/policy.config "$home/"
  ln -sfn "$root/examples/demo/xtras" "$home/xtras"
  ln -sfn "$root/examples/demo/www" "$home/www"
  socket_port=$((base + 1 + i))
  build/parlo-basic --home "$home" --cluster-node "node-$n" --socket-port "$socket_port" \
    --http-port $((base + 11 + i)) --admin-port $((base + 21 + i)) > "$dir/node-$n.out" 2>&1 &
  pids+=($!)
  wait_for_port "$socket_port"
  servers+="    server node-$n 127.0.0.1:$socket_port send-proxy-v2 check inter 2s"$'\n'
done

cat > "$dir/haproxy.cfg" <<CFG
global
    maxconn 4000
defaults
    mode tcp
    timeout connect 5s
    timeout client  1h
    timeout server  1h
frontend parlo
    bind 127.0.0.1:$port
    default_backend nodes
backend nodes
    balance leastconn
$servers
CFG
haproxy -f "$dir/haproxy.cfg" -db > "$dir/haproxy.out" 2>&1 &
pids+=($!)
wait_for_port "$port"

cat <<TEXT
Parlo cluster demo: three nodes (node-a, node-b, node-c) behind HAProxy.
  clients:        build/parlo-cli --port $port   (then: /login alice)
  web pages:      http://127.0.0.1:$((base + 11))/ to :$((base + 13))/ (each node serves the demo's www/)
  the nodes:      sockets $((base + 1))-$((base + 3)), administration $((base + 21))-$((base + 23))
  the store:      redis-server on port $store_port (no persistence)
  homes and logs: $dir
Ctrl-C ends the cluster.
TEXT
wait -n
echo "run-cluster-demo: a process of the cluster ended (see $dir); ending the others" >&2
