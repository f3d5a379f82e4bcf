#!/usr/bin/env bash
# Widgets live in ui/ folders: no other source file includes a QtWidgets header. The
# windowed program's main() is the one exception.
set -uo pipefail
src=${1:?source folder}
widgets=${2:?QtWidgets include folder}
[ -d "$widgets" ] || { echo "FAIL: no QtWidgets headers at $widgets"; exit 1; }
found=0
checked=0
while IFS= read -r -d '' f; do
  case "$f" in
    */ui/* | */app/tunebinder_main.cpp) continue ;;
  esac
  checked=$((checked + 1))
  while IFS= read -r h; do
    if [[ $h == QtWidgets/* || $h == QtWidgets ]] || [ -e "$widgets/$h" ]; then
      echo "FAIL: ${f#"$src"/} includes <$h> (a QtWidgets header) outside ui/"
      found=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$f")
done < <(find "$src" \( -name '*.cpp' -o -name '*.h' \) -print0)
[ "$checked" -gt 0 ] || { echo "FAIL: no source files under $src"; exit 1; }
[ "$found" -eq 0 ] || exit 1
echo "check_includes: $checked files outside ui/ include no QtWidgets header"
