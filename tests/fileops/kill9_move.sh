#!/usr/bin/env bash
# kill -9 of tunebinder-cli move at random moments while it moves files across file
# systems (a tmpfs and the disk): afterwards every file is at its source or complete at the
# target, never half there, and the catalog on disk still opens.
set -uo pipefail
cli=${1:?tunebinder-cli}
runs=${2:-24}
[ -d /dev/shm ] && [ -w /dev/shm ] || { echo "no /dev/shm: skipped"; exit 0; }
work=$(mktemp -d)
ram=$(mktemp -d /dev/shm/tbkill9-XXXXXX)
cleanup() { rm -rf "$work" "$ram"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
tbcli() { "$cli" --settings "$work/tb.conf" "$@"; }

# 40 MP3s of different sizes, with a reference copy of each.
mkdir -p "$ram/lib/Album" "$work/ref"
python3 - "$ram/lib/Album" "$work/ref" <<'PY'
import os, sys
for i in range(40):
    frames = 60 + 37 * i
    body = (b'\xff\xfb\x90\x00' + bytes([i]) * 413) * frames
    for d in sys.argv[1:]:
        with open(os.path.join(d, "t%02d.mp3" % i), "wb") as f:
            f.write(body)
PY
cat="$work/music.tbn"
out=$(tbcli add "$ram/lib" --catalog "$cat") || fail "add: $out"
volname=$(echo "$out" | sed -E 's/^added (.*): [0-9]+ files.*/\1/')
cp "$cat" "$work/pristine.tbn"

killed=0
for run in $(seq 1 "$runs"); do
  rm -rf "$work/out" "$ram/lib/Album"
  mkdir -p "$ram/lib/Album" "$work/out"
  cp "$work"/ref/*.mp3 "$ram/lib/Album/"
  cp "$work/pristine.tbn" "$cat"
  rm -f "$cat.bak"
  delay=$(python3 -c "import random; print(random.uniform(0.0, 0.6))")
  "$cli" --settings "$work/tb.conf" move "$cat" --volume "$volname" --path Album \
    --to "$work/out" >/dev/null 2>&1 </dev/null &
  pid=$!
  sleep "$delay"
  if kill -9 "$pid" 2>/dev/null; then
    killed=$((killed + 1))
  fi
  wait "$pid" 2>/dev/null
  for ref in "$work"/ref/*.mp3; do
    f=$(basename "$ref")
    src="$ram/lib/Album/$f"
    dst="$work/out/Album/$f"
    if [ -e "$dst" ]; then
      cmp -s "$ref" "$dst" || fail "run $run: $f is at the target but not complete"
    elif [ -e "$src" ]; then
      cmp -s "$ref" "$src" || fail "run $run: $f damaged at the source"
    else
      fail "run $run: $f is lost (delay $delay)"
    fi
  done
  tbcli stats "$cat" >/dev/null 2>&1 || fail "run $run: the catalog does not open"
done
echo "$runs runs, $killed killed during the move"
[ "$killed" -gt 0 ] || fail "the move always ended before the kill"
exit 0
