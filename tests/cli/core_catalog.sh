#!/usr/bin/env bash
# tunebinder-cli dump / resave / stats on catalogs of every version, damaged and refused ones.
set -euo pipefail
cli=${1:?tunebinder-cli}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work  # no user settings
python3 "$here/core_catalog_gen.py" "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

check() {  # check FILE.json PYTHON-ASSERTIONS
  python3 - "$1" "$2" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
vols = d["Volumes"]
try:
    exec(sys.argv[2])
except AssertionError as e:
    line = sys.exc_info()[2].tb_next.tb_lineno
    raise SystemExit("%s: %s %s" % (sys.argv[1], sys.argv[2].splitlines()[line - 1].strip(), e))
PY
}

# Versions 4 to 7: the same catalog; Index numbers and NextIndex only in 7.
for v in 4 5 6 7; do
  "$cli" dump "$work/v$v.tbn" > "$work/v$v.json" || fail "dump v$v"
  check "$work/v$v.json" "
assert d['Version'] == $v, d['Version']
assert d['Title'] == 'My title' and d['Description'] == 'Notes'
assert d['Categories'] == ['None', 'Rock', 'Pop']
assert d['NextIndex'] == (9 if $v == 7 else 1)
assert d['IndexAutoFill'] == ($v == 7)
assert [x['Name'] for x in vols] == ['Disc One', 'Disk D - Music'], [x['Name'] for x in vols]
assert vols[0]['Root']['Name'] == 'Disc One' and vols[1]['Root']['Name'] == ''
assert vols[0]['DriveType'] == 5 and vols[0]['SerialNumber'] == 0x1234
assert vols[0]['Capacity'] == 10**10 and vols[0]['LastScan'] == 44000.25
pop = vols[0]['Root']['Folders'][0]
assert pop['Name'] == 'Pop' and pop['Category'] == 1
assert pop['Index'] == (1 if $v == 7 else 0)
song, legacy = pop['Files']
assert song['Title'] == 'Title' and song['GenreIndex'] == 17 and song['Track'] == 3
assert song['Category'] == 2 and song['UserField'] == 'note' and song['IsVBR'] is True
assert song['Index'] == (5 if $v == 7 else 0)
assert song['Duration'] == 225 and song['Bitrate'] == 192 and song['DateModified'] == 40000.5
# A name that is not UTF-8 is legacy text in older files; in version 7 a volume scanned on
# Linux (mount prefix in its drive type) keeps the file system's bytes (shown as U+FFFD).
assert legacy['FileName'] == ('caf\\ufffd.mp3' if $v == 7 else 'café.mp3'), legacy
assert legacy['Title'] == 'Niño', legacy
assert legacy['GenreText'] == 'Free' and legacy['Track'] == 65535
plain = pop['Folders'][0]['Files'][0]
assert plain['HasTag'] is False and plain['GenreIndex'] == 255 and plain['Track'] == 65535
assert $v == 7 or d['Playlists'] == []
"
done

# Playlists of version 7: entries that do not fit are dropped.
check "$work/v7.json" "
assert d['Playlists'] == [{'Name': 'Best', 'Entries': [
    'Disc One/Pop/song.mp3', 'Disc One/Pop/1999/plain.wav', 'Disk D - Music/root.mp3']}], d['Playlists']
"

# Version 3 under each IDMode; the default is 2.
"$cli" dump "$work/v3.tbn" > "$work/v3.json"
for m in 0 1 2; do "$cli" dump --id-mode $m "$work/v3.tbn" > "$work/v3-$m.json"; done
cmp -s "$work/v3.json" "$work/v3-2.json" || fail "id-mode default is not 2"
check "$work/v3-0.json" "
x = vols[0]['Root']['Files'][0]
assert (x['Title'], x['Year'], x['GenreIndex'], x['Track']) == ('t1', '1987', 8, 4), x
"
check "$work/v3-1.json" "
x = vols[0]['Root']['Files'][0]
assert (x['Title'], x['Artist'], x['Year'], x['GenreText'], x['Track']) == ('t2', '', '2001', 'Gen', 9), x
"
check "$work/v3-2.json" "
assert d['Version'] == 3 and d['Title'] == 'tt' and d['Categories'] == ['None', 'Jazz']
v = vols[0]
assert v['Name'] == 'Disk E - Music' and v['RootPath'] == 'E:\\\\Music\\\\', v['RootPath']
x = v['Root']['Files'][0]
assert (x['Title'], x['Artist'], x['Year'], x['GenreIndex'], x['GenreText'], x['Track']) == \
    ('t2', 'a1', '2001', 8, 'Gen', 9), x
