# Sourced by the test scripts: the Wine environment of the Windows programs, and a prefix made
# once per checkout. ANSI code page 936 comes from the Chinese locale.
_pellmar_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${PELLMAR_WINEPREFIX:-$_pellmar_root/build/wineprefix}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=zh_CN.UTF-8
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
) 9>"$WINEPREFIX.lock"
# A persistent wineserver keeps every program start fast.
wineserver -p >/dev/null 2>&1 || true
