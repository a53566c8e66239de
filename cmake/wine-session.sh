#!/usr/bin/env bash
# Keeps one Wine session up for the prefix of a build folder while its
# programs are built (test discovery runs each one) and tested:
#   wine-session.sh start BUILD_DIR ... wine-session.sh stop BUILD_DIR
# Without it, a program run under CTest or by a build step starts the session
# itself when none is up, and the Wine server and services that come up with
# it keep that run's output open until the session ends: each test discovery
# then waits seconds for nothing, and CTest counts one test as running the
# whole time. A session started here has its output going nowhere.
# Test programs already running when it is stopped are ended with it.
set -euo pipefail
action=$1
build=$(cd "$2" && pwd)
export WINEPREFIX=${KV_WINEPREFIX:-$build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
server=/usr/lib/wine/wineserver
here=$(cd "$(dirname "$0")" && pwd)

case $action in
  start)
    # A session an earlier run left (one killed before its end) ends first.
    "$server" -k 2>/dev/null || true
    # The prefix is prepared (once) as for any program; that session ends too.
    KV_WINEPREFIX=$WINEPREFIX "$here/wine-run.sh" wineboot </dev/null >/dev/null 2>&1 || true
    "$server" -w
    "$server" -p </dev/null >/dev/null 2>&1
    KV_WINEPREFIX=$WINEPREFIX "$here/wine-run.sh" wineboot </dev/null >/dev/null 2>&1
    # The desktop (explorer.exe) ends a second after its last program; the next
    # program that needs it would start it again, with its output. A program
    # that waits for input that never comes keeps it (its input is a pipe of
    # its own, opened for both ends); the server's end ends it.
    fifo=$(mktemp -u "${TMPDIR:-/tmp}/kv-wine-XXXXXX")
    mkfifo "$fifo"
    KV_WINEPREFIX=$WINEPREFIX "$here/wine-run.sh" cmd /c pause <>"$fifo" >/dev/null 2>&1 &
    rm -f "$fifo"
    ;;
  stop)
    "$server" -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop BUILD_DIR" >&2
    exit 2
    ;;
esac
