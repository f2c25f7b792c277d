#!/usr/bin/env bash
# Builds the Debian packages (parlo, and parlo-console where Qt is installed),
# checks their contents and the service unit, installs them into a scratch
# root, runs the installed server once on each installed home, and runs the
# package's postinst in a private copy of the user database.
#   scripts/package.sh [BUILD_DIR]     (default build/; reuses what is built)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
scripts/setup.sh
# The unit names the program by its installed path: package for /usr.
scripts/build.sh "$dir" -DCMAKE_INSTALL_PREFIX=/usr
(cd "$dir" && rm -f parlo_*.deb parlo-console_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/parlo_*.deb)
console_deb=$(ls "$dir"/parlo-console_*.deb 2>/dev/null || true)
echo "package: $deb${console_deb:+, $console_deb}"
fail() { echo "$*" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'kill "${server:-}" 2>/dev/null || true; rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg-deb -x "$deb" "$root"

# Each package carries its copyright file in Debian's machine-readable format.
check_copyright() {  # PACKAGE
  local file=$root/usr/share/doc/$1/copyright
  head -1 "$file" 2>/dev/null | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$1 has no machine-readable copyright file"
}
check_copyright parlo
if [ -n "$console_deb" ]; then
  dpkg-deb -x "$console_deb" "$root"
  check_copyright parlo-console
  [ -x "$root/usr/bin/parlo-console" ] || fail "parlo-console is not in its package"
  dpkg-deb -f "$console_deb" Depends | grep -q "parlo (= $(dpkg-deb -f "$deb" Version))" ||
    fail "parlo-console does not depend on its parlo"
  dpkg-deb -f "$console_deb" Depends | grep -q libqt6widgets ||
    fail "parlo-console does not depend on Qt"
  ! dpkg-deb -c "$deb" | grep -q parlo-console || fail "parlo holds the console"
else
  echo "console: not built (no Qt), no parlo-console package"
fi
echo "contents: checked"

# The unit as shipped, checked against this machine's systemd; only the
# program's path points into the scratch root.
mkdir "$scratch/unit"
for unit in parlo.service parlo@.service; do
  sed "s#^ExecStart=/usr/bin/#ExecStart=$root/usr/bin/#" "$root/usr/lib/systemd/system/$unit" >"$scratch/unit/$unit"
done
# The template as an instance: a node called a.
ln -s "parlo@.service" "$scratch/unit/parlo@a.service"
# Any remark (an unknown key, a misplaced one) fails the check.
for unit in parlo.service parlo@a.service; do
  remarks=$(systemd-analyze verify "$scratch/unit/$unit" 2>&1) || true
  [ -z "$remarks" ] || { echo "$remarks"; fail "the service unit $unit does not verify"; }
done
echo "units: verified"

# The package's postinst, run as dpkg runs it, against a copy of this
# machine's /etc in a mount namespace of its own (the real one is never
# changed): it must create the user and the home folder without a word on
# stderr.
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && command -v adduser >/dev/null; then
  mkdir "$scratch/control"
  dpkg-deb -e "$deb" "$scratch/control"
  cp -a /etc "$scratch/etc"  # whole: the user tools replace the files by renaming
  unshare --mount bash -euc '
    mount --bind "$1/etc" /etc
    mount -t tmpfs none /var/lib
    "$1/control/postinst" configure 2>"$1/postinst.err" >/dev/null
    getent passwd parlo | grep -q ":/var/lib/parlo:" && [ -d /var/lib/parlo/logs ] &&
      [ "$(stat -c %U:%a /var/lib/parlo)" = parlo:750 ] || { echo "the postinst made no parlo user or home" >&2; exit 1; }
  ' unshare-postinst "$scratch"
  [ ! -s "$scratch/postinst.err" ] || { cat "$scratch/postinst.err"; fail "the postinst wrote to stderr"; }
  echo "postinst: made the user and the home folder, quietly"
else
  echo "postinst: not run (needs root, unshare and adduser)"
fi

# One run of the installed program on a copy of an installed home, every port
# system-picked (the HTTP file server's: a free one, it is not printed) so
# that nothing else on the machine is in the way. Sets $port and $http_port.
export XDG_RUNTIME_DIR=$scratch
start_installed() {  # HOME_NAME
  home=$scratch/$1
  cp -r "$root/usr/share/parlo/examples/$1" "$home"
  mkdir -p "$home/logs"
  http_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  sed -i -e 's/port="8080"/port="H'"$http_port"'"/' -e 's/port="[0-9]*"/port="0"/g' -e 's/port="H/port="/' \
    "$home"/*.config
  "$root/usr/bin/parlo-basic" --home "$home" >"$scratch/out" 2>&1 &
  server=$!
  for _ in $(seq 100); do grep -q "Listening on port" "$scratch/out" && break; sleep 0.1; done
  port=$(sed -n 's/^Listening on port //p' "$scratch/out" | head -1)
  [ -n "$port" ] || { cat "$scratch/out"; fail "the installed server did not start on the $1 home"; }
}
stop_installed() {
  "$root/usr/bin/parlo-basic" --home "$home" q
  wait "$server"
  server=
}

# The demo home: the socket plug-in and the HTTP plug-in the README calls.
start_installed demo
answer=$(printf '/login packager\n/xtra calc add <args a="20" b="22"/>\n/quit\n' |
         "$root/usr/bin/parlo-cli" --port "$port")
grep -q "<< login ok" <<<"$answer" && grep -q "<< xtra calc.add: 42" <<<"$answer" ||
  { echo "$answer"; cat "$scratch/out"; fail "the installed server did not answer"; }
hello=$(curl -s "http://127.0.0.1:$http_port/?action=xtra&name=hello&function=hello&user=ann&param=hi")
grep -q '<hello user="ann"' <<<"$hello" || { echo "$hello"; fail "the demo's HTTP plug-in did not answer"; }
stop_installed
echo "installed server, demo home: answered on the socket and over HTTP, stopped"

# The production home: starts as shipped, keeps no protocol log, and its
# policy admits the ports it listens on.
start_installed production
answer=$(printf '/login packager chat change-this\n/quit\n' | "$root/usr/bin/parlo-cli" --port "$port")
grep -q "<< login ok" <<<"$answer" || { echo "$answer"; cat "$scratch/out"; fail "the production home did not log in"; }
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf '<policy-file-request/>\0' >&3
policy=$(timeout 5 cat <&3 | tr -d '\0') || true
exec 3<&-
grep -q 'to-ports="843,9339"' <<<"$policy" || { echo "$policy"; fail "the production policy does not name 843 and 9339"; }
stop_installed
! ls "$home"/logs/Protocol-* >/dev/null 2>&1 || fail "the production home keeps a protocol log"
ls "$home"/logs/Server-* >/dev/null || fail "the production home keeps no server log"
echo "installed server, production home: logged in, answered the policy, no protocol log, stopped"
