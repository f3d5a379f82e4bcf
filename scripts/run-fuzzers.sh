#!/usr/bin/env bash
# Runs every libFuzzer binary of a TB_FUZZ build for SECONDS each, on a copy of its corpus;
# new crashes land in fuzz/crashes/ (move them into fuzz/corpus/<target>/ once fixed).
set -euo pipefail
build=$1; secs=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/fuzz/crashes"
for bin in "$build"/bin/*_fuzz; do
  n=$(basename "$bin"); base=${n%_fuzz}
  work=$(mktemp -d); cp -r "$root/fuzz/corpus/$base/." "$work/" 2>/dev/null || true
  echo "== $n for ${secs}s"
  "$bin" -max_total_time="$secs" -artifact_prefix="$root/fuzz/crashes/$base-" "$work"
  rm -rf "$work"
done
