#!/usr/bin/env bash
# Builds and starts the update server.
#
#   tools/run.sh            the headless server on this machine, run folder run/server/
#   tools/run.sh --window   the Windows program update-server.exe under Wine on your display,
#                           run folder run/windows/
#
# The configuration file and the login records live in the run folder; the server listens on
# the port stored there (12345 by default). Stop it with Ctrl+C (or close the window).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

mode=headless
case "${1:-}" in
  "") ;;
  --window) mode=window ;;
  *) echo "usage: tools/run.sh [--window]" >&2; exit 2 ;;
esac

"$root/tools/install-deps.sh"

if [ "$mode" = headless ]; then
  cmake -S "$root" -B "$root/build/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build/native" --target update-server -j "$(nproc)"
  mkdir -p "$root/run/server"
  exec "$root/build/native/server/update-server" --dir "$root/run/server"
fi

cmake -S "$root" -B "$root/build/mingw" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/mingw" --target update-server -j "$(nproc)"
mkdir -p "$root/run/windows"
cp "$root/build/mingw/server/update-server.exe" "$root/run/windows/"
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: set DISPLAY to show the window (or use tools/run.sh without --window)." >&2
  exit 1
fi
source "$root/tools/wine-env.sh"
echo "Starting update-server.exe under Wine in $root/run/windows"
cd "$root/run/windows"
exec wine update-server.exe
