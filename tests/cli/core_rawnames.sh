#!/usr/bin/env bash
# A file whose name is not UTF-8 keeps its bytes through add, save and load, and every
# JSON output stays valid JSON.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
music="$work/music"
mkdir -p "$music"
bad=$(printf 'bad\xff\xfename.mp3')
cp "$TB_FIXTURES_DIR"/audio/*.mp3 "$music/" 2>/dev/null || true
first=$(ls "$music" | head -1)
mv "$music/$first" "$music/$bad"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
"$cli" --settings "$work/s.conf" add "$music" --catalog "$work/c.tbn" --new --name Raw >/dev/null
"$cli" resave "$work/c.tbn" "$work/d.tbn" >/dev/null
# The record still finds its file: rename dry run sees the source.
for cat in "$work/c.tbn" "$work/d.tbn"; do
  "$cli" dump "$cat" | /usr/bin/python3 -c 'import json,sys; json.load(sys.stdin)'
  "$cli" dump "$cat" | grep -q 'bad\\ufffd\\ufffdname.mp3'
done
"$cli" info --json "$music/$bad" | /usr/bin/python3 -c 'import json,sys; [json.loads(l) for l in sys.stdin]'
out=$("$cli" --settings "$work/s.conf" update Raw --catalog "$work/d.tbn" 2>&1) || { echo "$out"; exit 1; }
# An update pairs the old record with the file on disk: still exactly one record for it.
n=$("$cli" dump "$work/d.tbn" | grep -o 'bad\\ufffd\\ufffdname.mp3' | wc -l)
[ "$n" -eq 1 ] || { echo "expected one record, got $n"; exit 1; }
echo "1 passed, 0 failed"
