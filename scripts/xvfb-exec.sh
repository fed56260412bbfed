#!/bin/sh
# Runs a command on an X server of its own and ends the server after it.
#   scripts/xvfb-exec.sh [-s "server arguments"] command [arguments]
# The server (Xvfb, default arguments "-screen 0 1280x1024x24") picks a free
# display number itself (-displayfd), so any number of these may start at the
# same moment. xvfb-run -a instead probes the lock files and tries ten
# numbers: when more than ten start together, one of them stops trying and
# runs its command on a display that no server serves.
# The server does not reset when its last client leaves: while it resets it
# refuses the next client, and a test starts the workbench many times.
set -eu

args="-screen 0 1280x1024x24"
if [ "${1:-}" = "-s" ]; then
  args=$2
  shift 2
fi
if [ $# -eq 0 ]; then
  echo "xvfb-exec.sh: no command given" >&2
  exit 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-exec.XXXXXX")
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || :
    wait "$server" 2>/dev/null || :
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The display number is known only once the server runs. The server takes
# every cookie of its file, whatever display the entry names; the client's
# entry, for the real number, joins the file once the server has read it.
cookie=$(mcookie)
: >"$dir/auth"
xauth -q -f "$dir/auth" add :0 . "$cookie"

mkfifo "$dir/display"
# shellcheck disable=SC2086 # the server arguments are words
Xvfb -displayfd 3 -nolisten tcp -noreset -auth "$dir/auth" $args \
  3>"$dir/display" >"$dir/server.log" 2>&1 &
server=$!
number=
read -r number <"$dir/display" || :
case "$number" in
  ''|*[!0-9]*)
    echo "xvfb-exec.sh: the X server did not start:" >&2
    cat "$dir/server.log" >&2
    exit 1 ;;
esac

xauth -q -f "$dir/auth" add ":$number" . "$cookie"

set +e
DISPLAY=:$number XAUTHORITY=$dir/auth "$@"
rc=$?
set -e
exit "$rc"
