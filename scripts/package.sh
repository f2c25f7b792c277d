#!/usr/bin/env bash
# Builds the Debian package, checks the service unit, installs the package into
# a scratch root and runs the installed server once on the installed demo home.
#   scripts/package.sh [BUILD_DIR]     (default build/; reuses what is built)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
scripts/setup.sh
# The unit names the program by its installed path: package for /usr.
scripts/build.sh "$dir" -DCMAKE_INSTALL_PREFIX=/usr
(cd "$dir" && rm -f parlo_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/parlo_*.deb)
echo "package: $deb"

scratch=$(mktemp -d)
trap 'kill "${server:-}" 2>/dev/null || true; rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg-deb -x "$deb" "$root"
# The unit as shipped, checked against this machine's systemd; only the
# program's path points into the scratch root.
mkdir "$scratch/unit"
sed "s#^ExecStart=/usr/bin/#ExecStart=$root/usr/bin/#" "$root/usr/lib/systemd/system/parlo.service" \
  >"$scratch/unit/parlo.service"
# Any remark (an unknown key, a misplaced one) fails the check.
remarks=$(systemd-analyze verify "$scratch/unit/parlo.service" 2>&1) || true
[ -z "$remarks" ] || { echo "$remarks"; echo "the service unit does not verify" >&2; exit 1; }
echo "unit: verified"

# One run of the installed program on a copy of the installed demo home, every
# port system-picked so that nothing else on the machine is in the way.
home=$scratch/home
cp -r "$root/usr/share/parlo/examples/demo" "$home"
sed -i 's/port="[0-9]*"/port="0"/' "$home"/*.config
export XDG_RUNTIME_DIR=$scratch
"$root/usr/bin/parlo-basic" --home "$home" >"$scratch/out" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q "Listening on port" "$scratch/out" && break; sleep 0.1; done
port=$(sed -n 's/^Listening on port //p' "$scratch/out" | head -1)
[ -n "$port" ] || { cat "$scratch/out"; echo "the installed server did not start" >&2; exit 1; }
answer=$(printf '/login packager\n/xtra calc add <args a="20" b="22"/>\n/quit\n' |
         "$root/usr/bin/parlo-cli" --port "$port")
grep -q "<< login ok" <<<"$answer" && grep -q "<< xtra calc.add: 42" <<<"$answer" ||
  { echo "$answer"; cat "$scratch/out"; echo "the installed server did not answer" >&2; exit 1; }
"$root/usr/bin/parlo-basic" --home "$home" q
wait "$server"
server=
echo "installed server: started on port $port, answered, stopped"
