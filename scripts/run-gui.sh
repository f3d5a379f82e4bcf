#!/usr/bin/env bash
# Starts the GUI; without a display (a bare server or a terminal session) it runs on a
# virtual X display (Xvfb), and says how to look at it.
set -euo pipefail
prog=$1; shift
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$prog" "$@"
fi
command -v Xvfb >/dev/null || { echo "No display, and Xvfb is not installed (scripts/install-deps.sh build)." >&2; exit 1; }
# The first free display number from :99 on.
n=99
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
cat >&2 <<EOT
No display found: Tunebinder runs on the virtual display :$n, which nobody sees.
To look at it, from another terminal:
  a screenshot:   DISPLAY=:$n import -window root shot.png     (imagemagick)
  live, by VNC:   x11vnc -display :$n -localhost -nopw   then a VNC viewer on localhost:5900
Close it with Ctrl+C here.
EOT
DISPLAY=":$n" "$prog" "$@"
