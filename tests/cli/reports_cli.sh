#!/bin/bash
# tunebinder-cli export-csv through the delivered template, on a catalog made by `add`.
set -euo pipefail
CLI=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME=$T

python3 - "$T" <<'PY'
import os, sys
for rel in ["m/Sub/a.mp3", "m/b.mp3"]:
    p = os.path.join(sys.argv[1], rel)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    open(p, "wb").write((b"\xff\xfb\x90\x00" + b"\x00" * 413) * 20)
PY
"$CLI" tag "$T/m/Sub/a.mp3" --title 'Say "Hi"' --artist "Salt, Pepper" --track 3 >/dev/null
"$CLI" add "$T/m" --catalog "$T/A.tbn" --new --name Music >/dev/null

"$CLI" export-csv "$T/A.tbn" "$T/out.txt" --columns 0,1,5,6,11,12 > "$T/said"
[ "$(cat "$T/said")" = "$T/out.csv" ] || fail "output name: $(cat "$T/said")"
printf '%s\r\n' '"Filename","Volume name","ID-Tag: Title","ID-Tag: Artist","ID-Tag: Track #","Bitrate"' \
  '"a.mp3","Music","Say ""Hi""","Salt, Pepper","3","128"' \
  '"b.mp3","Music","","","","128"' > "$T/want.csv"
cmp -s "$T/out.csv" "$T/want.csv" || fail "csv: $(cat -A "$T/out.csv")"

# All 16 columns by default: a header of 16 captions and one line per file.
"$CLI" export-csv "$T/A.tbn" "$T/all.csv" >/dev/null
python3 - "$T/all.csv" <<'PY' || fail "all columns"
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))
assert len(rows) == 3 and all(len(r) == 16 for r in rows), rows
assert rows[0][0] == "Filename" and rows[0][15] == "Date Modified", rows[0]
assert rows[1][2].endswith("/m/Sub/a.mp3") and rows[1][3] == "0:01", rows[1]
PY

# Bad columns: a message and no file.
set +e
"$CLI" export-csv "$T/A.tbn" "$T/bad.csv" --columns 0,16 2>/dev/null; rc=$?
set -e
[ $rc = 2 ] || fail "--columns 0,16 gave $rc"
[ ! -e "$T/bad.csv" ] || fail "bad.csv written"
echo ok
