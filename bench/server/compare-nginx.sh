#!/usr/bin/env bash
# Runs the load tool against the headless update-server and against nginx serving a small static
# file with "Connection: close", both on loopback, and prints both figures and their ratio.
#   bench/server/compare-nginx.sh BUILD_DIR [COUNT] [CONCURRENCY]
# BUILD_DIR holds server/update-server and bench/server/server_load (a native build).
set -euo pipefail
build=${1:?usage: compare-nginx.sh BUILD_DIR [COUNT] [CONCURRENCY]}
count=${2:-20000}
concurrency=${3:-64}
server=$(find "$build" -name update-server -type f -perm -u+x | head -n1)
load=$(find "$build" -name server_load -type f -perm -u+x | head -n1)
work=$(mktemp -d)
# nginx workers run as an unprivileged user when started by root: they must read the files.
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# update-server with its default configuration, but on a free port.
server_port=$(free_port)
mkdir -p "$work/server"
printf '[\xc5\xe4\xd6\xc3]\r\n\xb6\xcb\xbf\xda\xba\xc5=%s\r\n' "$server_port" >"$work/server/$(printf '\xe8\xbd\xaf\xe4\xbb\xb6\xe6\x9b\xb4\xe6\x96\xb0\xe6\x9c\x8d\xe5\x8a\xa1\xe5\x99\xa8\xe7\xab\xaf\xe9\x85\x8d\xe7\xbd\xae\xe6\x96\x87\xe4\xbb\xb6').ini"
"$server" --dir "$work/server" >"$work/server.out" &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/server.out" 2>/dev/null && break; sleep 0.05; done
cat "$work/server.out"

# nginx, not a daemon, serving a reply of the same size (24 bytes) with "Connection: close".
nginx_port=$(free_port)
mkdir -p "$work/nginx/html" "$work/nginx/logs"
printf 'U2FsdGVkX18AAAAAAAAAAA==' >"$work/nginx/html/reply.txt"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log $work/nginx/logs/access.log;
  keepalive_timeout 0;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/html;
    # The static module refuses POST; answer it with the file like a GET.
    location / { error_page 405 =200 \$uri; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)
for _ in $(seq 100); do (echo >/dev/tcp/127.0.0.1/$nginx_port) 2>/dev/null && break; sleep 0.05; done

# Warm-up, then the measured runs.
"$load" --port "$server_port" --count 1000 --concurrency "$concurrency" >/dev/null || echo "warm-up incomplete"
"$load" --port "$nginx_port" --path /reply.txt --expect-status --count 1000 --concurrency "$concurrency" >/dev/null || echo "warm-up incomplete"
echo "update-server:"
server_line=$("$load" --port "$server_port" --count "$count" --concurrency "$concurrency" --max-seconds 120) || true
echo "  $server_line"
echo "nginx:"
nginx_line=$("$load" --port "$nginx_port" --path /reply.txt --expect-status --count "$count" --concurrency "$concurrency" --max-seconds 120) || true
echo "  $nginx_line"

records=$(find "$work/server" -name '*.txt' -exec cat {} + | grep -c $'\r$' || true)
echo "login lines written: $records (expected $((count + 1000)))"
server_qps=$(sed -n 's/.*: \([0-9]*\) queries\/s.*/\1/p' <<<"$server_line")
nginx_qps=$(sed -n 's/.*: \([0-9]*\) queries\/s.*/\1/p' <<<"$nginx_line")
python3 -c "print('ratio update-server / nginx: %.2f' % ($server_qps / $nginx_qps))"
