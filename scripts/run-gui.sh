#!/usr/bin/env bash
# Starts the GUI; without a display (a bare server or a terminal session) it runs under Xvfb.
set -euo pipefail
prog=$1; shift
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting under xvfb-run." >&2
  exec xvfb-run -a -s "-screen 0 1400x900x24" "$prog" "$@"
fi
exec "$prog" "$@"
