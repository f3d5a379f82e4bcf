#!/usr/bin/env bash
# tunebinder-cli search and dups on a catalog scanned from generated MP3 files.
set -euo pipefail
cli=${1:?tunebinder-cli}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work  # no user settings
fail() { echo "FAIL: $*" >&2; exit 1; }

mp3() {  # mp3 FILE FRAMES BYTE2 BYTE3 PAYLOAD: MPEG-1 layer III frames
  python3 -c "import sys; a = sys.argv; sys.stdout.buffer.write((b'\xff\xfb' + bytes([int(a[2], 16), int(a[3], 16)]) + bytes(int(a[4]))) * int(a[1]))" \
    "$2" "$3" "$4" "$5" >"$1"
}
lib=$work/lib
mkdir -p "$lib/Pop/Cat Songs" "$lib/Rock"
mp3 "$lib/Pop/a.mp3" 60 90 00 413          # 128 kbit/s, 44.1 kHz, stereo
mp3 "$lib/Pop/b.mp3" 60 b0 00 622          # 192 kbit/s
mp3 "$lib/Pop/Cat_Power.mp3" 50 90 c0 413  # mono
mp3 "$lib/Pop/Cat Songs/cats.mp3" 60 94 00 380  # 48 kHz
mp3 "$lib/Rock/c.mp3" 70 90 00 413
mp3 "$lib/Rock/copy.mp3" 70 90 00 413
"$cli" tag "$lib/Pop/a.mp3" --title "Bee Gees Greatest" --artist "X" >/dev/null
"$cli" tag "$lib/Pop/b.mp3" --title "Yesterday" --artist "Beatles" --comment "Bee Movie" >/dev/null
"$cli" tag "$lib/Rock/c.mp3" --title "YESTERDAY" --artist "beatles" >/dev/null
"$cli" tag "$lib/Rock/copy.mp3" --title "Yesterday" --artist "Beatles" >/dev/null
cat=$work/music.tbn
"$cli" add "$lib" --catalog "$cat" --name Shelf >/dev/null || fail "add"

expect() {  # expect "EXPECTED LINES" ARGS...: the command's standard output
  local want=$1
  shift
  local got
  got=$("$cli" "$@") || fail "$* exited with $?"
  [ "$got" = "$want" ] || fail "$*: got
$got
expected
$want"
}

# Search types, whole words, fields, audio tests.
expect "Shelf/Pop/a.mp3" search "$cat" "bee gees" --and
expect "Shelf/Pop/a.mp3
Shelf/Pop/b.mp3" search "$cat" "bee gees" --or
expect "" search "$cat" "gees bee"
expect "Shelf/Pop/Cat Songs/
Shelf/Pop/Cat_Power.mp3" search "$cat" cat --whole-words
expect "Shelf/Pop/Cat Songs/
Shelf/Pop/Cat Songs/cats.mp3
Shelf/Pop/Cat_Power.mp3" search "$cat" cat
expect "Shelf/Pop/Cat Songs/cats.mp3" search "$cat" cat --case
expect "Shelf/Pop/b.mp3" search "$cat" movie --fields comment
expect "" search "$cat" movie --fields title,artist
expect "Shelf/Pop/b.mp3" search "$cat" mp3 --bitrate ">=" 192
expect "Shelf/Pop/Cat_Power.mp3" search "$cat" mp3 --channels mono
expect "Shelf/Pop/Cat Songs/cats.mp3" search "$cat" mp3 --samplerate = 48000
expect "Shelf/Pop/a.mp3" search "$cat" greatest --category None
expect "Shelf/Pop/a.mp3" search "$cat" greatest --category any
expect '{"kind": "folder", "path": "Shelf/Pop/Cat Songs"}
{"kind": "file", "path": "Shelf/Pop/Cat_Power.mp3"}' search "$cat" cat --whole-words --json

# Duplicates: groups in the order of the group key (artist), a blank line between them;
# the two untagged files are equal in every tag text.
expect "Shelf/Pop/Cat Songs/cats.mp3
Shelf/Pop/Cat_Power.mp3

Shelf/Pop/b.mp3
Shelf/Rock/c.mp3
Shelf/Rock/copy.mp3" dups "$cat" --by title,artist
expect "Shelf/Pop/Cat Songs/cats.mp3
Shelf/Pop/Cat_Power.mp3

Shelf/Pop/b.mp3
Shelf/Rock/copy.mp3" dups "$cat" --by title,artist --case
expect '{"kind": "file", "path": "Shelf/Pop/Cat Songs/cats.mp3"}
{"kind": "file", "path": "Shelf/Pop/Cat_Power.mp3"}
{"kind": "file", "path": "Shelf/Pop/b.mp3"}
{"kind": "file", "path": "Shelf/Rock/c.mp3"}
{"kind": "file", "path": "Shelf/Rock/copy.mp3"}' dups "$cat" --by title,artist --json
expect "Shelf/Rock/c.mp3
Shelf/Rock/copy.mp3" dups "$cat" --by size,title
# Bad input: a message and exit code 2, nothing printed on standard output.
for args in "search $cat" "search $cat ' '" "search $cat x --bitrate" "search $cat x --bitrate ~ 3" \
  "search $cat x --bitrate > abc" "search $cat x --fields title,year" "search $cat x --and --or" \
  "search $cat x --channels quad" "search $cat x --frobnicate" "dups $cat --by colour" \
  "dups $cat --category Nope" "search $cat x --category Nope" "dups"; do
  set +e
  out=$(eval "\"$cli\" $args" 2>"$work/err")
  code=$?
  set -e
  [ "$code" = 2 ] || fail "$args: exit $code"
  [ -z "$out" ] || fail "$args printed: $out"
  [ -s "$work/err" ] || fail "$args: no message"
done
set +e
"$cli" search "$work/missing.tbn" x 2>/dev/null
code=$?
set -e
[ "$code" = 1 ] || fail "missing catalog: exit $code"
echo "browse cli: ok"
