#!/usr/bin/env bash
# Writes the two reports of generated runs and times opening report.html in headless
# Chromium: the whole browser run until its script has rendered the tables (--dump-dom
# returns after load) against the same for an empty page, median of five; and, in a
# copy without the page's policy and with a timing line added, the page's own clock when
# its script starts and when the tables are rendered.
#
#   bench/report/run.sh [build dir] [pages...]     (default: build/bench 20000 100000)
set -euo pipefail
build=${1:-build/bench}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(20000 100000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(--headless --disable-gpu --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --dump-dom --enable-logging=stderr --v=0)
[[ $(id -u) -eq 0 ]] && flags+=(--no-sandbox)
echo '<!DOCTYPE html><title>blank</title>' >"$work/blank.html"

# Median wall time in ms of five openings of a file.
open_ms() {
  local page=$1 i t0 t1 times=()
  for i in 1 2 3 4 5; do
    t0=$(date +%s%N)
    chromium "${flags[@]}" --user-data-dir="$work/profile-$i" "file://$page" >/dev/null 2>&1
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

echo "cores: $(nproc)"
blank=$(open_ms "$work/blank.html")
echo "empty page: ${blank} ms"
for n in "${sizes[@]}"; do
  "$build/bench/report_bench" "$n" "$work/run-$n"
  page=$(open_ms "$work/run-$n/report.html")
  echo "open report.html ($n pages): ${page} ms, $((page - blank)) ms beyond an empty page"
  python3 - "$work/run-$n/report.html" "$work/timed-$n.html" <<'PY'
import re, sys
s = open(sys.argv[1], encoding="utf-8").read()
s = re.sub(r'<meta http-equiv="Content-Security-Policy"[^>]*>', "", s)
s = s.replace("<script>\n(function", '<script>console.log("timing script-start " + performance.now().toFixed(0));\n(function', 1)
s = s.replace("</body>", '<script>console.log("timing tables-ready " + performance.now().toFixed(0))</script></body>')
open(sys.argv[2], "w", encoding="utf-8").write(s)
PY
  chromium "${flags[@]}" --user-data-dir="$work/profile-t" "file://$work/timed-$n.html" 2>&1 >/dev/null |
    sed -n 's/.*"timing \([a-z-]*\) \([0-9]*\)".*/  page clock: \1 at \2 ms/p'
done
