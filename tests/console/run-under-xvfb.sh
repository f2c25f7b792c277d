#!/bin/sh
# Runs a test program on a virtual X display of its own (Xvfb, which picks a
# free display number itself, so parallel runs never collide). With --tray a
# small system-tray host (trayer) runs beside it, and PARLO_TEST_TRAY=1 tells
# the program to wait until the tray is there.
tray=0
if [ "$1" = --tray ]; then tray=1; shift; fi
export PARLO_TEST_TRAY=$tray
work=$(mktemp -d)
trap 'kill $host $server 2>/dev/null; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
i=0
while [ ! -s "$work/display" ]; do
  i=$((i + 1))
  if [ $i -gt 100 ] || ! kill -0 $server 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"
host=""
if [ "$tray" = 1 ]; then
  trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 --SetDockType false >/dev/null 2>&1 &
  host=$!
fi
"$@"
rc=$?
exit $rc
