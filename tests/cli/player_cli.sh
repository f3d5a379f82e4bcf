#!/bin/bash
# tunebinder-cli playlists (edits saved in NAME.plg, read back by a second run) and
# play/enqueue handing a temporary playlist to a player given as an argument list.
set -euo pipefail
CLI=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cli() { "$CLI" --settings "$T/settings.ini" "$@"; }

python3 - "$T/music" <<'PY'
import os, sys
root = sys.argv[1]
def mp3(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write((b"\xff\xfb\x90\x00" + b"\x00" * 413) * 40)
for p in ("Pop/a.mp3", "Pop/1999/b.mp3", "c d.mp3"):
    mp3(f"{root}/{p}")
PY
cli add "$T/music" --catalog "$T/c.tbn" --new --name Music >/dev/null
M="$T/music"

# New names count up; a folder stands for every file below it; adding makes the playlist.
cli playlists "$T/c.tbn" --new "New Playlist" --new "New Playlist" --add Mix "$M/c d.mp3" "$M/Pop" \
  >/dev/null
[ -f "$T/c.plg" ] || fail "no c.plg"
out=$(cli playlists "$T/c.tbn" --json)
[ "$(echo "$out" | wc -l)" = 3 ] || fail "three playlists: $out"
echo "$out" | sed -n 2p | grep -q '"name": "New Playlist 2", "files": 0' || fail "second name: $out"
echo "$out" | sed -n 3p | grep -q "\"name\": \"Mix\", \"files\": 3" || fail "Mix: $out"
echo "$out" | sed -n 3p | grep -q "\"paths\": \[\"$M/c d.mp3\", \"$M/Pop/a.mp3\", \"$M/Pop/1999/b.mp3\"\]" \
  || fail "Mix order: $out"

# Remove (1-based), rename, delete; an empty name and a missing entry are refused.
cli playlists "$T/c.tbn" --remove Mix 2 --rename Mix Party --delete "New Playlist" >/dev/null
out=$(cli playlists "$T/c.tbn")
echo "$out" | grep -q $'^Party\t2 file' || fail "after edits: $out"
echo "$out" | grep -q "New Playlist 2" || fail "other playlist kept: $out"
echo "$out" | grep -q $'^New Playlist\t' && fail "deleted playlist still there: $out"
set +e
cli playlists "$T/c.tbn" --rename Party "" 2>/dev/null; rc=$?
[ $rc = 2 ] || fail "empty name: exit $rc"
cli playlists "$T/c.tbn" --remove Party 9 2>/dev/null; rc=$?
[ $rc = 2 ] || fail "missing entry: exit $rc"
cli playlists "$T/c.tbn" --delete Nothing 2>/dev/null; rc=$?
[ $rc = 1 ] || fail "unknown playlist: exit $rc"
cli playlists "$T/c.tbn" --add Party "$M/none.mp3" >/dev/null 2>&1; rc=$?
[ $rc = 3 ] || fail "unmapped path: exit $rc"
set -e

# The player gets its arguments as a list: a path with blanks, the enqueue argument first.
PLAYER="$T/my player"
cat >"$PLAYER" <<EOF
#!/bin/sh
printf '%s\n' "\$@" > "$T/args.part"
for a in "\$@"; do last=\$a; done
grep -v '^#' "\$last" > "$T/handed.m3u"
mv "$T/args.part" "$T/args"
EOF
chmod +x "$PLAYER"
printf '[General]\nPlayerEnqueueArgument=--add\n' >"$T/settings.ini"
export TMPDIR="$T/tmp"
mkdir -p "$TMPDIR"
cli enqueue "$T/c.tbn" --playlist Party --player "$PLAYER" >/dev/null
for _ in $(seq 50); do [ -f "$T/args" ] && break; sleep 0.1; done
[ -f "$T/args" ] || fail "the player was not started"
[ "$(sed -n 1p "$T/args")" = "--add" ] || fail "enqueue argument: $(cat "$T/args")"
[ "$(wc -l <"$T/args")" = 2 ] || fail "two arguments: $(cat "$T/args")"
sed -n 2p "$T/args" | grep -Eq "^$TMPDIR/TBN3[0-9]+\.m3u$" || fail "temporary playlist: $(cat "$T/args")"
[ "$(tr -d '\r' <"$T/handed.m3u")" = "$(printf '%s\n' "$M/c d.mp3" "$M/Pop/1999/b.mp3")" ] ||
  fail "playlist handed: $(cat -A "$T/handed.m3u")"
rm -f "$T/args" "$T/handed.m3u"
cli play "$T/c.tbn" "$M/c d.mp3" --player "$PLAYER" >/dev/null
for _ in $(seq 50); do [ -f "$T/args" ] && break; sleep 0.1; done
[ "$(wc -l <"$T/args")" = 1 ] || fail "play: one argument: $(cat "$T/args")"
set +e
cli play "$T/c.tbn" "$M/none.mp3" 2>/dev/null; rc=$?
[ $rc = 1 ] || fail "play of an uncatalogued file: exit $rc"
cli play "$T/c.tbn" 2>/dev/null; rc=$?
[ $rc = 2 ] || fail "play without files: exit $rc"
set -e
echo "player_cli: ok"
