#!/bin/bash
# tunebinder-cli edit and update-tags on a catalog made by `add`: edits reach the files at
# once, or wait in the catalog while the volume is away and are written when it returns.
set -euo pipefail
CLI=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME=$T  # no user settings

python3 - "$T" <<'PY'
import os, sys
for rel in ["m/Old/x.mp3", "m/y.mp3", "m/Rock/z.mp3"]:
    p = os.path.join(sys.argv[1], rel)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    open(p, "wb").write((b"\xff\xfb\x90\x00" + b"\x00" * 413) * 20)
PY
"$CLI" tag "$T/m/Old/x.mp3" --title "hello WORLD" --artist "the who" >/dev/null
"$CLI" tag "$T/m/y.mp3" --title "A" --artist "Cat Power" >/dev/null
"$CLI" add "$T/m" --catalog "$T/A.tbn" --new --name Music >/dev/null

# Capitalize two fields of every row below the volume root; written at once.
"$CLI" edit "$T/A.tbn" --case capitalize --fields title,artist > "$T/cap.json"
python3 - "$T" <<'PY' || fail "capitalize: $(cat "$T/cap.json")"
import json, sys
t = sys.argv[1]
rows = {r["path"]: r for r in map(json.loads, open(t + "/cap.json"))}
assert len(rows) == 5, rows.keys()  # two folders, three files
x = rows[t + "/m/Old/x.mp3"]
assert x["Title"] == "Hello World" and x["Artist"] == "The Who", x
assert x["Written"] is True and x["TagChanged"] is False, x
assert rows[t + "/m/Rock/z.mp3"]["Written"] is False
PY
"$CLI" info "$T/m/Old/x.mp3" | grep -q "Title    Hello World" || fail "x.mp3 not written"

# Replace, swap and numbering on one folder or one file.
"$CLI" edit "$T/A.tbn" --path y.mp3 --replace artist cat dog > "$T/r.json"
grep -q '"Artist": "dog Power"' "$T/r.json" || fail "replace: $(cat "$T/r.json")"
"$CLI" edit "$T/A.tbn" --path /y.mp3 --swap title,artist > "$T/s.json"
grep -q '"Title": "dog Power", "Artist": "A"' "$T/s.json" || fail "swap: $(cat "$T/s.json")"
"$CLI" edit "$T/A.tbn" --path Old --number 7,2,- --column title > "$T/n.json"
grep -q '"Title": "07-Hello World"' "$T/n.json" || fail "number: $(cat "$T/n.json")"

# A refused edit: the message, the row unchanged, exit 1.
rc=0
"$CLI" edit "$T/A.tbn" --path Old/x.mp3 --set 'name=a:b' > "$T/bad.json" 2> "$T/bad.err" || rc=$?
[ $rc -eq 1 ] || fail "refused edit exit $rc"
grep -q "cannot contain" "$T/bad.err" || fail "no message: $(cat "$T/bad.err")"
grep -q '"Name": "x.mp3"' "$T/bad.json" || fail "row changed: $(cat "$T/bad.json")"
# Usage errors exit 2 and change nothing.
for args in "--case shout --fields title" "--case upper" "--set colour=red" \
            "--number 1,0 --column title" "--swap title,title" \
            "--set name=x --catalog-only" "--set title=x --case upper --fields title"; do
  rc=0
  # shellcheck disable=SC2086
  "$CLI" edit "$T/A.tbn" $args > /dev/null 2>&1 || rc=$?
  [ $rc -eq 2 ] || fail "'$args' exit $rc"
done

# The volume goes away: the edit waits in the catalog.
mv "$T/m" "$T/away"
"$CLI" edit "$T/A.tbn" --path Rock --set 'album=Shelf Life' > "$T/w.json"
grep -q '"Album": "Shelf Life".*"TagChanged": true, "Written": false' "$T/w.json" ||
  fail "waiting edit: $(cat "$T/w.json")"
rc=0
"$CLI" update-tags "$T/A.tbn" --volume Music > "$T/u0.txt" 2>/dev/null || rc=$?
[ $rc -eq 1 ] || fail "update without the volume: exit $rc"
mv "$T/away" "$T/m"
"$CLI" update-tags "$T/A.tbn" --volume Music > "$T/u1.txt"
[ "$(cat "$T/u1.txt")" = "processed 1 updated 1" ] || fail "update: $(cat "$T/u1.txt")"
"$CLI" info "$T/m/Rock/z.mp3" | grep -q "Album    Shelf Life" || fail "z.mp3 not written"
"$CLI" update-tags "$T/A.tbn" --volume Music > "$T/u2.txt" 2>/dev/null
[ "$(cat "$T/u2.txt")" = "processed 0 updated 0" ] || fail "second update: $(cat "$T/u2.txt")"

# Names: another case of the same name renames on disk.
"$CLI" edit "$T/A.tbn" --path y.mp3 --set name=Y > /dev/null
[ -f "$T/m/Y.mp3" ] && [ ! -e "$T/m/y.mp3" ] || fail "rename to another case"
"$CLI" dump "$T/A.tbn" | grep -q "Y.mp3" || fail "catalog name"
echo ok
