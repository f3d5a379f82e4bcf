#!/bin/bash
# tunebinder-cli layouts, report and listing on a catalog made by `add`.
set -euo pipefail
CLI=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME=$T
unset XDG_DATA_HOME
export QT_QPA_PLATFORM=offscreen

python3 - "$T" <<'PY'
import os, sys
for rel in ["m/Harbor/a.mp3", "m/Harbor/b.mp3", "m/Quiet/c.mp3"]:
    p = os.path.join(sys.argv[1], rel)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    open(p, "wb").write((b"\xff\xfb\x90\x00" + b"\x00" * 413) * 20)
PY
"$CLI" tag "$T/m/Harbor/a.mp3" --title 'Say "Hi"' --artist "Blue Harbor" --album Waves --track 1 >/dev/null
"$CLI" tag "$T/m/Harbor/b.mp3" --title 'Tide <2>' --artist "Blue Harbor" --album Waves --track 2 >/dev/null
"$CLI" tag "$T/m/Quiet/c.mp3" --title Night --artist "Quiet & Co" --album Shore >/dev/null
"$CLI" add "$T/m" --catalog "$T/A.tbn" --new --name Music >/dev/null

"$CLI" layouts > "$T/layouts"
for l in "albums list" "track list" "cd covers" "catalog summary"; do
  grep -q "^$l	" "$T/layouts" || fail "layout $l missing: $(cat "$T/layouts")"
done

# HTML: one album row per album under each artist, values escaped.
"$CLI" report "$T/A.tbn" --layout "Albums List" --html "$T/a.html" >/dev/null
grep -q 'BLUE HARBOR' "$T/a.html" || fail "albums list: no artist group"
grep -q 'QUIET &amp; CO' "$T/a.html" || fail "albums list: group title not escaped"
[ "$(grep -o 'Waves' "$T/a.html" | wc -l)" = 1 ] || fail "albums list: Waves not once"
"$CLI" report "$T/A.tbn" --layout "track list" --html "$T/t.html" --group folders --no-header >/dev/null
grep -q 'Tide &lt;2&gt;' "$T/t.html" || fail "track list: title not escaped"
grep -q 'Track list:' "$T/t.html" && fail "track list: --no-header printed the header"

# PDF and RTF through the page layout program.
"$CLI" report "$T/A.tbn" --layout "cd covers" --pdf "$T/c.pdf" > "$T/said"
grep -q "c.pdf: 2 page(s)" "$T/said" || fail "cd covers: $(cat "$T/said")"
head -c 5 "$T/c.pdf" | grep -q '%PDF-' || fail "not a PDF"
"$CLI" report "$T/A.tbn" --layout "catalog summary" --rtf "$T/s.rtf" --range volume:Music >/dev/null
head -c 6 "$T/s.rtf" | grep -q '{\\rtf1' || fail "not RTF"
grep -q 'Music' "$T/s.rtf" || fail "summary without the volume"

# A user's layout wins over the installed one; a broken one names its line.
U="$T/.local/share/Vantorel/TBN3/Templates"
mkdir -p "$U"
printf '<REPDETAILDATA>[[IDTitle]];</REPDETAILDATA>' > "$U/Track List.tbr"
"$CLI" report "$T/A.tbn" --layout "track list" --html "$T/u.html" >/dev/null
grep -q 'Say &quot;Hi&quot;;' "$T/u.html" || fail "user layout not used"
printf '<REPTITLE>x</REPTITLE>\n<REPMASTERDATA>\n[[GroupTitle]]\n' > "$U/broken.tbr"
set +e
"$CLI" report "$T/A.tbn" --layout broken --html "$T/b.html" 2> "$T/err"; rc=$?
"$CLI" report "$T/A.tbn" --layout "track list" --html "$T/x.html" --group decades 2>/dev/null; rc2=$?
"$CLI" report "$T/A.tbn" --layout "track list" --html "$T/x.html" --range volume:Nope 2>/dev/null; rc3=$?
set -e
[ $rc = 1 ] || fail "broken layout gave $rc"
grep -q 'MASTERDATA is never closed (line 2)' "$T/err" || fail "broken: $(cat "$T/err")"
[ ! -e "$T/b.html" ] || fail "broken layout wrote a file"
[ $rc2 = 2 ] || fail "--group decades gave $rc2"
[ $rc3 = 2 ] || fail "unknown volume gave $rc3"

# Listings: tab-delimited text read back as CSV, the extension rule, M3U.
"$CLI" listing "$T/A.tbn" --format text "$T/list.csv" --columns name,title,artist,track > "$T/said"
[ "$(cat "$T/said")" = "$T/list.txt" ] || fail "listing name: $(cat "$T/said")"
python3 - "$T/list.txt" <<'PY' || fail "tsv"
import csv, sys
data = open(sys.argv[1], "rb").read()
assert data.count(b"\r\n") == 4, data
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8"), delimiter="\t"))
assert rows[0] == ["Name", "Title", "Artist", "#"], rows[0]
assert ["a", 'Say "Hi"', "Blue Harbor", "1"] in rows, rows
PY
"$CLI" listing "$T/A.tbn" --format html "$T/list.html" --search night >/dev/null
grep -q '<td>Night</td>' "$T/list.htm" || fail "html listing of the search"
grep -q 'Tide' "$T/list.htm" && fail "html listing holds a file the search did not find"
"$CLI" listing "$T/A.tbn" --format m3u "$T/list" --volume Music >/dev/null
[ "$(grep -c '\.mp3' "$T/list.m3u")" = 3 ] || fail "m3u: $(cat "$T/list.m3u")"
set +e
"$CLI" listing "$T/A.tbn" --format pdf "$T/l" 2>/dev/null; rc=$?
"$CLI" listing "$T/A.tbn" --format text "$T/l" --columns name,colour 2>/dev/null; rc2=$?
set -e
[ $rc = 2 ] || fail "--format pdf gave $rc"
[ $rc2 = 2 ] || fail "unknown column gave $rc2"
echo ok
