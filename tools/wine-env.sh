# Sourced by the test scripts: the Wine environment of the Windows programs, and a prefix made
# once per checkout. ANSI code page 936 comes from the Chinese locale; PELLMAR_WINE_LANG picks
# another (en_US.UTF-8 gives code page 1252, for the second end-to-end pass).
_pellmar_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${PELLMAR_WINEPREFIX:-$_pellmar_root/build/wineprefix}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=${PELLMAR_WINE_LANG:-zh_CN.UTF-8}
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
  # Chinese glyphs on a machine of any code page, as East Asian fonts give them on Windows: the
  # Chinese faces the programs ask for are the installed WenQuanYi font, and the Western user
  # interface faces (and the fallback font that has no Latin letters) borrow the glyphs they
  # lack from it. Without this Wine draws boxes under code page 1252.
  if [ ! -f "$WINEPREFIX/.pellmar-cjk-fonts" ]; then
    for face in SimSun 宋体 NSimSun 新宋体; do
      wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "WenQuanYi Micro Hei" /f \
        >/dev/null 2>&1 9>&-
    done
    for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI" "Droid Sans Fallback"; do
      wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
        /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f >/dev/null 2>&1 9>&-
    done
    touch "$WINEPREFIX/.pellmar-cjk-fonts"
  fi
  # A prefix for a screen of another DPI than 96 (PELLMAR_WINE_DPI; 144 is 150 %): the value
  # that Windows keeps for the display's scale.
  if [ -n "${PELLMAR_WINE_DPI:-}" ] && [ ! -f "$WINEPREFIX/.pellmar-dpi-$PELLMAR_WINE_DPI" ]; then
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$PELLMAR_WINE_DPI" /f \
      >/dev/null 2>&1 9>&-
    touch "$WINEPREFIX/.pellmar-dpi-$PELLMAR_WINE_DPI"
  fi
) 9>"$WINEPREFIX.lock"
# The first program of a new wineserver also starts Wine's own background services, and they
# inherit its standard output. Started here, with nothing to inherit, they cannot keep a test's
# output pipe open after the test's program has ended (a caller that reads to the end of that
# pipe would wait for as long as the services live).
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
