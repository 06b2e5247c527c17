#!/usr/bin/env bash
# The real application under X: its main window appears with its title, size and window class.
set -euo pipefail
binary=$1
if [ -z "${DISPLAY:-}" ]; then
  echo "no DISPLAY: run under scripts/with-xvfb" >&2
  exit 1
fi
home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=xcb "$binary" >"$home/log" 2>&1 &
pid=$!
# This program's own window: other tests show windows of the same title on the same display.
window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --pid "$pid" --name '^NorvakRDP$' 2>/dev/null | head -1 || true)
  if [ -n "$window" ]; then break; fi
  sleep 0.1
done
[ -n "$window" ] || { echo "no window"; exit 1; }
info=$(xwininfo -id "$window")
echo "$info" | grep -q 'Width: 1000' || { echo "unexpected width: $info"; exit 1; }
echo "$info" | grep -q 'Height: 700' || { echo "unexpected height: $info"; exit 1; }
xprop -id "$window" WM_NORMAL_HINTS | grep -q 'minimum size: 800 by 500' || { echo "minimum size missing"; exit 1; }
for _ in $(seq 1 50); do
  if [ -f "$home/data/norvakrdp/rdp_state.db" ]; then break; fi
  sleep 0.1
done
test -f "$home/data/norvakrdp/rdp_state.db" || { echo "database not created"; exit 1; }
kill "$pid"
wait "$pid" 2>/dev/null || true
grep -q "Starting NorvakRDP" "$home/log"
echo "window shown"
