#!/usr/bin/env bash
# Serves a 256 MiB file (and a 16 MiB one) with nginx on loopback and downloads it with the
# updater's native download logic and with curl -o, in one run; prints both throughputs, the
# ratio and the peak memory.
#   bench/updater/compare-curl.sh BUILD_DIR [RUNS]
# BUILD_DIR is a native build holding bench/updater/updater_download_bench. The files live in a
# temporary directory (on /dev/shm when present, so that the disk does not decide the figures)
# and are removed afterwards.
set -euo pipefail
build=${1:?usage: compare-curl.sh BUILD_DIR [RUNS]}
runs=${2:-5}
bench=$(find "$build" -name updater_download_bench -type f -perm -u+x | head -n1)
command -v curl >/dev/null || { echo "curl is missing (apt-get install -y curl)"; exit 1; }
base=${PELLMAR_BENCH_TMP:-$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$base/pellmar-download-bench.XXXXXX")
# nginx workers run as an unprivileged user when started by root: they must read the files.
chmod 755 "$work"
nginx_pid=
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/html" "$work/logs" "$work/out"
head -c $((256 * 1024 * 1024)) /dev/urandom >"$work/html/large.bin"
head -c $((16 * 1024 * 1024)) /dev/urandom >"$work/html/small.bin"
cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    root $work/html;
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do (echo >/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.05; done

timeout 300 "$bench" --url "http://127.0.0.1:$port/large.bin" --small-url "http://127.0.0.1:$port/small.bin" \
  --dir "$work/out" --runs "$runs"
