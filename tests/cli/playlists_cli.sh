#!/bin/bash
# tunebinder-cli playlist on a catalog made by `add`: M3U, extended M3U and PLS layouts,
# relative entries, --volume, --search, --load.
set -euo pipefail
CLI=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Default settings, whatever the user's file says.
cli() { "$CLI" --settings "$T/settings.ini" "$@"; }

# Small MPEG-1 Layer III files (128 kbit/s, 44.1 kHz, 40 frames) with an optional ID3v1 tag.
python3 - "$T/music" <<'PY'
import os, sys
root = sys.argv[1]
def mp3(path, title=None, artist=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    frame = b"\xff\xfb\x90\x00" + b"\x00" * 413
    data = frame * 40
    if title is not None:
        f = lambda s, n: s.encode("latin-1")[:n].ljust(n, b"\0")
        data += b"TAG" + f(title, 30) + f(artist, 30) + f("", 30) + b"1999" + f("", 30) + b"\xff"
    open(path, "wb").write(data)
mp3(f"{root}/Pop/a.mp3", "Song", "ABBA")
mp3(f"{root}/Pop/b.mp3", "", "ABBA")
mp3(f"{root}/01 Intro.mp3")
PY
cli add "$T/music" --catalog "$T/c.tbn" --new --name Music >/dev/null

# PLS beside the volume: entries relative to the playlist's folder, no final line end.
cli playlist "$T/c.tbn" "$T/music/list.m3u.pls" >/dev/null
PLS="$T/music/list.m3u.pls"
[ -f "$PLS" ] || fail "no $PLS"
head -c 12 "$PLS" | cmp -s - <(printf '[playlist]\r\n') || fail "PLS first line"
grep -q $'^File[0-9]=Pop/a.mp3\r$' "$PLS" || fail "relative PLS entry: $(cat -A "$PLS")"
grep -q $'^Title[0-9]=ABBA - Song\r$' "$PLS" || fail "tagged title"
grep -q $'^Title[0-9]=ABBA - \r$' "$PLS" || fail "title without tag title"
grep -q $'^Title[0-9]=01 Intro\r$' "$PLS" || fail "untagged title"
grep -q $'^NumberOfEntries=3\r$' "$PLS" || fail "entry count"
[ "$(tail -c 11 "$PLS" | od -An -c | tr -d ' \n')" = '\r\nVersion=2' ] || fail "PLS end"

# Extended M3U (the default setting) one folder up: the volume's folder name appears in
# the entries.
cli playlist "$T/c.tbn" "$T/up" >/dev/null
M3U="$T/up.m3u"
head -c 9 "$M3U" | cmp -s - <(printf '#EXTM3U\r\n') || fail "EXTM3U header"
grep -q $'^#EXTINF:[0-9]*,ABBA - Song\r$' "$M3U" || fail "EXTINF line: $(cat -A "$M3U")"
grep -q $'^music/Pop/a.mp3\r$' "$M3U" || fail "relative M3U entry"

# Elsewhere (not below the volume's root's parent): full paths, plain M3U.
mkdir "$T/other"
cli playlist "$T/c.tbn" "$T/other/full.m3u" --search intro --plain >/dev/null
[ "$(cat "$T/other/full.m3u")" = "$T/music/01 Intro.mp3"$'\r' ] || fail "search/full path: $(cat -A "$T/other/full.m3u")"

# --volume that does not exist; an unknown option.
if cli playlist "$T/c.tbn" "$T/x.m3u" --volume Nope 2>/dev/null; then fail "unknown volume accepted"; fi
[ ! -e "$T/x.m3u" ] || fail "playlist written for an unknown volume"
set +e; cli playlist "$T/c.tbn" "$T/x.m3u" --bogus 2>/dev/null; rc=$?; set -e
[ $rc -eq 2 ] || fail "unknown option gives $rc"
cli playlist "$T/c.tbn" "$T/v.m3u" --volume Music --plain >/dev/null
[ "$(grep -c mp3 "$T/v.m3u")" = 3 ] || fail "--volume Music"

# --load maps absolute and relative entries, drops the rest.
printf '#EXTM3U\r\n%s\r\nPop/b.mp3\r\n/nowhere/x.mp3\r\n\r\n' "$T/music/01 Intro.mp3" > "$T/music/in.m3u"
OUT=$(cli playlist "$T/c.tbn" --load "$T/music/in.m3u")
[ "$OUT" = "$T/music/01 Intro.mp3"$'\n'"$T/music/Pop/b.mp3" ] || fail "--load gave: $OUT"
printf '[playlist]\r\nfile1=%s\r\nFile10=%s\r\n' "$T/music/Pop/a.mp3" "$T/music/Pop/b.mp3" > "$T/in.pls"
OUT=$(cli playlist "$T/c.tbn" --load "$T/in.pls")
[ "$OUT" = "$T/music/Pop/b.mp3" ] || fail "--load PLS gave: $OUT"
echo OK
