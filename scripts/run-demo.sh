#!/usr/bin/env bash
# Builds the program, shows its window (under a virtual X server when there is
# no display), takes a screenshot, closes the window the way a user would and
# prints what happened. Ends by itself.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${KV_DEMO_BUILD_DIR:-$repo/build/release}

if [ -z "${KV_DEMO_INSIDE_X:-}" ]; then
  bash scripts/install-deps.sh >/dev/null
  mkdir -p build
  if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$build" --target KVUpdate; } >build/demo-build.log 2>&1; then
    tail -n 30 build/demo-build.log >&2
    echo "the build failed; the whole log is build/demo-build.log" >&2
    exit 1
  fi
  if [ -z "${DISPLAY:-}" ]; then
    exec env KV_DEMO_INSIDE_X=1 xvfb-run -a -s "-screen 0 800x600x24" bash "$0" "$@"
  fi
  export KV_DEMO_INSIDE_X=1
fi

out=$repo/build/demo
mkdir -p "$out"
screenshot=$repo/build/screenshot.png
rm -f "$screenshot" "$out"/*.txt

# Asks a window to close, as its close box does: a WM_DELETE_WINDOW message.
# Plain Xlib through ctypes, so no window manager is needed.
close_window() {
  /usr/bin/python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
display = x.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
window = int(sys.argv[1])
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = window
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
PY
}

# Visible windows of the program, newest last.
program_windows() { xdotool search --onlyvisible --pid "$1" 2>/dev/null || true; }

"$build/bin/KVUpdate.exe" >"$out/stdout.txt" 2>"$out/stderr.txt" &
pid=$!

# Wait for the window; a box that comes first (an error while the window is
# made) is screenshot and closed, as the user would.
window=""
early_boxes=0
for _ in $(seq 1 150); do
  window=$(xdotool search --onlyvisible --name '^Korvel Update$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  for w in $(program_windows "$pid"); do
    sleep 0.5
    import -window "$w" "$repo/build/screenshot-early-box.png" 2>/dev/null || true
    close_window "$w"
    early_boxes=$((early_boxes + 1))
  done
  sleep 0.1
done
if [ -z "$window" ]; then
  kill "$pid" 2>/dev/null || true
  echo "the window did not appear; standard error:" >&2
  cat "$out/stderr.txt" >&2
  exit 1
fi

sleep 3  # let the window settle (a check of the server may be running)
import -window "$window" "$screenshot" 2>/dev/null || import -window root "$screenshot"

# Close the main window, then whatever box the program shows as it ends
# (the install hint), until the program has gone.
close_window "$window"
boxes=0
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  for w in $(program_windows "$pid"); do
    if [ "$w" != "$window" ]; then
      echo "box at exit: $(xdotool getwindowname "$w" 2>/dev/null)" >>"$out/boxes.txt"
      close_window "$w"
      boxes=$((boxes + 1))
    fi
  done
  sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then
  kill "$pid"
  echo "the program did not end after its window was closed" >&2
  exit 1
fi
wait "$pid" && code=0 || code=$?

[ "$early_boxes" -gt 0 ] && echo "box before the window: closed (see build/screenshot-early-box.png)"
echo "window shown and closed (exit code $code, $boxes box(es) closed at exit)"
status=$(tail -n 1 "$out/stdout.txt")
echo "status line: ${status:-(empty)}"
errors=$(grep -v '^QStandardPaths' "$out/stderr.txt" | tr '\n' ' ' || true)
[ -n "$errors" ] && echo "errors reported: $errors"
echo "screenshot: $screenshot"
