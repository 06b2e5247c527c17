#!/usr/bin/env bash
# The real application on a Wayland-only desktop: weston runs inside a private Xvfb (its X11 back end
# has an input seat, which Qt needs; the headless back end has none), the program is started with only
# WAYLAND_DISPLAY set and no platform chosen for it, and its main window must appear as a Wayland client.
set -euo pipefail
binary=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "$1" >&2
  for f in weston.log app.log; do
    [ -f "$work/$f" ] && { echo "--- $f" >&2; tail -n 40 "$work/$f" >&2; }
  done
  exit 1
}
# Polls a condition for up to ten seconds.
wait_for() {
  for _ in $(seq 1 100); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}
# The share of pure white in what weston's output shows (the window's light panels; weston's own
# background and panel have none).
white_share() {
  DISPLAY=$x11 import -window root "$work/shot.png" 2>/dev/null &&
    convert "$work/shot.png" -fuzz 1% -fill black +opaque white -format '%[fx:mean]' info:
}

mkfifo "$work/fifo"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/fifo" >/dev/null 2>&1 &
pids+=($!)
read -r n <"$work/fifo"
x11=":$n"

runtime=$work/runtime
mkdir -m 700 "$runtime"
DISPLAY=$x11 XDG_RUNTIME_DIR=$runtime weston --no-config --backend=x11-backend.so --use-pixman \
  --width=1200 --height=850 --socket=norvak-wayland --idle-time=0 >"$work/weston.log" 2>&1 &
pids+=($!)
wait_for '[ -S "$runtime/norvak-wayland" ]' || fail "weston did not start"
wait_for 'awk "BEGIN { exit !($(white_share) < 0.05) }"' || fail "weston's output is white before the window"

# Only the Wayland display: no X display, no platform named, so Qt must choose Wayland itself.
# WAYLAND_DEBUG makes the client library log every request the program sends to the compositor.
env -u DISPLAY -u XAUTHORITY -u QT_QPA_PLATFORM -u QT_QPA_PLATFORMTHEME \
  HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
  XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=norvak-wayland WAYLAND_DEBUG=client NO_COLOR=1 \
  "$binary" >"$work/app.log" 2>&1 &
pids+=($!)

log=$work/app.log
wait_for 'grep -q "set_title(\"NorvakRDP\")" "$log"' || fail "no Wayland toplevel titled NorvakRDP"
grep -q 'set_app_id("com.norvak.NorvakRDP")' "$log" || fail "the Wayland app id is not com.norvak.NorvakRDP"
grep -q 'set_min_size(800, 500)' "$log" || fail "the minimum size 800 x 500 was not given to the compositor"
# Shown: the compositor configured the surface and the program answered with a picture.
wait_for 'grep -q "ack_configure" "$log" && grep -q "wl_surface@[0-9]*\.attach(wl_buffer@" "$log"' ||
  fail "the window was never drawn"
wait_for 'awk "BEGIN { exit !($(white_share) > 0.2) }"' || fail "the window does not show on weston's output"
test -f "$work/home/data/norvakrdp/rdp_state.db" || fail "database not created"
grep -q "Starting NorvakRDP" "$log" || fail "no start line"
if grep -q "Could not find the Qt platform plugin" "$log"; then fail "a platform plugin is missing"; fi
echo "window shown under Wayland"
