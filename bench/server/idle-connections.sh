#!/usr/bin/env bash
# Query rate of the headless update-server with and without many idle connections: first the
# queries alone (from 127.0.0.2), then the same queries while IDLE connections from 127.0.0.1
# stay open and silent. Prints both rates and their ratio.
#   bench/server/idle-connections.sh BUILD_DIR [IDLE] [COUNT] [CONCURRENCY]
# BUILD_DIR holds server/update-server and bench/server/server_load (a native build).
set -euo pipefail
# shellcheck source=tools/headless-server.sh
source "$(dirname "$0")/../../tools/headless-server.sh"
build=${1:?usage: idle-connections.sh BUILD_DIR [IDLE] [COUNT] [CONCURRENCY]}
idle=${2:-10000}
count=${3:-20000}
concurrency=${4:-32}
server=$(find "$build" -name update-server -type f -perm -u+x | head -n1)
load=$(find "$build" -name server_load -type f -perm -u+x | head -n1)
headless_server_prepare
work=$headless_server_dir

port=$(headless_server_free_port)
# The configuration file (GBK, named in UTF-8): the port, and room for every idle connection of
# one address (the default lets one address hold 64).
config_name=$(printf '\xe8\xbd\xaf\xe4\xbb\xb6\xe6\x9b\xb4\xe6\x96\xb0\xe6\x9c\x8d\xe5\x8a\xa1\xe5\x99\xa8\xe7\xab\xaf\xe9\x85\x8d\xe7\xbd\xae\xe6\x96\x87\xe4\xbb\xb6')
per_address_key=$(printf '每个地址连接数上限' | iconv -f UTF-8 -t GBK)
section=$(printf '配置' | iconv -f UTF-8 -t GBK)
port_key=$(printf '端口号' | iconv -f UTF-8 -t GBK)
printf '[%s]\r\n%s=%s\r\n%s=%s\r\n' "$section" "$port_key" "$port" "$per_address_key" $((idle + 100)) \
  >"$work/$config_name.ini"
headless_server_start "$server" --idle-timeout 600
cat "$work/server.out"

"$load" --port "$port" --from 127.0.0.2 --count 2000 --concurrency "$concurrency" >/dev/null || echo "warm-up incomplete"
echo "queries from 127.0.0.2 alone:"
alone=$("$load" --port "$port" --from 127.0.0.2 --count "$count" --concurrency "$concurrency" --max-seconds 120) || true
echo "  $alone"
echo "the same with $idle idle connections from 127.0.0.1:"
with_idle=$("$load" --port "$port" --from 127.0.0.2 --count "$count" --concurrency "$concurrency" --max-seconds 120 \
  --idle "$idle" --idle-from 127.0.0.1) || true
echo "  ${with_idle//$'\n'/$'\n'  }"
a=$(sed -n 's/.*: \([0-9]*\) queries\/s.*/\1/p' <<<"$alone")
b=$(sed -n 's/.*: \([0-9]*\) queries\/s.*/\1/p' <<<"$with_idle")
python3 -c "print('ratio with idle / alone: %.2f' % ($b / $a))"
