#!/usr/bin/env bash
# The settings file steers the engines of tunebinder-cli as it does the window's:
# DontScanShortFiles, FastUpdate and UncPrefixMap.
set -uo pipefail
cli=${1:?tunebinder-cli}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME=$work
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}

mp3() {  # mp3 FILE FRAMES: MPEG-1 layer III frames, 128 kbit/s, 44.1 kHz (26 ms each)
  python3 -c "import sys; sys.stdout.buffer.write((b'\xff\xfb\x90\x00' + bytes(413)) * int(sys.argv[1]))" "$2" >"$1"
}
# settings FILE SHORT FAST [MAP]: the values read in order up to FastUpdate, then the map.
settings() {
  cat >"$1" <<EOF
[General]
ReplaceSpaces=false
ReplaceUnderscope=true
ReplaceEmptyFOnly=true
RenAutocolumns=true
PlaylistBasketVisible=false
CapacityReopenMenu=4
CatViewWidth=224
AutoBatchIncrementStart=1
EjectMediaAfterScan=false
ChangeSNIfNeeded=false
DontScanShortFiles=$2
DontShowPropsAfterScan=true
FastUpdate=$3
EOF
  if [ -n "${4:-}" ]; then
    printf 'UncPrefixMap="%s"\n' "$4" >>"$1"
  fi
}

mkdir -p "$work/lib"
mp3 "$work/lib/long.mp3" 400   # about 10 s
mp3 "$work/lib/short.mp3" 40   # about 1 s

# DontScanShortFiles: the short file is left out only when the setting says so.
for row in "true 1" "false 2"; do
  set -- $row
  settings "$work/s.ini" "$1" true
  rm -f "$work/c.tbn"
  out=$("$cli" --settings "$work/s.ini" add "$work/lib" --catalog "$work/c.tbn") || fail "add: $out"
  echo "$out" | grep -q ": $2 files" || fail "DontScanShortFiles=$1: $out"
done

# FastUpdate: a file changed with the same size and time is taken over unread only when on.
settings "$work/s.ini" false true
rm -f "$work/c.tbn"
"$cli" --settings "$work/s.ini" add "$work/lib" --catalog "$work/c.tbn" --name Lib >/dev/null ||
  fail "add for the update"
python3 - "$work/lib/long.mp3" <<'EOF'
import os, sys
p = sys.argv[1]
st = os.stat(p)
tag = b'TAG' + b'Fresh Title'.ljust(30, b'\0') + bytes(30 + 30 + 4 + 30) + b'\xff'
with open(p, 'r+b') as f:
    f.seek(st.st_size - 128)
    f.write(tag)
os.utime(p, ns=(st.st_atime_ns, st.st_mtime_ns))
EOF
for row in "true 0" "false 1"; do
  set -- $row
  settings "$work/s.ini" false "$1"
  cp "$work/c.tbn" "$work/u.tbn"
  "$cli" --settings "$work/s.ini" update Lib --catalog "$work/u.tbn" >/dev/null ||
    fail "update with FastUpdate=$1"
  n=$("$cli" --settings "$work/s.ini" dump "$work/u.tbn" | grep -c "Fresh Title")
  [ "$n" -eq "$2" ] || fail "FastUpdate=$1: the new title appears $n times"
done

# UncPrefixMap: a volume catalogued on a Windows share is found at its mapped folder.
python3 - "$work/c.tbn" "$work/unc.tbn" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
assert data[:3] == b'TBN' and struct.unpack_from('<H', data, 3)[0] == 7
desc, title = struct.unpack_from('<HH', data, 9)
cats = struct.unpack_from('<I', data, 13)[0]
at = 17 + desc + title + cats + 5  # the volume record
drive_at, root_len_at = at + 4, at + 32
root_len = struct.unpack_from('<H', data, root_len_at)[0]
root_at = root_len_at + 6
new_root = b'\\\\srv\\music\\'
struct.pack_into('<I', data, drive_at, 4)  # a network drive, no mount prefix
struct.pack_into('<H', data, root_len_at, len(new_root))
data[root_at:root_at + root_len] = new_root
open(sys.argv[2], 'wb').write(bytes(data))
EOF
"$cli" --settings "$work/s.ini" dump "$work/unc.tbn" | grep -qF '"RootPath":"\\\\srv' ||
  fail "the share's catalog: $("$cli" --settings "$work/s.ini" dump "$work/unc.tbn" | head -5)"
for row in "none 1" "mapped 0"; do
  set -- $row
  map=""
  [ "$1" = mapped ] && map="\\\\\\\\srv\\\\music=$work/lib"
  settings "$work/s.ini" false true "$map"
  cp "$work/unc.tbn" "$work/e.tbn"
  "$cli" --settings "$work/s.ini" edit "$work/e.tbn" --volume Lib --set "title=Mapped" \
    </dev/null >"$work/out" 2>&1
  rc=$?
  if [ "$2" -eq 0 ]; then
    [ $rc -eq 0 ] || fail "edit through the map: exit $rc: $(cat "$work/out")"
    grep -q '"Written": true' "$work/out" || fail "not written through the map: $(cat "$work/out")"
    "$cli" info "$work/lib/short.mp3" | grep -q "Mapped" || fail "the mapped file has no new title"
  else
    grep -q '"Written": true' "$work/out" && fail "written without the map: $(cat "$work/out")"
    "$cli" info "$work/lib/short.mp3" | grep -q "Mapped" && fail "a file written without the map"
  fi
done
echo "settings_cli: ok"