assert (x['Channels'], x['SampleRate'], x['IsVBR'], x['Category']) == (2, 32000, True, 1)
assert v['Root']['Folders'][0]['Files'][0]['FileName'] == 'deep.mp3'
"

# A file cut inside its tree: what was read is kept, the user is told.
"$cli" dump "$work/cut.tbn" > "$work/cut.json" 2> "$work/cut.err" || fail "dump of a damaged file"
grep -q "could only be partly read" "$work/cut.err" || fail "no damage message"
check "$work/cut.json" "
assert len(vols) == 1 and vols[0]['Root']['Folders'][0]['Name'] == 'Pop'
assert vols[0]['Root']['Folders'][0]['Folders'][0]['Files'] == []
"

# Refused files: non-zero exit and the message.
expect_refusal() {  # FILE MESSAGE
  if "$cli" dump "$work/$1" > "$work/out" 2> "$work/err"; then fail "$1 accepted"; fi
  grep -qF "$2" "$work/err" || { cat "$work/err" >&2; fail "$1: message"; }
  [ ! -s "$work/out" ] || fail "$1: output"
}
expect_refusal v2.tbn "Unsupported file version 2. Please update application."
expect_refusal v8.tbn "Unsupported file version 8. Please update application."
expect_refusal short.tbn "Unknown file type."
expect_refusal foreign.tbn "Unknown file type."
if "$cli" dump "$work/missing.tbn" 2>/dev/null; then fail "missing file accepted"; fi
set +e
"$cli" dump --id-mode 5 "$work/v3.tbn" 2>/dev/null
[ $? -eq 2 ] || fail "bad --id-mode accepted"
set -e

# resave: version 7 out, playlists beside it, the same content.
for v in 3 4 5 6 7; do
  "$cli" resave "$work/v$v.tbn" "$work/re$v.tbn" || fail "resave v$v"
  "$cli" dump "$work/re$v.tbn" > "$work/re$v.json"
  python3 - "$work/v$v.json" "$work/re$v.json" <<'PY' || fail "resave v$v changed the catalog"
import json, sys
a, b = (json.load(open(p)) for p in sys.argv[1:])
assert b["Version"] == 7
a["Version"] = 7
if a["NextIndex"] != b["NextIndex"]:
    raise SystemExit("NextIndex")
assert a == b, (a, b)
PY
  head -c 5 "$work/re$v.tbn" | od -An -tx1 | grep -q "54 42 4e 07 00" || fail "not version 7"
done
[ -f "$work/re7.plg" ] || fail "no playlist file written beside the resaved catalog"
[ ! -f "$work/re6.plg" ] || fail "playlist file without playlists"
"$cli" resave "$work/re7.tbn" "$work/again.tbn"
cmp "$work/re7.tbn" "$work/again.tbn" || fail "second resave differs"
cmp "$work/re7.plg" "$work/again.plg" || fail "playlist file differs"
if "$cli" resave "$work/v8.tbn" "$work/x.tbn" 2>/dev/null; then fail "resave of a refused file"; fi
[ ! -e "$work/x.tbn" ] || fail "refused file was written"

# stats in the size and totals texts.
"$cli" stats "$work/v7.tbn" > "$work/stats"
grep -qx "Volumes: 2" "$work/stats" || fail "volumes"
grep -qx "Folders: 4" "$work/stats" || fail "folders"
grep -qx "Files: 8" "$work/stats" || fail "files"
grep -qx "Used space: 7 KB" "$work/stats" || fail "size: $(cat "$work/stats")"
grep -qx "Time: 30:00m" "$work/stats" || fail "time"
grep -qx "CD-ROMs: 1" "$work/stats" || fail "cd-roms"
echo "core cli: ok"
