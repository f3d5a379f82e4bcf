#!/bin/bash
# tunebinder-cli import and categories on catalogs made by `add`.
set -euo pipefail
CLI=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Default settings, whatever the user's file says.
cli() { "$CLI" --settings "$T/settings.ini" "$@"; }
json() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print($2)" "$1"; }

python3 - "$T" <<'PY'
import os, sys
for rel in ["a/Pop/x.mp3", "a/y.mp3", "b/Rock/z.mp3"]:
    p = os.path.join(sys.argv[1], rel)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    open(p, "wb").write((b"\xff\xfb\x90\x00" + b"\x00" * 413) * 20)
PY
cli add "$T/a" --catalog "$T/A.tbn" --new --name A >/dev/null
cli add "$T/b" --catalog "$T/B.tbn" --new --name B >/dev/null

# Categories: a text file with an empty line, listed, exported with the extension forced.
printf 'Rock\r\n\r\nPop\r\n' > "$T/cats.txt"
cli categories "$T/A.tbn" --import "$T/cats.txt" >/dev/null
[ "$(cli categories "$T/A.tbn")" = $'1\tRock\n2\t\n3\tPop' ] || fail "list: $(cli categories "$T/A.tbn")"
cli categories "$T/A.tbn" --export "$T/out.m3u" >/dev/null
cmp -s "$T/out.txt" <(printf 'Rock\r\n\r\nPop\r\n') || fail "export: $(cat -A "$T/out.txt")"
printf 'Jazz\r\nRock\r\n' > "$T/more.txt"
cli categories "$T/B.tbn" --import "$T/more.txt" >/dev/null
# From another catalog: Rock exists already, Jazz is new.
cli categories "$T/A.tbn" --import "$T/B.tbn" >/dev/null
[ "$(cli categories "$T/A.tbn" | cut -f2 | tr '\n' ,)" = "Rock,,Pop,Jazz," ] || fail "from catalog"
cp "$T/A.tbn" "$T/A.before"
if cli categories "$T/A.tbn" --import "$T/cats.doc" 2>/dev/null; then fail ".doc accepted"; fi
cmp -s "$T/A.tbn" "$T/A.before" || fail "catalog changed by a refused import"

# Import of a whole catalog: both volumes, numbering continues after every number in use.
cli dump "$T/A.tbn" > "$T/a.json"
cli dump "$T/B.tbn" > "$T/b.json"
cli import "$T/A.tbn" "$T/B.tbn" >/dev/null
cli dump "$T/A.tbn" > "$T/ab.json"
[ "$(json "$T/ab.json" '",".join(v["Name"] for v in d["Volumes"])')" = "A,B" ] || fail "volumes"
HIGH=$(python3 - "$T/ab.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
def walk(f):
    yield f["Index"]
    for x in f["Files"]: yield x["Index"]
    for s in f["Folders"]: yield from walk(s)
print(max(i for v in d["Volumes"] for i in walk(v["Root"])))
PY
)
NEXT=$(json "$T/ab.json" 'd["NextIndex"]')
[ "$NEXT" -gt "$HIGH" ] || fail "NextIndex $NEXT not above $HIGH"
[ "$(json "$T/ab.json" 'len(d["Categories"])')" = 5 ] || fail "categories after import"

# A file of version 8 is refused with the message and nothing changes.
cp "$T/A.tbn" "$T/A.before"
python3 - "$T/B.tbn" "$T/v8.tbn" <<'PY'
import sys
b = bytearray(open(sys.argv[1], "rb").read()); b[3:5] = (8).to_bytes(2, "little")
open(sys.argv[2], "wb").write(b)
PY
set +e; MSG=$(cli import "$T/A.tbn" "$T/v8.tbn" 2>&1); rc=$?; set -e
[ $rc -eq 1 ] || fail "version 8 gives $rc"
[[ "$MSG" == *"Unsupported file version 8. Please update application."* ]] || fail "message: $MSG"
cmp -s "$T/A.tbn" "$T/A.before" || fail "catalog changed by a refused import"
echo OK
