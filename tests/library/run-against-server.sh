#!/usr/bin/env bash
# Runs the C test of the library against a headless update-server on a free loopback port, with
# the record it expects saved by pellmar-tool. Usage: run-against-server.sh SERVER TOOL TEST
set -euo pipefail
server=$1 tool=$2 test=$3
dir=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$tool" port --dir "$dir" "$port" >/dev/null
"$tool" set --dir "$dir" libtest --version 2.0 --forced 1 --url http://127.0.0.1:1/new.exe --info x >/dev/null
"$server" --dir "$dir" >"$dir/server.out" &
pid=$!
for _ in $(seq 1 500); do
  grep -q listening "$dir/server.out" 2>/dev/null && break
  sleep 0.02
done
"$test" "$port"
