#!/bin/sh
# Runs a command under an X server of its own (Xvfb on a free display number, 1280 x 1024, or the
# size given as --screen WIDTHxHEIGHT before the command), so the window tests pass on a machine
# without a display; with --window-manager (after --screen) openbox runs on it too. Exits 77 (a
# skipped test) when Xvfb, xdotool or the window manager is not installed.
set -u
screen=1280x1024
manager=""
if [ "${1:-}" = "--screen" ]; then
  screen=$2
  shift 2
fi
if [ "${1:-}" = "--window-manager" ]; then
  manager=openbox
  shift
fi
for program in Xvfb xdotool $manager ${manager:+xprop xwininfo}; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "$program is not installed: the window tests are skipped (apt-get install xvfb xdotool)"
    exit 77
  fi
done

folder=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$folder/display" 2>"$folder/xvfb.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$folder"' EXIT
trap 'exit 143' TERM INT

# Xvfb writes its display number once it accepts clients.
tries=0
while [ ! -s "$folder/display" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 100 ]; then
    echo "Xvfb did not start:"; cat "$folder/xvfb.log"; exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done

DISPLAY=:$(head -n 1 "$folder/display")
export DISPLAY
unset WAYLAND_DISPLAY
export SDL_VIDEODRIVER=x11
if [ -n "$manager" ]; then
  "$manager" >"$folder/manager.log" 2>&1 &
  managing=$!
  trap 'kill "$managing" "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$folder"' EXIT
  # The manager names itself on the root window once it runs.
  tries=0
  while ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    if [ "$tries" -ge 100 ]; then echo "$manager did not start:"; cat "$folder/manager.log"; exit 1; fi
    tries=$((tries + 1))
    sleep 0.1
  done
fi
"$@"
status=$?
exit "$status"
