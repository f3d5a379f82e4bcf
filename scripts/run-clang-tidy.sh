#!/usr/bin/env bash
# clang-tidy (.clang-tidy: bugprone and performance checks) over the engine code:
# src/core, src/platform, src/settings. Usage: scripts/run-clang-tidy.sh BUILD_DIR (a
# configured build with compile_commands.json). Exits 1 on any finding.
set -euo pipefail
build=${1:?build dir}
cd "$(dirname "$0")/.."
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
[ -n "$tidy" ] || { echo "run-clang-tidy is not installed" >&2; exit 1; }
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json" >&2; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The build's flags are GCC's (clang does not know all its warning options) and may hold
# -Werror, which would turn clang's own warnings, not asked for here, into errors.
"$tidy" -quiet -p "$build" -j "$(nproc)" -extra-arg=-Wno-unknown-warning-option \
  -extra-arg=-Wno-error \
  "$PWD/src/(core|platform|settings)/[^/]*\.cpp$" >"$log" 2>&1 || true
if grep -q "warning:\|error:" "$log"; then
  grep -A3 "warning:\|error:" "$log" | head -200
  echo "clang-tidy: $(grep -c "warning:\|error:" "$log") finding(s)"
  exit 1
fi
echo "clang-tidy: no findings in src/core, src/platform, src/settings"
