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
# The session has an X server of its own (Xvfb), so that window tests have a
# display that nobody sees; its name is kept beside the prefix for
# wine-run.sh, which gives it to every program of the session.
set -euo pipefail
action=$1
build=$(cd "$2" && pwd)
export WINEPREFIX=${KV_WINEPREFIX:-$build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
server=/usr/lib/wine/wineserver
here=$(cd "$(dirname "$0")" && pwd)
display_file=$WINEPREFIX.display
xvfb_pid_file=$WINEPREFIX.xvfb-pid

# Only the Xvfb it started: a number left by a session that ended long ago
# may have gone to another process since.
stop_display() {
  local pid
  if [ -f "$xvfb_pid_file" ]; then
    pid=$(cat "$xvfb_pid_file")
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then kill "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$display_file" "$xvfb_pid_file"
}

# Xvfb picks a free display number itself and names it once it listens.
start_display() {
  local named
  named=$(mktemp "${TMPDIR:-/tmp}/kv-xvfb-XXXXXX")
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$named" </dev/null >/dev/null 2>&1 &
  echo $! >"$xvfb_pid_file"
  local tries=0
  until [ -s "$named" ]; do
    if ! kill -0 "$(cat "$xvfb_pid_file")" 2>/dev/null || [ $tries -ge 100 ]; then
      rm -f "$named"
      stop_display
      echo "wine-session.sh: Xvfb did not start" >&2
      exit 1
    fi
    sleep 0.1
    tries=$((tries + 1))
  done
  echo ":$(head -1 "$named")" >"$display_file"
  rm -f "$named"
}

case $action in
  start)
    # A session an earlier run left (one killed before its end) ends first.
    "$server" -k 2>/dev/null || true
    stop_display
    start_display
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
    stop_display
    ;;
  *)
    echo "usage: $0 start|stop BUILD_DIR" >&2
    exit 2
    ;;
esac
