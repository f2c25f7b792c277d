#!/bin/sh
# Runs a test program on a virtual X display (xvfb-run). With --tray a small
# system-tray host (trayer) runs beside it, and PARLO_TEST_TRAY=1 tells the
# program to wait until the tray is there.
tray=0
if [ "$1" = --tray ]; then tray=1; shift; fi
export PARLO_TEST_TRAY=$tray
exec xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  tray=$1; shift
  if [ "$tray" = 1 ]; then
    trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 --SetDockType false >/dev/null 2>&1 &
    host=$!
  fi
  "$@"; rc=$?
  if [ -n "$host" ]; then kill "$host"; fi
  exit $rc' sh "$tray" "$@"
