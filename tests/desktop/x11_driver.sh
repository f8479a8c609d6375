# Drives quillmark's windows on a private X server with xdotool: one function
# per action. Sourced by the desktop scenarios; it expects WORK (a private
# folder), QUILLMARK and QM to be set, and leaves the status of the last
# failed wait in REASON.

WAIT=${QM_X11_WAIT:-10}   # seconds a window or an exit is waited for
APP_PID=
APP_LOG=
XVFB_PID=

# A private server on the first free display, with its number from -displayfd.
start_x() {
  local number=$WORK/display
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local tries=0
  until [ -s "$number" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then
      echo "Xvfb did not start:"; cat "$WORK/xvfb.log"; return 1
    fi
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$number")"
}

stop_x() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=
}

# A fresh profile: its own home, settings, data and runtime folders.
make_profile() {
  local home=$WORK/profile-$1
  mkdir -p "$home/home" "$home/config" "$home/data" "$home/run"
  chmod 700 "$home/run"
}

# Runs a command as profile $1 would: its folders, the private display, the
# windows through X (a test runner may have asked for offscreen ones), and
# no session bus of the user's.
as_profile() {
  local home=$WORK/profile-$1
  shift
  env -u WAYLAND_DISPLAY HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
      XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 "$@"
}

settings_file() { echo "$WORK/profile-$1/config/quillmark/registry.reg"; }

# Starts quillmark as profile $1 with the other arguments, in the background.
start_app() {
  local profile=$1
  shift
  APP_LOG=$WORK/quillmark-$((++APP_RUNS)).log
  echo "quillmark $*" >"$APP_LOG"
  as_profile "$profile" "$QUILLMARK" "$@" >>"$APP_LOG" 2>&1 &
  APP_PID=$!
}

app_running() { [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; }

# Waits for the program to end; its status goes to APP_STATUS. A program
# still running after the wait is ended and the wait fails.
wait_app() {
  local deadline=$((SECONDS + WAIT))
  while app_running && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  if app_running; then
    REASON="the program was still running after ${WAIT}s (windows: $(visible_titles))"
    stop_app
    return 1
  fi
  wait "$APP_PID" 2>/dev/null
  APP_STATUS=$?
  APP_PID=
}

# Ends a program left running (only the one this driver started).
stop_app() {
  if app_running; then
    kill "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
  fi
  APP_PID=
}

# The titles of the visible top-level windows, separated by " | ".
visible_titles() {
  local id titles=
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    titles+="${titles:+ | }$(xdotool getwindowname "$id" 2>/dev/null)"
  done
  echo "${titles:-none}"
}

# A title as an anchored pattern for xdotool's --name.
title_pattern() { printf '^%s$' "$(printf '%s' "$1" | sed 's/[][\\.^$*+?(){}|]/\\&/g')"; }

# Waits for a visible window titled exactly $1 and leaves its id in WINDOW.
# Fails as soon as the program ends without showing it.
wait_window() {
  local pattern deadline=$((SECONDS + WAIT))
  pattern=$(title_pattern "$1")
  WINDOW=
  while [ $SECONDS -lt $deadline ]; do
    WINDOW=$(timeout 0.5 xdotool search --sync --onlyvisible --name "$pattern" 2>/dev/null | head -n1)
    [ -n "$WINDOW" ] && return 0
    if ! app_running; then
      wait "$APP_PID" 2>/dev/null
      APP_STATUS=$?
      APP_PID=
      REASON="the program ended with status $APP_STATUS before \"$1\" showed"
      return 1
    fi
  done
  REASON="no \"$1\" window after ${WAIT}s (windows: $(visible_titles))"
  return 1
}

window_shown() { xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1"; }

# Waits until window $1 is no longer shown.
wait_window_gone() {
  local deadline=$((SECONDS + WAIT))
  while [ $SECONDS -lt $deadline ]; do
    window_shown "$1" || return 0
    sleep 0.1
  done
  REASON="window $1 ($(xdotool getwindowname "$1" 2>/dev/null)) still shown after ${WAIT}s"
  return 1
}

# Gives window $1 the keyboard. There is no window manager: the focus is set
# directly, and what is typed goes to the widget that has it in that window.
focus_window() {
  xdotool windowfocus --sync "$1" 2>/dev/null || { REASON="cannot focus window $1"; return 1; }
  sleep 0.2
}

# Types text into the focused widget (through XTEST, as a keyboard would).
type_text() { xdotool type --delay 15 -- "$1"; }

# Presses keys in turn, e.g. press Tab space, press alt+y.
press() { xdotool key --delay 60 "$@"; }

# Focuses the window titled $1 and presses keys in it.
press_in() {
  local title=$1
  shift
  wait_window "$title" && focus_window "$WINDOW" && press "$@"
}

# Shows what a failed step left: the program's output, the windows and a
# picture of the screen, all in WORK.
dump_failure() {
  local name=$1 shot=$WORK/$1.png
  {
    echo "--- $name: windows: $(visible_titles)"
    [ -n "$APP_LOG" ] && [ -f "$APP_LOG" ] && { echo "--- quillmark output ($APP_LOG):"; cat "$APP_LOG"; }
  } | sed 's/^/    /'
  if command -v import >/dev/null 2>&1 && import -window root "$shot" 2>/dev/null; then
    echo "    screenshot: $shot"
  fi
}

# The titles of the visible windows other than window $1.
other_titles() {
  local id titles=
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    [ "$id" = "$1" ] && continue
    titles+="${titles:+ | }$(xdotool getwindowname "$id" 2>/dev/null)"
  done
  echo "$titles"
}

# Waits until a command succeeds; $1 says what is waited for.
wait_until() {
  local what=$1 deadline=$((SECONDS + WAIT))
  shift
  until "$@"; do
    if [ $SECONDS -ge $deadline ]; then
      REASON="$what did not happen within ${WAIT}s (windows: $(visible_titles))"
      return 1
    fi
    sleep 0.1
  done
}
