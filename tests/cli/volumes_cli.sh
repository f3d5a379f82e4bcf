#!/usr/bin/env bash
# drives, serial, add, update and remove of tunebinder-cli on this machine's own mounts.
set -uo pipefail
cli=${1:?tunebinder-cli}
work=$(mktemp -d)
ram="$work/ram"
cleanup() { mountpoint -q "$ram" 2>/dev/null && umount "$ram"; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
tbcli() { "$cli" --settings "$work/tb.conf" "$@"; }

mp3() {  # mp3 FILE FRAMES: MPEG-1 layer III frames, 128 kbit/s, 44.1 kHz
  python3 -c "import sys; sys.stdout.buffer.write((b'\xff\xfb\x90\x00' + bytes(413)) * int(sys.argv[1]))" "$2" >"$1"
}
mkdir -p "$work/lib/Music/Rock" "$work/lib/Docs"
mp3 "$work/lib/Music/Rock/a.mp3" 60
mp3 "$work/lib/Music/Rock/b.mp3" 80
echo text >"$work/lib/Docs/readme.txt"

# The drive table: the root file system is a fixed disk.
tbcli drives --json >"$work/drives.json" || fail "drives --json"
grep -q '"MountPoint":"/",.*"DriveType":3,"TypeText":"Local Disk"' "$work/drives.json" ||
  fail "no fixed root in: $(cat "$work/drives.json")"
for key in id MountPoint DriveType TypeText SerialNumber Label Capacity FreeSpace present; do
  grep -q "\"$key\":" "$work/drives.json" || fail "key $key missing"
done

# Serials of image files, as blkid has them.
if command -v mkfs.vfat >/dev/null; then
  mkfs.vfat -C -i 2468ACE0 "$work/fat.img" 128 >/dev/null
  [ "$(tbcli serial "$work/fat.img")" = 2468ACE0 ] || fail "FAT serial"
fi
tbcli serial "$work/nothing" 2>/dev/null && fail "serial of a missing file"
head -c 70000 /dev/zero >"$work/zero.img"
tbcli serial "$work/zero.img" 2>/dev/null && fail "serial of zeros"
# A folder given relative to the current one is the same folder.
[ "$(cd "$work" && tbcli serial .)" = "$(tbcli serial "$work")" ] || fail "serial of a relative folder"

cat="$work/music.tbn"
# Nothing to catalogue: no catalog is created.
mkdir -p "$work/empty"
tbcli add "$work/empty" --catalog "$cat" >/dev/null 2>&1
[ $? -eq 3 ] || fail "empty folder: exit code"
[ -e "$cat" ] && fail "a catalog was created for nothing"

out=$(tbcli add "$work/lib" --catalog "$cat") || fail "add: $out"
[ -f "$cat" ] || fail "catalog not created"
echo "$out" | grep -q "^added .*: 2 files, 2 folders" || fail "add reported: $out"
name=$(echo "$out" | sed -E 's/^added (.*): [0-9]+ files.*/\1/')

# A file is not a volume.
tbcli add "$work/lib/Music/Rock/a.mp3" --catalog "$cat" 2>"$work/err"
[ $? -eq 2 ] || fail "add of a file: exit code"
grep -q "is not a folder" "$work/err" || fail "add of a file said: $(cat "$work/err")"

# The same folder again: the update is offered; without an answer nothing changes, and that
# is a usage error, not a cancel.
tbcli add "$work/lib" --catalog "$cat" 2>"$work/err"
[ $? -eq 2 ] || fail "second add without --new/--update: exit code"
grep -q "use --new or --update" "$work/err" || fail "no hint: $(cat "$work/err")"
out=$(tbcli add "$work/lib" --catalog "$cat" --new) || fail "add --new"
echo "$out" | grep -q "^added $name 2: 2 files" || fail "second volume's name: $out"
# Two volumes on one root: --update says which one it updates.
out=$(tbcli add "$work/lib" --catalog "$cat" --update 2>"$work/err") || fail "add --update of twins"
grep -q "2 volumes match .*; updating the last one, $name 2" "$work/err" ||
  fail "twin update said: $(cat "$work/err")"
echo "$out" | grep -q "^updated $name 2: 2 files" || fail "twin update reported: $out"

# A new file, then update by name.
mp3 "$work/lib/Music/c.mp3" 40
out=$(tbcli update "$name" --catalog "$cat") || fail "update"
echo "$out" | grep -q "^updated $name: 3 files" || fail "update reported: $out"
tbcli update "no such" --catalog "$cat" 2>/dev/null && fail "update of an unknown volume"

# A new folder below a catalogued volume: only it is scanned into the volume.
mkdir -p "$work/lib/Music/Jazz"
mp3 "$work/lib/Music/Jazz/d.mp3" 40
out=$(tbcli add "$work/lib/Music/Jazz" --catalog "$cat" --update) || fail "add --update folder"
echo "$out" | grep -q "^updated " || fail "folder update reported: $out"

out=$(tbcli remove "$name 2" --catalog "$cat") || fail "remove"
[ "$out" = "removed $name 2" ] || fail "remove reported: $out"
tbcli remove "$name 2" --catalog "$cat" 2>/dev/null && fail "removed twice"
out=$(tbcli update "$name" --catalog "$cat") || fail "update after remove"
echo "$out" | grep -q "^updated $name: 4 files" || fail "update after folder add: $out"

# A RAM disk volume (tmpfs), when this user may mount one.
mkdir -p "$ram"
if mount -t tmpfs -o size=4m tmpfs "$ram" 2>/dev/null; then
  cp -r "$work/lib/Music" "$ram/"
  tbcli drives --json | grep -q "\"MountPoint\":\"$ram/\",\"DriveType\":6" || fail "tmpfs not a RAM disk"
  out=$(tbcli add "$ram" --catalog "$cat") || fail "add tmpfs: $out"
  echo "$out" | grep -q ": 4 files" || fail "tmpfs add reported: $out"
  rm "$ram/Music/c.mp3"
  tmpname=$(echo "$out" | sed -E 's/^added (.*): [0-9]+ files.*/\1/')
  out=$(tbcli update "$tmpname" --catalog "$cat") || fail "update tmpfs"
  echo "$out" | grep -q ": 3 files" || fail "tmpfs update reported: $out"
  umount "$ram"
  tbcli update "$tmpname" --catalog "$cat" 2>/dev/null && fail "update of an unmounted tmpfs"
fi
echo PASS
