#!/usr/bin/env bash
# The frame every tunebinder-cli command shares: help, version, the settings file, "--",
# the exit codes, file errors that name the path and the reason.
set -uo pipefail
cli=${1:?tunebinder-cli}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME=$work
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
tbcli() { "$cli" --settings "$work/s.ini" "$@"; }
# expect CODE CMD...: runs the program and checks its exit code.
expect() {
  local want=$1
  shift
  "$@" >"$work/out" 2>"$work/err" </dev/null
  local got=$?
  [ "$got" -eq "$want" ] || fail "$* exited $got, not $want: $(cat "$work/err")"
}

mp3() {  # mp3 FILE FRAMES
  python3 -c "import sys; sys.stdout.buffer.write((b'\xff\xfb\x90\x00' + bytes(413)) * int(sys.argv[1]))" "$2" >"$1"
}
mkdir -p "$work/lib/-dash"
mp3 "$work/lib/a.mp3" 200
mp3 "$work/lib/-dash/b.mp3" 200

# Help and version of the program and of every command.
expect 0 "$cli" --help
grep -q "exit codes: 0 done, 1 failed, 2 usage" "$work/out" || fail "--help has no exit codes"
expect 0 "$cli" --version
grep -Eq "^tunebinder-cli [0-9]" "$work/out" || fail "--version: $(cat "$work/out")"
expect 2 "$cli"
expect 2 "$cli" no-such-command
expect 2 "$cli" --no-such-option dump x.tbn
commands=$("$cli" --help | sed -n '/^commands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }' | sort -u)
[ "$(echo "$commands" | wc -l)" -ge 10 ] || fail "few commands listed: $commands"
for c in $commands; do
  expect 0 "$cli" "$c" --help
  grep -q "^usage: tunebinder-cli .*$c" "$work/out" || fail "$c --help: $(cat "$work/out")"
  grep -q "exit codes:" "$work/out" || fail "$c --help has no exit codes"
  expect 0 "$cli" help "$c"
done

# --settings: a folder or a file that is not INI is refused; a missing file means defaults.
mkdir "$work/folder"
expect 2 "$cli" --settings "$work/folder" stats "$work/none.tbn"
grep -q "folder" "$work/err" || fail "settings folder: $(cat "$work/err")"
cp "$work/lib/a.mp3" "$work/binary.ini"
expect 2 "$cli" --settings "$work/binary.ini" stats "$work/none.tbn"
printf 'just some words\nand more\n' >"$work/words.ini"
expect 2 "$cli" --settings "$work/words.ini" stats "$work/none.tbn"
grep -q "not a settings file" "$work/err" || fail "text settings: $(cat "$work/err")"
printf '[General]\n; a comment\nIDMode=2\n' >"$work/ok.ini"
expect 1 "$cli" --settings "$work/ok.ini" stats "$work/none.tbn"

# A catalog to work on; file errors name the path and the reason.
expect 0 tbcli add "$work/lib" --catalog "$work/c.tbn" --name Lib
expect 1 tbcli stats "$work/none.tbn"
grep -q "none.tbn: No such file or directory" "$work/err" || fail "missing catalog: $(cat "$work/err")"
expect 1 tbcli dump "$work/folder"
grep -q "folder" "$work/err" || fail "catalog folder: $(cat "$work/err")"

# Unknown options and names: 2; "--" ends the options.
expect 2 tbcli stats "$work/c.tbn" --bogus
expect 2 tbcli search "$work/c.tbn" -dash
expect 0 tbcli search "$work/c.tbn" -- -dash
grep -q -- "-dash" "$work/out" || fail "search after --: $(cat "$work/out")"
for cmd in "update Nope --catalog $work/c.tbn" "remove Nope --catalog $work/c.tbn" \
  "playlist $work/c.tbn $work/p.m3u --volume Nope" \
  "rename $work/c.tbn --template <TITLE> --volume Nope"; do
  # shellcheck disable=SC2086
  expect 2 tbcli $cmd
  grep -q "no volume named" "$work/err" || fail "$cmd: $(cat "$work/err")"
