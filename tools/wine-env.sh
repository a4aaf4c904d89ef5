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
    wineboot -i >/dev/null 2>&1 9>&-
    wineserver -w 9>&-
  fi
  # The programs started here must not inherit the lock (descriptor 9): a server or service
  # that outlived this block would hold it.
  #
  # A persistent wineserver keeps every program start fast. It is started before any other
  # Wine program of this script: "wineserver -p" cannot make a server that is already running
  # persistent, and such a server ends a few seconds after its last program, after which every
  # program start begins a new session (about 2.5 s each).
  wineserver -p >/dev/null 2>&1 9>&- || true
  # Windows draw their own title bars, as on Windows, rather than leaving them to the small
  # window manager of the test display, which draws none; the caption buttons need the
  # Marlett font registered in the prefix.
  if [ ! -f "$WINEPREFIX/.pellmar-captions" ]; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 9>&-
    marlett=/usr/share/wine/fonts/marlett.ttf
    if [ -f "$marlett" ]; then
      cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/"
      wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' \
        /v 'Marlett (TrueType)' /d marlett.ttf /f >/dev/null 2>&1 9>&-
    fi
    touch "$WINEPREFIX/.pellmar-captions"
  fi
) 9>"$WINEPREFIX.lock"
# The first program of a new wineserver also starts Wine's own background services, and they
# inherit its standard output. Started here, with nothing to inherit, they cannot keep a test's
# output pipe open after the test's program has ended (a caller that reads to the end of that
# pipe would wait for as long as the services live).
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
