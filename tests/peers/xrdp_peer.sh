#!/usr/bin/env bash
# A real xrdp server with an Xvnc session back end on loopback, for clipboard and display-control tests.
#   xrdp_peer.sh start DIR PORT   starts xrdp-sesman and xrdp with private configuration in DIR
#   xrdp_peer.sh display DIR      prints the display of the latest session (":60"), once it runs
#   xrdp_peer.sh stop DIR         stops them and the session they started
# Needs root (it creates the local test user). The session display is :60, well above the displays
# that tests' own Xvfb servers take.
set -euo pipefail
cmd=$1
dir=$2
user=norvaktest
password=norvak-test-pw

stop() {
  for f in "$dir"/xrdp.pid "$dir"/sesman.pid; do
    [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null || true
  done
  pkill -u "$user" 2>/dev/null || true
  for _ in $(seq 1 50); do
    pgrep -u "$user" >/dev/null 2>&1 || break
    sleep 0.1
  done
  pkill -9 -u "$user" 2>/dev/null || true
  # A session display whose server is gone must not push the next session to another number.
  for n in $(seq 60 69); do
    if ! pgrep -f "Xvnc :$n " >/dev/null 2>&1; then
      rm -f "/tmp/.X11-unix/X$n" "/tmp/.X$n-lock"
    fi
  done
}

case "$cmd" in
start)
  port=$3
  mkdir -p "$dir" /run/xrdp/sockdir
  chmod 1777 /run/xrdp/sockdir
  if ! id "$user" >/dev/null 2>&1; then
    useradd -m -s /bin/bash "$user"
  fi
  echo "$user:$password" | chpasswd
  home=$(getent passwd "$user" | cut -d: -f6)
  cat >"$home/startwm.sh" <<'WM'
#!/bin/sh
exec sleep infinity
WM
  chmod +x "$home/startwm.sh"
  chown "$user:" "$home/startwm.sh"
  sed -e "s#^port=3389#port=tcp://127.0.0.1:$port#" \
      -e "s#^autorun=.*#autorun=Xvnc#" \
      -e "s#^LogFile=xrdp.log#LogFile=$dir/xrdp.log#" \
      -e "s#^EnableSyslog=true#EnableSyslog=false#" \
      /etc/xrdp/xrdp.ini >"$dir/xrdp.ini"
  sed -e "s#^LogFile=xrdp-sesman.log#LogFile=$dir/sesman.log#" \
      -e "s#^EnableSyslog=true#EnableSyslog=false#" \
      -e "s#^X11DisplayOffset=.*#X11DisplayOffset=60#" \
      /etc/xrdp/sesman.ini >"$dir/sesman.ini"
  xrdp-sesman -n -c "$dir/sesman.ini" >"$dir/sesman.out" 2>&1 &
  echo $! >"$dir/sesman.pid"
  xrdp -n -c "$dir/xrdp.ini" >"$dir/xrdp.out" 2>&1 &
  echo $! >"$dir/xrdp.pid"
  for _ in $(seq 1 50); do
    if (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; then
      echo "xrdp listening on 127.0.0.1:$port as $user/$password"
      exit 0
    fi
    sleep 0.1
  done
  echo "xrdp did not start" >&2
  cat "$dir"/*.out "$dir"/*.log >&2 2>/dev/null || true
  stop
  exit 1
  ;;
display)
  n=$(sed -n 's/.*Starting window manager on display \([0-9]*\).*/\1/p' "$dir/sesman.log" 2>/dev/null | tail -n 1)
  [ -n "$n" ] && echo ":$n"
  ;;
stop)
  stop
  ;;
esac
