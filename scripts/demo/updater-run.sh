# Sourced by the demos: one run of the updater's window, driven as a user would.

# demo_run_updater NAME SCREENSHOT: one run of the installed updater, as a
# user would have it: waits for the outcome, shoots the window, closes it and
# every box the program shows as it ends. Sets OUTCOME, CAPTION, EXIT_STATUS
# and EXIT_BOXES. The caller defines demo_start_updater NAME (starts the run
# in the background with its output in $out/NAME.stdout and .stderr, sets
# UPDATER_PID), demo_updater_windows (the run's visible windows, newest last)
# and DEMO_STDERR_NOISE (lines of standard error that are no error); boxes
# are shot into $DEMO_SHOTS.
demo_run_updater() {
  local name=$1 shot=$2 window="" w
  demo_start_updater "$name"
  # The window shows at once; the run's outcome is printed when it ends. A
  # box that comes first (an error report) is shot and closed.
  local boxes=0
  for _ in $(seq 1 600); do
    [ -s "$out/$name.stdout" ] && break
    kill -0 "$UPDATER_PID" 2>/dev/null || break
    for w in $(demo_updater_windows); do
      [ -z "$window" ] && window=$w && continue
      if [ "$w" != "$window" ]; then
        boxes=$((boxes + 1))
        sleep 0.3
        demo_screenshot "$w" "$DEMO_SHOTS/screenshot-$name-box-$boxes.png"
        echo "$name: a box came up: see build/screenshot-$name-box-$boxes.png" >&2
        demo_close_window "$w"
      fi
    done
    sleep 0.2
  done
  [ -z "$window" ] && window=$(demo_updater_windows | head -n 1)
  if [ -z "$window" ]; then
    echo "$name: the window did not appear; standard error:" >&2
    cat "$out/$name.stderr" >&2
    return 1
  fi
  sleep 0.5  # the last repaint
  demo_screenshot "$window" "$shot"
  CAPTION=$(xdotool getwindowname "$window" 2>/dev/null || true)

  demo_close_window "$window"
  EXIT_BOXES=0
  for _ in $(seq 1 100); do
    kill -0 "$UPDATER_PID" 2>/dev/null || break
    for w in $(demo_updater_windows); do
      if [ "$w" != "$window" ]; then
        demo_close_window "$w"
        EXIT_BOXES=$((EXIT_BOXES + 1))
      fi
    done
    sleep 0.2
  done
  if kill -0 "$UPDATER_PID" 2>/dev/null; then
    echo "$name: the program did not end after its window was closed" >&2
    return 1
  fi
  EXIT_STATUS=0
  wait "$UPDATER_PID" || EXIT_STATUS=$?
  UPDATER_PID=""
  OUTCOME=$(head -n 1 "$out/$name.stdout" | tr -d '\r')  # Windows ends its lines with CR LF
  local errors
  errors=$(grep -Ev "$DEMO_STDERR_NOISE" "$out/$name.stderr" | tr '\n' ' ' || true)
  [ -n "$errors" ] && echo "$name: errors reported: $errors" >&2
  return 0
}
