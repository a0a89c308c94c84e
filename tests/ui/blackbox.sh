#!/usr/bin/env bash
# Black-box run of linkloom.exe as a person would use it, on the display given in
# DISPLAY (see xsession.sh): start it, screenshot every page in both themes, switch the
# theme by clicking, run an audit of a loopback site by typing and clicking, close it
# with Alt+F4, and check the reports, the log, the exit code and the startup trace.
#
#   tests/ui/blackbox.sh <wine prefix> <linkloom.exe> <artifact dir>
#
# The artifact dir receives a copy of the program (app/, whose logs/ holds the traces),
# its data folder (data/) and the screenshots (shots/<page>-<theme>.png). Prints the
# time from start to the window being shown and the idle resident memory.
set -euo pipefail

if [[ $# -ne 3 || -z ${DISPLAY:-} ]]; then
  echo "usage: DISPLAY=:N blackbox.sh <wine prefix> <linkloom.exe> <artifact dir>" >&2
  exit 2
fi
prefix=$(realpath -m "$1")
exe=$(realpath "$2")
art=$(realpath -m "$3")
root=$(cd "$(dirname "$0")/../.." && pwd)
version=$(<"$root/VERSION")
title="Marrowby Linkloom v$version"

rm -rf "$art"
mkdir -p "$art/app" "$art/data" "$art/shots"
cp "$exe" "$art/app/linkloom.exe"
export VELDRAN_DATA_DIR="Z:${art//\//\\}\\data"

fail() {
  echo "blackbox: $*" >&2
  exit 1
}

start_ns=$(date +%s%N)
"$root/scripts/wine-run" "$prefix" "$art/app/linkloom.exe" &
app_pid=$!
stop_app() {
  if kill -0 "$app_pid" 2>/dev/null; then
    WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1 || true
    wait "$app_pid" 2>/dev/null || true
  fi
}
trap stop_app EXIT

wid=
for _ in $(seq 600); do
  wid=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1) || true
  [[ -n $wid ]] && break
  kill -0 "$app_pid" 2>/dev/null || fail "linkloom.exe ended before showing its window"
  sleep 0.1
done
[[ -n $wid ]] || fail "no window titled '$title' within 60 s"
shown_ns=$(date +%s%N)
echo "window shown after $(((shown_ns - start_ns) / 1000000)) ms (wine start included)"
sleep 1.5

eval "$(xdotool getwindowgeometry --shell "$wid")"
client_w=$WIDTH
# Navigation buttons at 96 DPI: x = 10 + i * 94, 88 wide, y 10..38; theme button at the right.
click() {
  xdotool mousemove --window "$wid" "$1" "$2" click 1
  sleep 0.8
}
# Screenshots the screen as <name>.png and checks the window's bare background at the
# client point ($3, $4) has the theme's colour ($2: hex RGB). A loaded machine may not
# have repainted yet: the screenshot is taken again for up to 5 s.
shoot() {
  local got
  for _ in $(seq 10); do
    import -window root "$art/shots/$1.png"
    got=$(convert "$art/shots/$1.png" -crop "1x1+$((X + $3))+$((Y + $4))" -depth 8 txt:- |
      grep -o '#[0-9A-F]\{6\}' | head -1)
    [[ $got == "#$2" ]] && return 0
    sleep 0.5
  done
  fail "$1: background $got, expected #$2"
}
pages=(home settings logs about)
# A bare spot of each page: on Home, right of the run buttons; on Settings, below the
# Save Settings row; on Logs, right of its two buttons; on About, below the text.
bare_x=(800 600 600 600)
bare_y=(190 520 60 400)
shoot_pages() {
  for i in 0 1 2 3; do
    click $((10 + i * 94 + 44)) 24
    shoot "${pages[$i]}-$1" "$2" "${bare_x[$i]}" "${bare_y[$i]}"
  done
}
theme_button_x=$((client_w - 10 - 52))

shoot_pages dark 202020
grep -q '"theme": "light"' "$art/data/settings.json" 2>/dev/null && fail "theme saved before any click"
click "$theme_button_x" 24
grep -q '"theme": "light"' "$art/data/settings.json" || fail "theme switch by click did not save light"
shoot_pages light F3F3F3
click "$theme_button_x" 24
grep -q '"theme": "dark"' "$art/data/settings.json" || fail "second theme click did not save dark"

# An audit as a person runs it: type a loopback site's address into the input box, click
# Start Audit, wait for the run folder's ten reports, then screenshot the results.
site="$art/site"
mkdir -p "$site"
printf '<html><head><title>Home</title></head><body><h1>Home</h1><a href="/a.html">a</a> <a href="/missing.html">missing</a></body></html>' >"$site/index.html"
printf '<html><head><title>Page A</title></head><body><h1>A</h1><p>Some words.</p></body></html>' >"$site/a.html"
python3 -c '
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()
' "$site" >"$art/site.port" 2>"$art/site.log" &
site_pid=$!
stop_site() {
  kill "$site_pid" 2>/dev/null || true
  wait "$site_pid" 2>/dev/null || true
  stop_app
}
trap stop_site EXIT
for _ in $(seq 100); do
  [[ -s $art/site.port ]] && break
  sleep 0.1
done
port=$(head -1 "$art/site.port")
[[ -n $port ]] || fail "the loopback site did not start"
click 54 24
click 300 120
xdotool type --delay 20 "http://127.0.0.1:$port/"
click 58 192
# The ten reports, report.html and audit.xlsx, the crawl database closed (its write-ahead
# log gone) and the orphan list of a Site Crawl with sitemaps.
report_count() {
  find "$run_dir" -type f \( -name '*.csv' -o -name '*.txt' \) ! -name orphan_pages.txt \
    ! -name changes.txt | wc -l
}
run_dir=
for _ in $(seq 300); do
  run_dir=$(find "$art/app/results" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -1)
  [[ -n $run_dir && $(report_count) -eq 10 && -f $run_dir/orphan_pages.txt &&
    -s $run_dir/report.html && -s $run_dir/audit.xlsx && ! -e $run_dir/crawl.sqlite-wal ]] && break
  sleep 0.1
done
[[ -n $run_dir ]] || fail "Start Audit made no run folder"
reports=$(report_count)
[[ $reports -eq 10 ]] || fail "run folder holds $reports reports, expected 10"
[[ -s $run_dir/crawl.sqlite ]] || fail "run folder holds no crawl.sqlite"
[[ -s $run_dir/report.html && -s $run_dir/audit.xlsx ]] || fail "no report.html or audit.xlsx in the run folder"
sleep 1
shoot home-results-dark 202020 800 190
grep -q 'Audit started: mode=site seeds=1' "$art/app/logs/linkloom.log" || fail "no audit start line"
grep -q 'Audit done: 3 URLs' "$art/app/logs/linkloom.log" || fail "no 'Audit done: 3 URLs' line"

rss=$(ps -eo rss=,args= | awk '/app.linkloom\.exe/ && !/wine-run|awk/ {print $1; exit}')
echo "idle RSS ${rss:-unknown} KiB"

# Alt+F4 typed on the focused window, as a person would.
wid=$(xdotool search --onlyvisible --name "^$title\$" | head -1)
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || xdotool windowfocus --sync "$wid"
xdotool key --clearmodifiers alt+F4
rc=0
for _ in $(seq 200); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "linkloom.exe still running 20 s after Alt+F4"
wait "$app_pid" || rc=$?
[[ $rc -eq 0 ]] || fail "exit code $rc"

trace="$art/app/logs/startup.log"
[[ -f $trace ]] || fail "no $trace"
# "init" is the stage from the start until create-window; the two later ones are traced.
for want in "starting Marrowby Linkloom v$version (pid=" "stage=create-window tid=" \
  "stage=running tid=" "clean exit"; do
  grep -qF "$want" "$trace" || fail "startup.log lacks '$want'"
done
grep -q 'ready (workers=8, cpu=80%)' "$art/app/logs/linkloom.log" || fail "no ready line in linkloom.log"
echo "screenshots in $art/shots"
echo "1 passed, 0 failed"
