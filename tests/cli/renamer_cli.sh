#!/bin/bash
# tunebinder-cli rename and extract on a catalog made by `add`.
set -euo pipefail
CLI=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME=$T  # no user settings

python3 - "$T" <<'PY'
import os, sys
for rel in ["m/Old/x.mp3", "m/y.mp3", "m/Rock/Blue Harbor/01 - Open Water.mp3"]:
    p = os.path.join(sys.argv[1], rel)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    open(p, "wb").write((b"\xff\xfb\x90\x00" + b"\x00" * 413) * 20)
PY
"$CLI" tag "$T/m/Old/x.mp3" --title Tide --artist "Blue Harbor" --track 7 >/dev/null
"$CLI" tag "$T/m/y.mp3" --title 'Say "Hi"' --artist "Salt/Pepper" >/dev/null
"$CLI" add "$T/m" --catalog "$T/A.tbn" --new --name Music >/dev/null
cp "$T/A.tbn" "$T/A.orig"

# Dry run: the template line, one object per file in list order, nothing changed.
"$CLI" rename "$T/A.tbn" --template '<ARTIST>\<TRACKNUM> - <TITLE>' --json > "$T/dry.json"
python3 - "$T" <<'PY' || fail "dry run: $(cat "$T/dry.json")"
import json, sys
t = sys.argv[1]
lines = [json.loads(l) for l in open(t + "/dry.json")]
assert lines[0] == {"template": {"Status": 44, "Message": "", "Text": "<ARTIST>\\<TRACKNUM> - <TITLE>",
                                 "Mask": "F_______\\F_________   F______"}}, lines[0]
rows = {r["path"]: r for r in lines[1:]}
assert len(rows) == 3
x = rows[t + "/m/Old/x.mp3"]
assert x["NewPath"] == t + "/m/Old/Blue Harbor/07 - Tide.mp3" and x["Status"] == 59, x
y = rows[t + "/m/y.mp3"]
assert y["NewPath"] == t + "/m/SaltPepper/Say Hi.mp3" and y["Status"] == 59, y
u = rows[t + "/m/Rock/Blue Harbor/01 - Open Water.mp3"]
assert u["Status"] == 50 and u["NewPath"] == "", u  # no tags at all
assert u["Message"].startswith("Some(All) Fields"), u
PY
cmp -s "$T/A.tbn" "$T/A.orig" || fail "dry run changed the catalog"
[ -f "$T/m/Old/x.mp3" ] || fail "dry run moved a file"

# Bad input: a message, nothing changed.
if "$CLI" rename "$T/A.tbn" --template '<TITLE><FILEDRIVE>' 2>"$T/err"; then fail "status 42 accepted"; fi
grep -q "must be situated at begin of template" "$T/err" || fail "42 message: $(cat "$T/err")"
set +e
"$CLI" rename "$T/A.tbn" --template '<TITLE>' --restrict 1 2>/dev/null; rc=$?
set -e
[ $rc = 2 ] || fail "--restrict 1 gave $rc"
cmp -s "$T/A.tbn" "$T/A.orig" || fail "a refused run changed the catalog"

# ISO 9660 Level 1: upper case, no spaces, 8.3.
"$CLI" rename "$T/A.tbn" --template '<TRACKNUM> <TITLE> song' --restrict 2 --json | grep -q '"NewPath": "'"$T"'/m/Old/07TIDESO.mp3"' || fail "restrict 2"

# Apply: files move, records follow, the emptied folder leaves disk and catalog.
"$CLI" rename "$T/A.tbn" --template '..\<ARTIST>\<TITLE>' --apply --json > "$T/apply.json"
[ -f "$T/m/Blue Harbor/Tide.mp3" ] || fail "x not moved: $(cat "$T/apply.json")"
[ -f "$T/SaltPepper/Say Hi.mp3" ] || fail "y not moved"
[ ! -e "$T/m/Old" ] || fail "emptied folder Old still on disk"
grep -q '"Status": 69' "$T/apply.json" || fail "no status 69"
"$CLI" dump "$T/A.tbn" > "$T/after.json"
python3 - "$T" <<'PY' || fail "catalog after apply"
import json, sys
t = sys.argv[1]
d = json.load(open(t + "/after.json"))
def walk(f, path):
    for x in f["Files"]:
        yield path + x["FileName"]
    for s in f["Folders"]:
        yield from walk(s, path + s["Name"] + "/")
files = sorted(walk(d["Volumes"][0]["Root"], ""))
# y went above the volume's root: it left the catalog.
assert files == ["Blue Harbor/Tide.mp3", "Rock/Blue Harbor/01 - Open Water.mp3"], files
names = [f["Name"] for f in d["Volumes"][0]["Root"]["Folders"]]
assert "Old" not in names, names
PY

