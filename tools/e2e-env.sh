# Sourced by the end-to-end tests and scripts: an X display for the window programs and the Wine
# environment (tools/wine-env.sh). When DISPLAY is unset or unusable, one Xvfb is started on
# display :99 (or PELLMAR_E2E_DISPLAY), 1920x1200x24 (room for the windows at 150 %), with the
# small window manager evilwm when it is installed, and left running for later runs; DISPLAY is
# exported. The display comes first: the Wine session that wine-env.sh starts takes the
# screen's size from the display it finds, and without one it assumes a screen of 1024x768 for
# as long as it runs.
_pellmar_e2e_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

_pellmar_display_usable() {
  [ -n "$1" ] && xdpyinfo -display "$1" >/dev/null 2>&1
}

_pellmar_display=${PELLMAR_E2E_DISPLAY:-:99}
if _pellmar_display_usable "${DISPLAY:-}"; then
  :
else
  (
    flock 8
    if ! _pellmar_display_usable "$_pellmar_display"; then
      # A stale lock file of a display server that is gone would make Xvfb refuse the display.
      _n=${_pellmar_display#:}
      if [ -f "/tmp/.X$_n-lock" ] && ! kill -0 "$(tr -d ' ' <"/tmp/.X$_n-lock")" 2>/dev/null; then
        rm -f "/tmp/.X$_n-lock" "/tmp/.X11-unix/X$_n"
      fi
      # fd 8 (the lock) is closed for Xvfb, which outlives this shell.
      setsid Xvfb "$_pellmar_display" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 </dev/null 8>&- &
      for _i in $(seq 1 100); do
        _pellmar_display_usable "$_pellmar_display" && break
        sleep 0.1
      done
    fi
    # Without a window manager Wine waits two seconds for every window it hides, so a small
    # one runs on the display, started once (its process id is kept beside the lock).
    _wm_pid_file=/tmp/pellmar-wm${_pellmar_display#:}.pid
    if command -v evilwm >/dev/null 2>&1 &&
      ! { [ -f "$_wm_pid_file" ] && kill -0 "$(cat "$_wm_pid_file")" 2>/dev/null; }; then
      DISPLAY=$_pellmar_display evilwm >/dev/null 2>&1 </dev/null 8>&- &
      echo $! >"$_wm_pid_file"
    fi
  ) 8>"/tmp/pellmar-xvfb${_pellmar_display#:}.lock"
  export DISPLAY=$_pellmar_display
fi
unset -f _pellmar_display_usable
. "$_pellmar_e2e_root/tools/wine-env.sh"
