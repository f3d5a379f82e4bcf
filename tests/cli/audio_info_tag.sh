#!/usr/bin/env bash
# tunebinder-cli info and tag on the committed audio fixtures (copies for writing).
set -euo pipefail
cli=${1:?tunebinder-cli}
fx=${TB_FIXTURES_DIR:?}/audio
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
field() { /usr/bin/python3 -c "import json,sys; d=json.loads(sys.stdin.read().splitlines()[-1]); print(d$1)"; }

out=$("$cli" info --json "$fx/tag_v23_utf16.mp3")
[ "$(field '["accepted"]' <<<"$out")" = True ] || fail "fixture not accepted"
[ "$(field '["Title"]' <<<"$out")" = "Žluťoučký kůň" ] || fail "title: $out"
[ "$(field '["GenreIndex"]' <<<"$out")" = 17 ] || fail "genre: $out"
[ "$(field '["tags"]["V2Track"]' <<<"$out")" = 3 ] || fail "raw tags: $out"
out=$("$cli" info --json --id-mode 0 "$fx/tag_both.mp3")
[ "$(field '["Title"]' <<<"$out")" = "Both Tags v1" ] || fail "id-mode 0: $out"
out=$("$cli" info --json "$fx/not_audio.mp3")
[ "$(field '["accepted"]' <<<"$out")" = False ] || fail "text file accepted"
"$cli" info "$fx/l3_cbr128_stereo.mp3" | grep -q "128 kbit/s, 44100 Hz, stereo, 0:02" \
  || fail "summary"

# Bad input: clear message, exit 2, nothing done.
set +e
"$cli" info --id-mode 7 "$fx/tag_both.mp3" 2>/dev/null; [ $? -eq 2 ] || fail "bad --id-mode"
"$cli" tag "$fx/tag_both.mp3" --track x 2>/dev/null; [ $? -eq 2 ] || fail "bad --track"
"$cli" info "$work/missing.mp3" 2>/dev/null; [ $? -eq 1 ] || fail "missing file"
cp "$fx/not_audio.mp3" "$work/n.mp3"
"$cli" tag "$work/n.mp3" --title x >/dev/null 2>&1; [ $? -eq 1 ] || fail "tag on non-audio"
cmp -s "$fx/not_audio.mp3" "$work/n.mp3" || fail "non-audio file changed"
msg=$("$cli" tag "$work/missing.mp3" --title x 2>&1); [[ $msg == *"missing.mp3: No such file or directory"* ]] || fail "tag missing: $msg"
# A PCM wave file is never written, not even when its last bytes read "TAG".
{ cat "$fx/pcm_8k_mono.wav"; printf 'TAG%125s' ""; } >"$work/w.wav"
cp "$work/w.wav" "$work/w0.wav"
for edit in "--title x" "--remove"; do
  "$cli" tag "$work/w.wav" $edit >/dev/null 2>&1; [ $? -eq 1 ] || fail "tag $edit on wave"
  cmp -s "$work/w.wav" "$work/w0.wav" || fail "tag $edit changed a wave file"
done
set -e

cp "$fx/tag_picture.mp3" "$work/p.mp3"
touch -d '2001-02-03 04:05:06' "$work/p.mp3"
out=$("$cli" tag "$work/p.mp3" --title "Neu ✓" --genre Jazz --track 11 --id-mode 2)
[ "$(field '["Title"]' <<<"$out")" = "Neu ✓" ] || fail "tag title: $out"
[ "$(field '["GenreName"]' <<<"$out")" = Jazz ] || fail "tag genre: $out"
[ "$(field '["tags"]["HasV1"]' <<<"$out")" = True ] || fail "no ID3v1 written: $out"
[ "$(stat -c %Y "$work/p.mp3")" = "$(date -d '2001-02-03 04:05:06' +%s)" ] || fail "mtime changed"
out=$("$cli" tag "$work/p.mp3" --no-track --id-mode 1)
[ "$(field '["tags"]["HasV1"]' <<<"$out")" = False ] || fail "id-mode 1 kept ID3v1"
[ "$(field '["Track"]' <<<"$out")" = 65535 ] || fail "--no-track"
"$cli" tag "$work/p.mp3" --remove >/dev/null
out=$("$cli" info --json "$work/p.mp3")
[ "$(field '["HasTag"]' <<<"$out")" = False ] || fail "--remove left a tag"
echo "audio cli ok"
