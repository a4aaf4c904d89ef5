#!/usr/bin/env bash
# Queries per second of the headless update-server with check-ins recorded and without, side by
# side: two servers on loopback, the same records, one with "记录软件签到=0"; the load tool sends
# every query with a check-in header (as the library does) to each in turn, several rounds, and
# the ratio of the medians is printed. Recording must cost the server next to nothing, since its
# writes are batched on a thread of their own.
#   bench/server/compare-checkins.sh BUILD_DIR [COUNT] [CONCURRENCY] [ROUNDS]
# BUILD_DIR holds server/update-server and bench/server/server_load (a native build).
set -euo pipefail
build=${1:?usage: compare-checkins.sh BUILD_DIR [COUNT] [CONCURRENCY] [ROUNDS]}
count=${2:-20000}
concurrency=${3:-64}
rounds=${4:-5}
server=$(find "$build" -name update-server -type f -perm -u+x | head -n1)
load=$(find "$build" -name server_load -type f -perm -u+x | head -n1)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# The configuration file's name and keys in GBK, as the server keeps them.
config_name=$(printf '\xe8\xbd\xaf\xe4\xbb\xb6\xe6\x9b\xb4\xe6\x96\xb0\xe6\x9c\x8d\xe5\x8a\xa1\xe5\x99\xa8\xe7\xab\xaf\xe9\x85\x8d\xe7\xbd\xae\xe6\x96\x87\xe4\xbb\xb6').ini
section=$'[\xc5\xe4\xd6\xc3]'            # 配置
port_key=$'\xb6\xcb\xbf\xda\xba\xc5'       # 端口号
checkins_key=$(printf '记录软件签到' | iconv -f UTF-8 -t GBK)

start_server() {  # NAME CHECKINS(1|0); sets server_port
  local dir=$work/$1 port
  port=$(free_port)
  mkdir -p "$dir"
  {
    printf '%s\r\n%s=%s\r\n' "$section" "$port_key" "$port"
    printf 'bench application=bench application\xa1\xf51.6\xa1\xf50\xa1\xf5http://h/b.exe\xa1\xf5\xa1\xf5\r\n'
    if [ "$2" = 0 ]; then printf '%s=0\r\n' "$checkins_key"; fi
  } >"$dir/$config_name"
  "$server" --dir "$dir" >"$dir/server.out" &
  pids+=($!)
  for _ in $(seq 100); do grep -q listening "$dir/server.out" 2>/dev/null && break; sleep 0.05; done
  server_port=$port
}
# Not in a command substitution: the servers' ids must reach this shell, which stops them.
start_server on 1
on_port=$server_port
start_server off 0
off_port=$server_port

run() {  # PORT -> queries per second
  "$load" --port "$1" --count "$count" --concurrency "$concurrency" --checkins 1000 --max-seconds 120 |
    sed -n 's/.*: \([0-9]*\) queries\/s.*/\1/p'
}
run "$on_port" >/dev/null
run "$off_port" >/dev/null
on=()
off=()
for round in $(seq "$rounds"); do
  on+=("$(run "$on_port")")
  off+=("$(run "$off_port")")
  echo "round $round: check-ins on ${on[-1]} queries/s, off ${off[-1]} queries/s"
done
kill "${pids[@]}"
wait 2>/dev/null || true
pids=()
rows=$(sqlite3 "$work/on/"*.sqlite3 'SELECT COUNT(*) FROM checkins;')
echo "check-ins stored by the recording server: $rows (expected $(( (rounds + 1) * count )))"
if ! compgen -G "$work/off/*.sqlite3" >/dev/null; then echo "the other server kept no database"; fi
python3 - "${on[*]}" "${off[*]}" <<'PY'
import statistics, sys
on = [int(x) for x in sys.argv[1].split()]
off = [int(x) for x in sys.argv[2].split()]
# Each round's pair ran back to back, so the median of the pairs' ratios stands up best to a
# machine whose speed drifts during the run.
print("median: check-ins on %d, off %d queries/s; median ratio of the rounds on/off %.2f" % (
    statistics.median(on), statistics.median(off), statistics.median(a / b for a, b in zip(on, off))))
PY
