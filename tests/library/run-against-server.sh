#!/usr/bin/env bash
# Runs the C test of the library against a headless update-server on a free loopback port, with
# the record it expects saved by pellmar-tool. Usage: run-against-server.sh SERVER TOOL TEST
set -euo pipefail
# shellcheck source=tools/headless-server.sh
source "$(dirname "$0")/../../tools/headless-server.sh"
server=$1 tool=$2 test=$3
headless_server_prepare
dir=$headless_server_dir
port=$(headless_server_free_port)
"$tool" port --dir "$dir" "$port" >/dev/null
"$tool" set --dir "$dir" libtest --version 2.0 --forced 1 --url http://127.0.0.1:1/new.exe --info x >/dev/null
headless_server_start "$server"
"$test" "$port"
