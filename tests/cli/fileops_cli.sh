#!/usr/bin/env bash
# copy, move and delete of tunebinder-cli: disk and catalog agree afterwards.
set -uo pipefail
cli=${1:?tunebinder-cli}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
tbcli() { "$cli" --settings "$work/tb.conf" "$@" </dev/null; }
mp3() {  # mp3 FILE FRAMES
  python3 -c "import sys; sys.stdout.buffer.write((b'\xff\xfb\x90\x00' + bytes(413)) * int(sys.argv[1]))" "$2" >"$1"
}
paths() { tbcli search "$cat" mp3 --fields filename --json | sed -E 's/.*"path": *"([^"]*)".*/\1/' | sort; }

mkdir -p "$work/lib/Rock/Live" "$work/lib/Jazz" "$work/dest/Old"
mp3 "$work/lib/Rock/a.mp3" 60
mp3 "$work/lib/Rock/b.mp3" 70
mp3 "$work/lib/Rock/Live/c.mp3" 80
mp3 "$work/lib/Jazz/d.mp3" 90
echo cover >"$work/lib/Rock/cover.jpg"
mp3 "$work/dest/Old/x.mp3" 50
cat="$work/music.tbn"
out=$(tbcli add "$work/lib" --catalog "$cat") || fail "add lib: $out"
lib=$(echo "$out" | sed -E 's/^added (.*): [0-9]+ files.*/\1/')
out=$(tbcli add "$work/dest" --catalog "$cat") || fail "add dest: $out"
dest=$(echo "$out" | sed -E 's/^added (.*): [0-9]+ files.*/\1/')
before=$(paths)
[ "$(echo "$before" | wc -l)" -eq 5 ] || fail "catalog: $before"

# Usage errors change nothing.
tbcli copy "$cat" --volume "$lib" 2>/dev/null; [ $? -eq 2 ] || fail "copy without --to"
tbcli copy "$cat" --to "$work/out" --volume "$lib" --search a 2>/dev/null
[ $? -eq 2 ] || fail "--volume with --search"
tbcli copy "$cat" --to "$work/out" --volume nosuch 2>/dev/null; [ $? -eq 2 ] || fail "unknown volume"

# Copy a folder outside every volume: files and the cover go, the catalog stays.
tbcli copy "$cat" --to "$work/out" --volume "$lib" --path Rock --json >"$work/copy.json" ||
  fail "copy: $(cat "$work/copy.json")"
for f in a.mp3 b.mp3 cover.jpg Live/c.mp3; do
  cmp -s "$work/lib/Rock/$f" "$work/out/Rock/$f" || fail "copy of $f"
done
grep -q "\"path\":\"$work/lib/Rock/a.mp3\",\"target\":\"$work/out/Rock/a.mp3\",\"result\":\"done\"" \
  "$work/copy.json" || fail "json: $(cat "$work/copy.json")"
[ "$(paths)" = "$before" ] || fail "copy changed the catalog"
[ "$(stat -c %Y "$work/lib/Rock/a.mp3")" = "$(stat -c %Y "$work/out/Rock/a.mp3")" ] ||
  fail "modification time not kept"

# Again: the targets exist; without a terminal they are skipped, with --overwrite replaced.
echo changed >"$work/out/Rock/a.mp3"
tbcli copy "$cat" --volume "$lib" --path Rock/a.mp3 --json \
  --to "$work/out/Rock" >"$work/skip.json" ||
  fail "skip run"
grep -q '"result":"skipped","reason":"target exists"' "$work/skip.json" ||
  fail "skip: $(cat "$work/skip.json")"
[ "$(cat "$work/out/Rock/a.mp3")" = changed ] || fail "a skipped target was replaced"
tbcli copy "$cat" --to "$work/out/Rock" --volume "$lib" --path Rock/a.mp3 --overwrite >/dev/null ||
  fail "overwrite run"
cmp -s "$work/lib/Rock/a.mp3" "$work/out/Rock/a.mp3" || fail "--overwrite"

# Move into the other catalogued volume: the records follow the files.
tbcli move "$cat" --to "$work/dest/New" --volume "$lib" --path Rock/Live >/dev/null || fail "move"
[ -e "$work/lib/Rock/Live" ] && fail "the moved folder is still there"
[ -f "$work/dest/New/Live/c.mp3" ] || fail "moved file missing"
paths | grep -qx "$dest/New/Live/c.mp3" || fail "record not moved: $(paths)"
paths | grep -q "$lib/Rock/Live" && fail "old record kept"

# A failing file exits 1 and keeps its record.
rm "$work/lib/Jazz/d.mp3"
mkdir "$work/lib/Jazz/d.mp3"  # a folder in its place: neither copied nor removed
tbcli move "$cat" --to "$work/out2" --volume "$lib" --path Jazz/d.mp3 --json >"$work/fail.json"
[ $? -eq 1 ] || fail "failure exit code"
grep -q '"result":"failed"' "$work/fail.json" || fail "failed json: $(cat "$work/fail.json")"
paths | grep -qx "$lib/Jazz/d.mp3" || fail "failed file lost its record"
rmdir "$work/lib/Jazz/d.mp3"

# Delete from the catalog only, then from the disk.
tbcli delete "$cat" --volume "$lib" --path Jazz >/dev/null || fail "delete from catalog"
paths | grep -q "/Jazz/" && fail "Jazz still catalogued"
[ -d "$work/lib/Jazz" ] || fail "delete from the catalog touched the disk"
tbcli delete "$cat" --volume "$lib" --path Rock --from-disk --json >"$work/del.json" ||
  fail "delete from disk: $(cat "$work/del.json")"
[ -e "$work/lib/Rock/a.mp3" ] && fail "a.mp3 not deleted"
[ -f "$work/lib/Rock/cover.jpg" ] || fail "an uncatalogued file was deleted"
paths | grep -q "^$lib/" && fail "records left: $(paths)"
exit 0
