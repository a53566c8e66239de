# Sourced by run-demo.sh: a virtual X server when there is no display, and the
# few things done to windows as a user would.

# demo_start_xvfb DIR: starts Xvfb on a free display, sets XVFB_PID and DISPLAY.
demo_start_xvfb() {
  local d=$1
  rm -f "$d/display"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$d/display" 2>"$d/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 1 100); do
    if [ -s "$d/display" ]; then
      export DISPLAY=":$(head -n 1 "$d/display")"
      return 0
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}

# demo_close_window ID: asks a window to close, as its close box does (a
# WM_DELETE_WINDOW message); plain Xlib through ctypes, so no window manager is needed.
demo_close_window() {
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

# demo_program_windows PID: the visible windows of a program, newest last.
demo_program_windows() { xdotool search --onlyvisible --pid "$1" 2>/dev/null || true; }

# demo_screenshot ID FILE
demo_screenshot() { import -window "$1" "$2" 2>/dev/null || import -window root "$2"; }
