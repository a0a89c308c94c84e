#!/usr/bin/env bash
# Crawl benchmark: the engine's whole run against the floor of its HTTP library (libcurl
# alone, floor_fetch), h2load and wget --spider on the same loopback site, the cost of
# the crawl database, the memory cost per URL of a big crawl, and the latency of a stop.
#
#   bench/crawl/run.sh            everything (needs nginx, wget, h2load, python3.11-doc, rust-doc, postgresql-doc-15)
#   PAGES=20000 bench/crawl/run.sh   a smaller synthetic site (PAGES=1000000: a million)
#   SITE=/tmp/site1m bench/crawl/run.sh   a synthetic site gen_site.py wrote before
#
# Everything listens on 127.0.0.1 only; servers are stopped by pid at the end.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build/crawl-bench}
WORK=$(mktemp -d /tmp/linkloom-crawl-bench.XXXXXX)
chmod 755 "$WORK"  # nginx workers run as an unprivileged user
DOCS=${DOCS:-/usr/share/doc/python3.11/html}
RUST_DOCS=${RUST_DOCS:-/usr/share/doc/rust-doc/html}
PG_DOCS=${PG_DOCS:-/usr/share/doc/postgresql-doc-15/html}
PAGES=${PAGES:-100000}
LINKS=${LINKS:-50}
HANGING=${HANGING:-500}
REPEAT=${REPEAT:-5}
PIDS=()

cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

cmake --preset bench -B "$BUILD" -DLINKLOOM_WERROR=ON >/dev/null
cmake --build "$BUILD" --target crawl_bench floor_fetch >/dev/null
DRIVER=$BUILD/bench/crawl_bench

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# nginx serving $1 on a free loopback port; sets NGINX_PORT.
start_nginx() {
  local root=$1 dir=$WORK/nginx-$RANDOM
  NGINX_PORT=$(free_port)
  mkdir -p "$dir"
  cat >"$dir/nginx.conf" <<CONF
worker_processes 4;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  include /etc/nginx/mime.types;
  keepalive_requests 100000;
  client_body_temp_path $dir; proxy_temp_path $dir; fastcgi_temp_path $dir;
  uwsgi_temp_path $dir; scgi_temp_path $dir;
  server { listen 127.0.0.1:$NGINX_PORT; root $root; }
}
CONF
  nginx -c "$dir/nginx.conf" -g 'daemon off;' >"$dir/stdout" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$NGINX_PORT/" && break
    sleep 0.05
  done
}

