#!/usr/bin/env bash
# Runs the examples of docs/deployment.md that one machine can run, taken
# from the document itself (only addresses, ports and file paths replaced):
#   - the log retention command, on a scratch log folder;
#   - the nginx TLS stream proxy and the HTTPS proxy with its /socket location,
#     against a real nginx started here on loopback ports, in front of a real
#     server: the policy answer comes through TLS, and a WebSocket client's
#     own X-Forwarded-For is not taken for its address;
#   - HAProxy with send-proxy-v2 in front of a server that trusts it, on its
#     plain port and its TLS port: the server sees each client's address.
# Needs nginx with the stream module (Debian nginx-light and
# libnginx-mod-stream), openssl and curl; without them the nginx part is
# skipped (exit status 77). Without haproxy its part is skipped likewise.
#   tests/deploy/deployment-examples.sh PARLO_BASIC
set -euo pipefail
doc=$(cd "$(dirname "$0")/../.." && pwd)/docs/deployment.md  # read by block()
basic=$1
. "$(dirname "$0")/doc-examples.sh"

# --- Log retention: old .log and .log.gz files go, newer ones and others stay.
logs=$scratch/logs
mkdir "$logs"
touch -d '40 days ago' "$logs"/Server-old.log "$logs"/Protocol-old.log.gz "$logs"/notes.txt
touch "$logs"/Server-new.log "$logs"/Protocol-new.log.gz
bash -euc "$(block sh "-mtime +30 -delete" | swap /var/lib/parlo/logs "$logs")"
[ "$(cd "$logs" && ls | sort | tr '\n' ' ')" = "Protocol-new.log.gz Server-new.log notes.txt " ] ||
  fail "retention left: $(ls "$logs")"
echo "retention: old .log and .log.gz removed, the rest kept"

# --- nginx in front of the server.
module=/usr/lib/nginx/modules/ngx_stream_module.so
for tool in nginx openssl curl python3; do
  command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin command -v "$tool" >/dev/null ||
    { echo "SKIP: no $tool"; exit 77; }
done
[ -e "$module" ] || { echo "SKIP: no nginx stream module (libnginx-mod-stream)"; exit 77; }
nginx=$(PATH=$PATH:/usr/sbin command -v nginx)

# The server: the socket server behind the proxy, which it trusts, and the
# HTTP file server.
home=$scratch/home
read -r http_port tls_port https_port < <(free_ports)
server_home "$home" 0 '<websocket><trusted-proxy>127.0.0.1</trusted-proxy></websocket>' \
  "<http-server maxDocLength=\"16\" root=\"www\"><connections><connection ip=\"127.0.0.1\" port=\"$http_port\"/></connections></http-server>"
mkdir -p "$home/www"
cat >"$home/policy.config" <<POLICY
<cross-domain-policy><allow-access-from domain="*" to-ports="9439"/></cross-domain-policy>
POLICY
start_server "$home"
poll grep -q "Listening on port" "$home.out" || fail "the server did not start: $(cat "$home.out")"
port=$(sed -n 's/^Listening on port //p' "$home.out" | head -1)

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=localhost \
  -keyout "$scratch/privkey.pem" -out "$scratch/fullchain.pem" 2>/dev/null
mkdir "$scratch/temp"
{
  echo "load_module $module;"
  echo "daemon off; master_process off; pid $scratch/nginx.pid; error_log $scratch/nginx-error.log;"
  echo "events { worker_connections 64; }"
  block nginx "stream {" | swap "listen 9439 ssl;" "listen 127.0.0.1:$tls_port ssl;" |
    swap /etc/ssl/parlo/ "$scratch/" | swap "127.0.0.1:9339" "127.0.0.1:$port"
  echo "http {"
  echo "  access_log off;"
  for kind in client_body proxy fastcgi uwsgi scgi; do echo "  ${kind}_temp_path $scratch/temp/$kind;"; done
  block nginx "location /socket" | swap "listen 443 ssl;" "listen 127.0.0.1:$https_port ssl;" |
    swap /etc/ssl/parlo/ "$scratch/" | swap "127.0.0.1:9339" "127.0.0.1:$port" |
    swap "127.0.0.1:8080" "127.0.0.1:$http_port"
  echo "}"
} >"$scratch/nginx.conf"
"$nginx" -p "$scratch" -e "$scratch/nginx-error.log" -c "$scratch/nginx.conf" >"$scratch/nginx.out" 2>&1 &
children+=($!)
wait_for "nginx did not start: $(cat "$scratch/nginx.out" "$scratch/nginx-error.log" 2>/dev/null)" \
  listening "$https_port"
wait_for "nginx's stream port did not open" listening "$tls_port"

