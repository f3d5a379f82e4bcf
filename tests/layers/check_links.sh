#!/usr/bin/env bash
# The command line program needs no GUI library: none of QtGui, QtWidgets, QtPrintSupport
# among its NEEDED libraries (nor those of the libraries it loads).
set -uo pipefail
prog=${1:?tunebinder-cli}
command -v readelf >/dev/null || { echo "SKIP: readelf is not installed"; exit 77; }
needed=$(readelf -d "$prog" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "FAIL: no NEEDED entries read from $prog"; exit 1; }
bad=$(echo "$needed" | grep -E '^libQt6(Gui|Widgets|PrintSupport|OpenGL)\.' || true)
if [ -n "$bad" ]; then
  echo "FAIL: $prog needs $bad"
  exit 1
fi
# The libraries it loads, one level down (ldd lists the whole closure).
if command -v ldd >/dev/null; then
  bad=$(ldd "$prog" | grep -E 'libQt6(Gui|Widgets|PrintSupport)\.' || true)
  if [ -n "$bad" ]; then
    echo "FAIL: $prog loads $bad"
    exit 1
  fi
fi
echo "check_links: $(echo "$needed" | wc -l) libraries, no GUI library"