done

# info: some files read, some not: partly done.
expect 0 tbcli info "$work/lib/a.mp3"
expect 3 tbcli info "$work/lib/a.mp3" "$work/nothing.mp3"
grep -q "nothing.mp3: No such file or directory" "$work/err" || fail "info: $(cat "$work/err")"
expect 1 tbcli info "$work/nothing.mp3"

# import of the catalog into itself is refused, under any name.
expect 2 tbcli import "$work/c.tbn" "$work/c.tbn"
expect 2 tbcli import "$work/c.tbn" "$work/../$(basename "$work")/c.tbn"
ln -s "$work/c.tbn" "$work/link.tbn"
expect 2 tbcli import "$work/c.tbn" "$work/link.tbn"

# playlist --load of a file that is no playlist.
expect 1 tbcli playlist "$work/c.tbn" --load "$work/lib/a.mp3"
grep -q "is not a playlist" "$work/err" || fail "--load mp3: $(cat "$work/err")"
expect 1 tbcli playlist "$work/c.tbn" --load "$work/missing.m3u"
grep -q "missing.m3u: No such file" "$work/err" || fail "--load missing: $(cat "$work/err")"
printf '#EXTM3U\n%s\n' "$work/lib/a.mp3" >"$work/list.m3u"
expect 0 tbcli playlist "$work/c.tbn" --load "$work/list.m3u"
grep -q "a.mp3" "$work/out" || fail "--load m3u: $(cat "$work/out")"

# An output name changed by the extension rule is said.
expect 0 tbcli playlist "$work/c.tbn" "$work/out.txt"
grep -q "written as $work/out.m3u" "$work/err" || fail "playlist name: $(cat "$work/err")"
[ -f "$work/out.m3u" ] || fail "no out.m3u"
expect 0 tbcli categories "$work/c.tbn" --export "$work/cats.csv"
grep -q "written as $work/cats.txt" "$work/err" || fail "categories name: $(cat "$work/err")"
# The newer commands share the frame: unknown options and volume names give 2 with the same
# message, and --help among other words shows the command's help.
c=$work/c.tbn
while IFS='|' read -r want what cmd; do
  read -ra words <<<"$cmd"
  expect "$want" tbcli "${words[@]//\~/ }"  # ~ stands for a space inside a word
  case $what in
    volume) grep -q "no volume named 'Nope'" "$work/err" || fail "$cmd: $(cat "$work/err")" ;;
    option) grep -q "unknown option" "$work/err" || fail "$cmd: $(cat "$work/err")" ;;
    help) grep -q "^usage: tunebinder-cli" "$work/out" || fail "$cmd: $(cat "$work/out")" ;;
  esac
done <<CASES
2|option|edit $c --set title=x --bogus
2|option|edit $c --set title=x -b
2|option|update-tags $c --volume Lib --bogus
2|option|copy $c --to $work/o --volume Lib -b
2|option|delete $c --volume Lib --bogus
2|option|report $c --layout track~list --html $work/r.html -b
2|option|listing $c --format text $work/l.txt -b
2|option|playlists $c -b
2|option|play $c -b
2|option|enqueue $c --playlist P -b
2|option|discid $work/lib/a.mp3 -b
2|option|lookup local $work/lib/a.mp3 -b
2|option|freedb-index -b
2|volume|edit $c --volume Nope --set title=x
2|volume|update-tags $c --volume Nope
2|volume|copy $c --to $work/o --volume Nope
2|volume|move $c --to $work/o --volume Nope
2|volume|delete $c --volume Nope
2|volume|report $c --layout track~list --html $work/r.html --range volume:Nope
2|volume|listing $c --format text $work/l.txt --volume Nope
2|volume|discid --catalog $c --volume Nope
2|volume|lookup local --catalog $c --volume Nope
0|help|edit $c --volume Lib --help
0|help|lookup local --catalog $c --help
0|help|play $c -h
CASES
echo "kit_cli: ok"
