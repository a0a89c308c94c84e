#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb with the openbox window
# manager), then stops what it started: the Wine prefix's server, openbox and Xvfb, each
# by its PID, so nothing outlives the command or holds the caller's output open.
#
#   tests/ui/xsession.sh <wine prefix> <command> [arguments...]
#
# The command sees DISPLAY. Exits with the command's exit code.
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: xsession.sh <wine prefix> <command> [arguments...]" >&2
  exit 2
fi
prefix=$(realpath -m "$1")
shift
# Descriptors beyond stdin/stdout/stderr (such as ctest's own pipe ends) must not reach
# the display server or the window manager.
for fd in "/proc/$$/fd/"*; do
  fd=${fd##*/}
  ((fd > 2)) && eval "exec $fd>&-"
done

xvfb_pid=
wm_pid=
cleanup() {
  WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1 || true
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  return 0
}
trap cleanup EXIT

# A free display: no socket and no lock file; a display taken between the check and
# the start makes Xvfb exit, and the next number is tried.
display=
for n in $(seq 91 190); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
  Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp -noreset </dev/null >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -S /tmp/.X11-unix/X$n ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [[ -S /tmp/.X11-unix/X$n ]] && kill -0 "$xvfb_pid" 2>/dev/null; then
    display=:$n
    break
  fi
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
done
if [[ -z $display ]]; then
  echo "xsession: no free X display" >&2
  exit 1
fi
export DISPLAY=$display
openbox --sm-disable </dev/null >/dev/null 2>&1 &
wm_pid=$!
sleep 0.5

# The command's exit code is the script's; the EXIT trap cleans up without changing it.
"$@"
