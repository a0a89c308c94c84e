#!/usr/bin/env bash
# Serves a 1 KiB page with nginx on loopback and measures it with h2load (the
# ceiling) and with http_bench (our client). Usage: bench/http_bench.sh <http_bench>
set -euo pipefail
bench=${1:?usage: http_bench.sh <path to http_bench>}
dir=$(mktemp -d)
chmod 755 "$dir"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$dir/html" "$dir/logs"
head -c 1024 /dev/zero | tr '\0' 'a' > "$dir/html/page.html"
cat > "$dir/nginx.conf" <<CONF
worker_processes 4;
pid $dir/nginx.pid;
error_log $dir/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  server { listen 127.0.0.1:$port; root $dir/html; }
}
CONF
nginx -p "$dir" -c "$dir/nginx.conf" -g 'daemon off;' &
pid=$!
trap 'kill $pid; wait $pid 2>/dev/null; rm -rf "$dir"' EXIT
sleep 0.5
url=http://127.0.0.1:$port/page.html
echo "h2load --h1 -c1 (sequential):"; h2load --h1 -n 20000 -c 1 "$url" | grep 'finished in'
echo "h2load --h1 -c8 -t8:";          h2load --h1 -n 20000 -c 8 -t 8 "$url" | grep 'finished in'
"$bench" "$url" 20000
