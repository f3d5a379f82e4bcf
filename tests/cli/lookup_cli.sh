#!/usr/bin/env bash
# tunebinder-cli discid, freedb-index and lookup (local copy, freedb over HTTP from a
# loopback server) on generated MP3 files.
set -euo pipefail
cli=${1:?tunebinder-cli}
work=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work  # no user settings
fail() { echo "FAIL: $*" >&2; exit 1; }

mp3() {  # mp3 FILE FRAMES: MPEG-1 layer III, 128 kbit/s, 44.1 kHz (38.28 frames a second)
  python3 -c "import sys; sys.stdout.buffer.write((b'\xff\xfb\x90\x00' + bytes(413)) * int(sys.argv[1]))" "$2" >"$1"
}
mkdir -p "$work/lib/Album"
mp3 "$work/lib/Album/a.mp3" 383    # 10 s
mp3 "$work/lib/Album/b.mp3" 766    # 20 s
mp3 "$work/lib/Album/c.mp3" 1149   # 30 s

# The freedb id computed apart from the program, from the whole-second durations.
freedb_id() {  # freedb_id SECONDS...
  python3 - "$@" <<'PY'
import sys
secs = [int(a) for a in sys.argv[1:]]
off, at = [], 150
for s in secs:
    off.append(at); at += 75 * s
n = sum(sum(map(int, str(o // 75))) for o in off)
print("%08x" % (((n % 255) << 24) | ((at // 75 - off[0] // 75) << 8) | len(off)))
PY
}

got=$("$cli" discid "$work/lib/Album/a.mp3" "$work/lib/Album/b.mp3" "$work/lib/Album/c.mp3")
want="$(freedb_id 10 20 30)
150 900 2400
62"
[ "$got" = "$want" ] || fail "discid: got
$got
expected
$want"
"$cli" discid --json "$work/lib/Album/c.mp3" | grep -q '"offsets": \[150\], "length": 32' ||
  fail "discid --json"
set +e
"$cli" discid "$work/none.mp3" 2>/dev/null; rc=$?
"$cli" discid 2>/dev/null; rc2=$?
set -e
[ $rc = 1 ] && [ $rc2 = 2 ] || fail "discid of a missing file / of nothing: $rc $rc2"

cat=$work/music.tbn
"$cli" add "$work/lib" --catalog "$cat" --name Shelf >/dev/null || fail add
# The order of the catalog's folder, as the lookup page lists it.
order=$("$cli" dump "$cat" | python3 -c "
import json, sys
d = json.load(sys.stdin)
def files(f):
    for s in f.get('Folders', []):
        yield from files(s)
    yield from f.get('Files', [])
print(' '.join(str(x['Duration']) for x in files(d['Volumes'][0]['Root'])))")
id=$(freedb_id $order)
[ "$("$cli" discid --catalog "$cat" --volume Shelf --path Album | head -1)" = "$id" ] ||
  fail "discid of the catalogued folder"

# A local copy: the disc, and the check disc the index is tested with.
db=$work/freedb
mkdir -p "$db/rock" "$db/misc"
printf '# xmcd\nDISCID=%s\nDTITLE=Blue Harbor / Night Roads\nDYEAR=2001\nDGENRE=Rock\nTTITLE0=Open Water\nTTITLE1=Tide\nTTITLE2=Stay\n' "$id" >"$db/rock/$id"
set +e
"$cli" freedb-index "$db" 2>"$work/err"; rc=$?
set -e
[ $rc = 1 ] && grep -q "check" "$work/err" || fail "an index without the check disc: $rc"
ls "$db"/*.idx >/dev/null 2>&1 && fail "a failed check left index files"
check=9a0df60c
printf '#FILENAME=%s\nDISCID=%s\nDTITLE=Check / Disc\n' $check $check >"$db/misc/01to36"
"$cli" freedb-index "$db" >/dev/null 2>&1 || fail "freedb-index"
[ -f "$db/cat.idx" ] && [ -f "$db/01.idx" ] && [ -f "$db/99.idx" ] || fail "index files"

out=$("$cli" lookup local --server "$db" --catalog "$cat" --volume Shelf --path Album 2>/dev/null)
echo "$out" | grep -q "^1. Blue Harbor / Night Roads$" || fail "lookup local: $out"
"$cli" lookup local --server "$db" --catalog "$cat" --volume Shelf --apply >/dev/null 2>&1 ||
  fail "lookup local --apply"
titles=$("$cli" dump "$cat" | python3 -c "
import json, sys
d = json.load(sys.stdin)
fs = d['Volumes'][0]['Root']['Folders'][0]['Files']
print(' / '.join(x['Title'] + ':' + x['Album'] + ':' + str(x['Track']) for x in fs))")
[ "$titles" = "Open Water:Night Roads:1 / Tide:Night Roads:2 / Stay:Night Roads:3" ] ||
  fail "applied titles: $titles"
first=$("$cli" dump "$cat" | python3 -c "
import json, sys
print(json.load(sys.stdin)['Volumes'][0]['Root']['Folders'][0]['Files'][0]['FileName'])")
"$cli" info --json "$work/lib/Album/$first" | grep -q '"V2Title":"Open Water"' ||
  fail "the tags were not written into the file"

# freedb over HTTP from a loopback server.
cat >"$work/server.py" <<PY
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        q = self.path
        if "cmd=cddb+query+$id" in q and "hello=joe+example.org+Tunebinder" in q and "proto=6" in q:
            body = "200 rock $id Blue Harbor / Night Roads\r\n"
        elif "cmd=cddb+read+rock+$id" in q:
            body = "210 rock $id CD database entry follows\r\nDISCID=$id\r\nDTITLE=Blue Harbor / Night Roads\r\nTTITLE0=One\r\nTTITLE1=Two\r\nTTITLE2=Three\r\n.\r\n"
        else:
            body = "500 Command syntax error\r\n"
        b = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(b)))
        self.end_headers()
        self.wfile.write(b)
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
open(sys.argv[1], "w").write(str(s.server_port))
s.serve_forever()
PY
python3 "$work/server.py" "$work/port" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
url=http://127.0.0.1:$(cat "$work/port")
out=$("$cli" lookup freedb --server "$url" --email joe@example.org --json \
  --catalog "$cat" --volume Shelf 2>/dev/null) || fail "lookup freedb"
echo "$out" | grep -q '"Title": "Three", "Artist": "Blue Harbor", "Album": "Night Roads"' ||
  fail "lookup freedb: $out"
set +e
"$cli" lookup freedb --server "$url" --catalog "$cat" --volume Shelf 2>"$work/err"; rc=$?
set -e
[ $rc = 1 ] && grep -q "e-mail" "$work/err" || fail "lookup freedb without an e-mail: $rc"
set +e
"$cli" lookup freedb --server http://127.0.0.1:1 --email a@b --catalog "$cat" --volume Shelf \
  2>"$work/err" >/dev/null; rc=$?
"$cli" lookup nowhere 2>/dev/null; rc2=$?
set -e
[ $rc = 1 ] && grep -q "Connection error" "$work/err" || fail "a server that is not there: $rc"
[ $rc2 = 2 ] || fail "an unknown source: $rc2"
echo ok