# The stream proxy: the policy answer comes back through TLS.
policy=$(printf '<policy-file-request/>\0' |
         timeout 10 openssl s_client -connect "127.0.0.1:$tls_port" -quiet -ign_eof 2>/dev/null | tr -d '\0') || true
[[ $policy == *'<allow-access-from domain="*" to-ports="9439"/>'* ]] ||
  fail "no policy through the TLS stream proxy: '$policy'"
echo "stream proxy: the policy answer came through TLS"

# The /socket location: a WebSocket handshake from 127.0.0.2 that names a
# made-up address of its own. The server must take the address nginx saw.
# curl stays on the upgraded connection; it goes once the server has spoken.
curl -sk --max-time 10 --interface 127.0.0.2 -o /dev/null \
  -H 'Connection: Upgrade' -H 'Upgrade: websocket' -H 'Sec-WebSocket-Version: 13' \
  -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' -H 'X-Forwarded-For: 6.6.6.6' \
  "https://127.0.0.1:$https_port/socket" &
children+=($!)
wait_for "no forwarded address in the server log: $(cat "$home.out")" \
  grep -q "WebSocket forwarded: " "$home.out"
grep -q "WebSocket forwarded: 127.0.0.2 via 127.0.0.1" "$home.out" ||
  fail "the server did not take the address nginx saw: $(grep "WebSocket forwarded" "$home.out")"
! grep -q "6\.6\.6\.6" "$home.out" || fail "the client's own X-Forwarded-For was taken: $(cat "$home.out")"
echo "/socket location: the server took the address nginx appended, not the client's"

# The / location: the HTTP file server.
answer=$(curl -sk --max-time 5 "https://127.0.0.1:$https_port/?action=cross-domain-policy")
[[ $answer == *"cross-domain-policy"* ]] || fail "no policy from the file server through nginx: '$answer'"
echo "/ location: the file server answered"

# --- HAProxy in front of a server that trusts it (PROXY protocol v2).
haproxy=$(PATH=$PATH:/usr/sbin command -v haproxy) || missing haproxy
read -r backend_port plain_port wss_port < <(free_ports)
server_home "$scratch/proxied" "$backend_port" '<proxy-protocol><trusted-proxy>127.0.0.1</trusted-proxy></proxy-protocol>'
start_server "$scratch/proxied"
poll grep -q "Listening on port" "$scratch/proxied.out" ||
  fail "the proxied server did not start: $(cat "$scratch/proxied.out")"
cat "$scratch/fullchain.pem" "$scratch/privkey.pem" >"$scratch/parlo.pem"
block haproxy "send-proxy-v2" | swap "bind :9339" "bind 127.0.0.1:$plain_port" |
  swap "bind :443 ssl crt /etc/ssl/parlo/parlo.pem" "bind 127.0.0.1:$wss_port ssl crt $scratch/parlo.pem" |
  swap "127.0.0.1:19339" "127.0.0.1:$backend_port" >"$scratch/haproxy.cfg"
"$haproxy" -f "$scratch/haproxy.cfg" >"$scratch/haproxy.out" 2>&1 &
children+=($!)
wait_for "haproxy did not start: $(cat "$scratch/haproxy.out")" listening "$wss_port"
wait_for "haproxy's plain port did not open" listening "$plain_port"

# An XML socket client from 127.0.0.2 logs in through the plain port.
login=$(python3 - "$plain_port" <<'PY'
import socket, sys
s = socket.socket()
s.bind(("127.0.0.2", 0))
s.connect(("127.0.0.1", int(sys.argv[1])))
s.sendall(b'<protocol><login nickName="behind" domainName="demo" domainPassword="demo" sid="1"/></protocol>\0')
s.settimeout(5)
print(s.recv(4096).decode(errors="replace").replace("\0", ""))
PY
) || true
[[ $login == *'errorCode="0"'* ]] || fail "no login through haproxy: '$login' $(cat "$scratch/proxied.out")"
grep -q "Connect socket: 127.0.0.2:$backend_port " "$scratch/proxied.out" ||
  fail "the server did not take the client's address from haproxy: $(cat "$scratch/proxied.out")"
echo "haproxy plain port: the server saw the client's address"

# A WebSocket handshake from 127.0.0.3 through the TLS port.
curl -sk --max-time 10 --interface 127.0.0.3 -o /dev/null \
  -H 'Connection: Upgrade' -H 'Upgrade: websocket' -H 'Sec-WebSocket-Version: 13' \
  -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' "https://127.0.0.1:$wss_port/" &
children+=($!)
wait_for "no connection from 127.0.0.3 in the server log: $(cat "$scratch/proxied.out")" \
  grep -q "Connect socket: 127.0.0.3:$backend_port " "$scratch/proxied.out"
echo "haproxy TLS port: the server saw the WebSocket client's address"