# "wall user sys maxrss_kb" of a command, via GNU time.
timed() { /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" "$@" >"$WORK/out" 2>&1 || true; tail -n1 "$WORK/time"; }

# The machine may be shared: engine and h2load runs alternate $REPEAT times and the
# medians are compared.
median() { python3 -c 'import statistics,sys; print(f"{statistics.median(float(x) for x in sys.argv[1:]):.2f}")' "$@"; }
field() { sed -E "s/.*$1=([0-9.]+).*/\1/" <<<"$2"; }

# The ceiling: h2load over exactly the URLs the engine audited. "h2load -i FILE" starts
# every client at the top of the list, so eight clients over one list fetch its head
# eight times; instead the list is cut into eight round-robin slices and eight
# single-connection h2load runs fetch one slice each, at the same time. Sets H_WALL,
# H_CPU (user + system seconds of all eight) and H_REQS (requests answered).
time_h2load() {
  local slices=8 k usr sys
  rm -f "$WORK"/slice-*
  awk -v n=$slices -v dir="$WORK" '{ print > (dir "/slice-" (NR - 1) % n) }' "$WORK/urls.txt"
  cat >"$WORK/h2load-slices.sh" <<SCRIPT
for f in "$WORK"/slice-*; do
  h2load --h1 -c 1 -n "\$(wc -l <"\$f")" -i "\$f" >"\$f.out" 2>&1 &
done
wait
SCRIPT
  read -r H_WALL usr sys _ < <(timed bash "$WORK/h2load-slices.sh")
  H_CPU=$(python3 -c "print(f'{$usr+$sys:.2f}')")
  H_REQS=0
  for k in "$WORK"/slice-*.out; do
    H_REQS=$((H_REQS + $(sed -nE 's/^requests: .* ([0-9]+) succeeded.*/\1/p' "$k")))
  done
}

# The floor: libcurl alone, eight threads over round-robin slices of the same URLs,
# every body copied into a buffer and nothing parsed ($1: reuse or client). Sets F_WALL
# and F_CPU.
time_floor() {
  local out
  out=$("$BUILD/bench/floor_fetch" "$WORK/urls.txt" 8 "$1")
  F_WALL=$(field wall_s "$out") F_CPU=$(field cpu_s "$out")
  echo "floor ($1): $out"
}

# The engine's whole run (crawl, the ten reports, audit.xlsx, report.html and crawl.sqlite)
# against the floor fetcher and the h2load ceiling over the URLs the engine audited, on the
# documentation in $2 starting at $3: wall time and CPU seconds of each, alternating
# $REPEAT times, the medians and their ratios.
throughput() {
  local label=$1 root=$2 start_path=$3
  echo "== Throughput: $label ($root), site mode, 8 workers, CPU limit 100 % (cores: $(nproc))"
  start_nginx "$root"
  local start=http://127.0.0.1:$NGINX_PORT/$start_path
  local e_walls=() e_crawls=() e_cpus=() e_rates=() f_walls=() f_cpus=() c_walls=() c_cpus=()
  local h_walls=() h_cpus=()
  local engine pages
  for _ in $(seq "$REPEAT"); do
    rm -rf "$WORK/run" && mkdir -p "$WORK/run"
    engine=$("$DRIVER" crawl "$start" site 8 100 0 "$WORK/urls.txt" "$WORK/run" db)
    echo "engine : $engine"
    e_walls+=("$(field wall_s "$engine")") e_crawls+=("$(field crawl_s "$engine")")
    e_cpus+=("$(field cpu_s "$engine")") e_rates+=("$(field pages_per_s "$engine")")
    pages=$(field pages "$engine")
    time_floor reuse
    f_walls+=("$F_WALL") f_cpus+=("$F_CPU")
    time_floor client
    c_walls+=("$F_WALL") c_cpus+=("$F_CPU")
    time_h2load
    h_walls+=("$H_WALL") h_cpus+=("$H_CPU")
    echo "h2load (8 slices, -c 1 each): requests=$pages answered=$H_REQS wall_s=$H_WALL cpu_s=$H_CPU"
  done
  E_RATE=$(median "${e_rates[@]}")
  local ew ecr ec fw fc cw cc hw hc
  ew=$(median "${e_walls[@]}") ecr=$(median "${e_crawls[@]}") ec=$(median "${e_cpus[@]}")
  fw=$(median "${f_walls[@]}") fc=$(median "${f_cpus[@]}")
  cw=$(median "${c_walls[@]}") cc=$(median "${c_cpus[@]}")
  hw=$(median "${h_walls[@]}") hc=$(median "${h_cpus[@]}")
  echo "medians: engine whole run wall_s=$ew crawl_s=$ecr cpu_s=$ec ($E_RATE pages/s); floor wall_s=$fw cpu_s=$fc; client-shaped floor wall_s=$cw cpu_s=$cc; h2load wall_s=$hw cpu_s=$hc"
  python3 -c "print(f'ratios : crawl/floor wall = {$ecr/$fw:.2f}x (goal <= 1.5x), whole run/crawl = {$ew/$ecr:.2f}x, whole-run cpu/floor cpu = {$ec/$fc:.2f}x (goal <= 2.5x)')"
  python3 -c "print(f'ratios : client-shaped floor/floor wall {$cw/$fw:.2f}x cpu {$cc/$fc:.2f}x; h2load/floor wall {$hw/$fw:.2f}x cpu {$hc/$fc:.2f}x')"
  START=$start
}

if [[ -d $RUST_DOCS ]]; then
  throughput "Rust documentation" "$RUST_DOCS" index.html
fi
throughput "Python documentation" "$DOCS" index.html

read -r W_WALL W_USR W_SYS W_RSS < <(cd "$WORK" && timed wget --spider -r -l inf -e robots=off -nv "$START")
# wget also requests style sheets, scripts and images; its pages are the HTML URLs.
W_REQS=$(grep -c ' URL:' "$WORK/out" || true)
W_PAGES=$(grep ' URL:' "$WORK/out" | grep -cE '\.html([?#][^ ]*)? ' || true)
W_RATE=$(python3 -c "print(f'{$W_PAGES/$W_WALL:.1f}')")
echo "wget   : pages=$W_PAGES requests=$W_REQS wall_s=$W_WALL pages_per_s=$W_RATE cpu_s=$(python3 -c "print(f'{$W_USR+$W_SYS:.2f}')") peak_rss_kb=$W_RSS"
python3 -c "print(f'ratio  : engine/wget = {$E_RATE/$W_RATE:.1f}x (goal >= 10x)')"
PYTHON_START=$START
if [[ -d $PG_DOCS ]]; then
  throughput "PostgreSQL documentation" "$PG_DOCS" index.html
fi
START=$PYTHON_START

# The same crawl writing its reports (the ten files, audit.xlsx, report.html), without
# and with crawl.sqlite: wall time and pages/s cover the crawl and every file (the
# database's end-of-run step runs beside the ten files and the workbook), crawl_s the
# crawl alone. Prints the medians of $2 pairs and the ratios.
database_cost() {
  local start=$1 repeat=$2
  local n_rates=() n_rss=() n_crawl=() d_rates=() d_rss=() d_crawl=() plain with
  for _ in $(seq "$repeat"); do
    rm -rf "$WORK/plain" "$WORK/db" && mkdir -p "$WORK/plain" "$WORK/db"
    plain=$("$DRIVER" crawl "$start" site 8 100 0 - "$WORK/plain")
    with=$("$DRIVER" crawl "$start" site 8 100 0 - "$WORK/db" db)
    echo "without: $plain"
    echo "with   : $with"
    n_rates+=("$(field pages_per_s "$plain")") n_rss+=("$(field peak_rss_kb "$plain")")
    n_crawl+=("$(field crawl_s "$plain")")
    d_rates+=("$(field pages_per_s "$with")") d_rss+=("$(field peak_rss_kb "$with")")
    d_crawl+=("$(field crawl_s "$with")")
  done
  local nr dr nm dm nc dc
  nr=$(median "${n_rates[@]}") dr=$(median "${d_rates[@]}")
  nm=$(median "${n_rss[@]}") dm=$(median "${d_rss[@]}")
  nc=$(median "${n_crawl[@]}") dc=$(median "${d_crawl[@]}")
  echo "medians: without $nr pages/s (crawl $nc s), $nm KB peak RSS; with $dr pages/s (crawl $dc s), $dm KB peak RSS"
  python3 -c "print(f'ratios : pages/s with/without = {100*$dr/$nr:.0f} %, crawl alone = {100*$nc/$dc:.0f} %, peak RSS with/without = {100*$dm/$nm:.0f} % (goal: within 10 %)')"
  echo "database: $(du -k "$WORK/db/crawl.sqlite" | cut -f1) KB, $(sqlite3 -readonly "$WORK/db/crawl.sqlite" 'SELECT (SELECT count(*) FROM page) || " pages, " || (SELECT count(*) FROM link) || " links"')"
}

echo "== Crawl database: the Python documentation without and with crawl.sqlite, alternating $REPEAT times"
database_cost "$START" "$REPEAT"

echo "== Memory: synthetic site of $PAGES pages x $LINKS internal links, MaxURLs 0"
SITE=${SITE:-}
if [[ -z $SITE ]]; then
  SITE=$WORK/site
  python3 "$ROOT/bench/crawl/gen_site.py" "$SITE" "$PAGES" "$LINKS"
fi
start_nginx "$SITE"
BIG=$("$DRIVER" crawl "http://127.0.0.1:$NGINX_PORT/p0.html" site 8 100 0)
echo "engine : $BIG (goal <= 4096 B per URL)"
echo "== Crawl database: the synthetic site without and with crawl.sqlite"
database_cost "http://127.0.0.1:$NGINX_PORT/p0.html" 1

echo "== Stop latency: $HANGING requests that never answer"
HPORT=$(free_port)
python3 "$ROOT/bench/crawl/hang_server.py" "$HPORT" >/dev/null &
PIDS+=($!)
sleep 0.5
echo "engine : $("$DRIVER" stop "http://127.0.0.1:$HPORT" "$HANGING" 2000) (goal <= 250 ms)"
