# What the scripts that run a document's examples share; sourced, with $doc
# set to the document. Children started are put in `children` and ended on
# exit, last started first, and the scratch folder goes with them.
scratch=$(mktemp -d)
children=()
cleanup() {
  # Last started first: the server's clients have gone when it stops.
  for ((i = ${#children[@]} - 1; i >= 0; i--)); do
    kill "${children[i]}" 2>/dev/null || true
    wait "${children[i]}" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# A tool the rest needs is missing: skipped (exit status 77), or failed in CI.
missing() {  # TOOL
  [ "${CI:-}" != true ] || fail "no $1 (scripts/setup.sh installs it)"
  echo "SKIP: no $1"
  exit 77
}

# The fenced block of language LANG that holds TEXT, without its indentation.
block() {  # LANG TEXT
  awk -v lang="$1" -v text="$2" '
    match($0, /^ *```/) {
      if (!inside) { inside = 1; indent = RLENGTH - 3; wanted = substr($0, RLENGTH + 1) == lang; body = ""; next }
      inside = 0
      if (wanted && index(body, text)) { printf "%s", body; found = 1; exit }
      next
    }
    inside { body = body substr($0, indent + 1) "\n" }
    END { if (!found) exit 1 }' "$doc" || fail "$(basename "$doc") has no $1 block with '$2'"
}
# Replaces FROM by TO in the text on stdin; FROM must occur.
swap() {  # FROM TO
  local text
  text=$(cat)
  [[ $text == *"$1"* ]] || fail "the example no longer holds '$1'"
  printf '%s\n' "${text//"$1"/"$2"}"
}
# Three ports free on loopback, all different (held together while picked).
free_ports() {
  python3 -c 'import socket
s = [socket.socket() for _ in range(3)]
for x in s: x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))'
}
# Runs COMMAND every tenth of a second until it succeeds, for ten seconds
# (WAIT_TENTHS tenths); its status.
poll() {  # COMMAND...
  for _ in $(seq "${WAIT_TENTHS:-100}"); do "$@" && return 0; sleep 0.1; done
  return 1
}
# The same, failing with DESCRIPTION (expanded before the wait).
wait_for() {  # DESCRIPTION COMMAND...
  local what=$1
  shift
  poll "$@" || fail "$what"
}
# Whether something listens on the loopback port.
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# A home folder DIR whose Parlo.config serves the domain demo/demo on
# 127.0.0.1:PORT; SOCKET: more children of the socket-server section,
# SECTIONS: more sections.
server_home() {  # DIR PORT [SOCKET] [SECTIONS]
  mkdir -p "$1/logs"
  cat >"$1/Parlo.config" <<CONFIG
<configServer>
  <logging logPath="" isLogging="true" isLoggingError="true" isLoggingMsg="false"/>
  <news active="false"/>
  <socket-server id="s" maxUsers="10" loginTimeOut="30" userIdleTime="600" maxMsgLength="16">
    <connections><connection ip="127.0.0.1" port="$2"/></connections>
    ${3:-}
    <domains><domain name="demo" password="demo"/></domains>
  </socket-server>
  ${4:-}
</configServer>
CONFIG
}
# Starts $basic on the home DIR, its output in DIR.out.
start_server() {  # DIR
  XDG_RUNTIME_DIR=$1 "$basic" --home "$1" >"$1.out" 2>&1 &
  children+=($!)
}
