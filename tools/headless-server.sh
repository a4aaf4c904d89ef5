# shellcheck shell=bash
# Starts a headless update-server for a script and stops it again: only that server, by its
# process id. Source this file, then
#   headless_server_prepare                      makes the server's folder, $headless_server_dir,
#                                                and sets an EXIT trap that stops the server and
#                                                removes the folder
#   port=$(headless_server_free_port)            a free loopback TCP port
#   headless_server_start SERVER [ARGS...]       runs "SERVER --dir $headless_server_dir ARGS..."
#                                                in the background, its output in server.out
#                                                there, and waits up to 10 s for it to listen
# headless_server_stop stops it earlier.

headless_server_pid=
headless_server_dir=

headless_server_prepare() {
  headless_server_dir=$(mktemp -d)
  trap headless_server_cleanup EXIT
}

headless_server_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

headless_server_start() {
  local server=$1
  shift
  "$server" --dir "$headless_server_dir" "$@" >"$headless_server_dir/server.out" 2>&1 &
  headless_server_pid=$!
  local _
  for _ in $(seq 1 500); do
    grep -q listening "$headless_server_dir/server.out" 2>/dev/null && return 0
    sleep 0.02
  done
  return 0
}

headless_server_stop() {
  if [ -n "$headless_server_pid" ]; then
    kill "$headless_server_pid" 2>/dev/null || true
    wait "$headless_server_pid" 2>/dev/null || true
    headless_server_pid=
  fi
}

headless_server_cleanup() {
  headless_server_stop
  if [ -n "$headless_server_dir" ]; then
    rm -rf "$headless_server_dir"
  fi
}