# Extract: fields from the path; --apply writes them to records and files.
"$CLI" extract "$T/A.tbn" --template '<ARTIST>\<TRACKNUM> - <TITLE>' --json > "$T/ex.json"
python3 - "$T" <<'PY' || fail "extract dry run: $(cat "$T/ex.json")"
import json, sys
t = sys.argv[1]
lines = [json.loads(l) for l in open(t + "/ex.json")]
assert lines[0]["template"]["Status"] == 44
rows = {r["path"]: r for r in lines[1:]}
r = rows[t + "/m/Rock/Blue Harbor/01 - Open Water.mp3"]
assert (r["Artist"], r["Track"], r["Title"], r["Status"]) == ("Blue Harbor", "01", "Open Water", 44), r
assert set(r) == {"path", "Title", "Artist", "Album", "Year", "Genre", "Track", "Comment", "Status"}
# Replace empty fields only: the tagged file keeps its title.
assert rows[t + "/m/Blue Harbor/Tide.mp3"]["Title"] == "Tide"
PY
cp "$T/A.tbn" "$T/A.before"
if "$CLI" extract "$T/A.tbn" --template '<ARTIST><TITLE>' --apply 2>/dev/null; then fail "37 applied"; fi
cmp -s "$T/A.tbn" "$T/A.before" || fail "invalid extract template changed the catalog"
"$CLI" extract "$T/A.tbn" --template '<ALBUM>\<TRACKNUM> - <TITLE>' --apply >/dev/null
"$CLI" info "$T/m/Rock/Blue Harbor/01 - Open Water.mp3" --json > "$T/info.json"
python3 -c "
import json,sys; d=json.load(open(sys.argv[1]))
d = d[0] if isinstance(d, list) else d
assert (d['Album'], d['Title'], d['Track']) == ('Blue Harbor', 'Open Water', 1), d" "$T/info.json" || fail "tags not written: $(cat "$T/info.json")"
"$CLI" dump "$T/A.tbn" > "$T/final.json"
python3 - "$T/final.json" <<'PY' || fail "record not updated"
import json, sys
d = json.load(open(sys.argv[1]))
rock = [f for f in d["Volumes"][0]["Root"]["Folders"] if f["Name"] == "Rock"][0]
x = rock["Folders"][0]["Files"][0]
assert (x["Album"], x["Title"], x["Track"]) == ("Blue Harbor", "Open Water", 1), x
PY

# Two files for one new name: the second is not renamed over the first, and the run says so.
mkdir "$T/d"
cp "$T/m/Blue Harbor/Tide.mp3" "$T/d/a.mp3"
cp "$T/m/Blue Harbor/Tide.mp3" "$T/d/b.mp3"
"$CLI" add "$T/d" --catalog "$T/D.tbn" >/dev/null
# The dry run already says so (53 for both), and Apply renames neither.
"$CLI" rename "$T/D.tbn" --template '<TITLE>' >"$T/dry.txt"
[ "$(grep -c $'\tThe same file name exists: ' "$T/dry.txt")" = 2 ] ||
  fail "dry run of two files for one name: $(cat "$T/dry.txt")"
"$CLI" rename "$T/D.tbn" --template '<TITLE>' --json | grep -c '"Status": 53' | grep -qx 2 ||
  fail "--json of two files for one name"
if "$CLI" rename "$T/D.tbn" --template '<TITLE>' --apply >/dev/null 2>"$T/err"; then
  fail "a held-back rename exited 0"
fi
grep -q "2 file(s) would get the same new name and were not renamed" "$T/err" ||
  fail "no count of held-back files: $(cat "$T/err")"
[ "$(ls "$T/d")" = "a.mp3
b.mp3" ] || fail "a file was renamed or lost: $(ls "$T/d")"

# An invalid template with --json: the template line, then one row per file with its status.
set +e
"$CLI" rename "$T/D.tbn" --template '<TITLE><FILEDRIVE>' --json >"$T/bad.json" 2>/dev/null; rc=$?
"$CLI" extract "$T/D.tbn" --template '<ARTIST><TITLE>' --apply --json >"$T/badx.json" 2>/dev/null
rcx=$?
set -e
[ $rc = 1 ] && [ $rcx = 1 ] || fail "invalid templates exit $rc / $rcx"
[ "$(grep -c '"Status": 42' "$T/bad.json")" = 3 ] || fail "rename rows: $(cat "$T/bad.json")"
[ "$(grep -c '"Status": 37' "$T/badx.json")" = 3 ] || fail "extract rows: $(cat "$T/badx.json")"

# Wave audio keeps its tags in the catalog: its row never says "Saved".
mkdir -p "$T/w/Salt - Rain"
cp "${TB_FIXTURES_DIR:?}/audio/pcm_8k_mono.wav" "$T/w/Salt - Rain/Salt - Rain.wav"
cp "$T/d/a.mp3" "$T/w/Salt - Rain/Pep - Sun.mp3"
"$CLI" add "$T/w" --catalog "$T/W.tbn" >/dev/null
wave_before=$(md5sum <"$T/w/Salt - Rain/Salt - Rain.wav")
"$CLI" extract "$T/W.tbn" --template '<ARTIST> - <TITLE>' --overwrite --apply >"$T/w.txt"
grep -q $'Salt - Rain.wav\tRain\tSalt\t.*\tSaved to the catalog only$' "$T/w.txt" ||
  fail "wave row: $(cat "$T/w.txt")"
grep -q $'Pep - Sun.mp3\tSun\tPep\t.*\tSaved$' "$T/w.txt" || fail "mp3 row: $(cat "$T/w.txt")"
[ "$(md5sum <"$T/w/Salt - Rain/Salt - Rain.wav")" = "$wave_before" ] || fail "the wave file changed"

# A catalog that cannot be saved: the run says what reached the files and what did not.
if [ "$(id -u)" != 0 ]; then
  R=$(mktemp -d)
  chmod a-w "$T"
  set +e
  "$CLI" extract "$T/W.tbn" --template '<TITLE> - <ARTIST>' --overwrite --apply >"$R/ro.txt" \
    2>"$R/ro.err"; rc=$?
  set -e
  chmod u+w "$T"
  [ $rc = 1 ] || fail "an unsaved catalog exits $rc"
  grep -q "1 file(s) were written, 1 could not be written" "$R/ro.err" ||
    fail "no account of the writes: $(cat "$R/ro.err")"
  grep -q "Not saved" "$R/ro.txt" || fail "rows of an unsaved catalog: $(cat "$R/ro.txt")"
  rm -rf "$R"
else
  echo "skipped as root: a catalog that cannot be saved" >&2
fi
echo ok
