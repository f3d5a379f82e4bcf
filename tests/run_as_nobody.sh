#!/usr/bin/env bash
# Runs a test program as the user "nobody" (for the cases that skip as root). Exit 77 when
# that cannot be done here; otherwise the program's own exit code.
set -uo pipefail
prog=${1:?program}
shift
command -v setpriv >/dev/null || { echo "SKIP: setpriv is not installed"; exit 77; }
id nobody >/dev/null 2>&1 || { echo "SKIP: no user nobody"; exit 77; }
group=$(id -gn nobody)
if ! setpriv --reuid=nobody --regid="$group" --clear-groups test -x "$prog"; then
  echo "SKIP: nobody cannot run $prog (its folders are closed to other users)"
  exit 77
fi
# A script and the program it drives, given as arguments, must be open to nobody as well.
for arg in "$@"; do
  if [ -e "$arg" ] && ! setpriv --reuid=nobody --regid="$group" --clear-groups test -r "$arg"; then
    echo "SKIP: nobody cannot read $arg"
    exit 77
  fi
done
cd /tmp || exit 1
# The sanitizers' log files and the test's own files go to /tmp, which nobody may write.
exec setpriv --reuid=nobody --regid="$group" --clear-groups env HOME=/tmp TMPDIR=/tmp "$prog" "$@"
