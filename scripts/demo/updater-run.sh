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

# demo_three_runs SHOT_PREFIX: the demo's first three runs against the sample
# release: one that updates (and, closed, starts the updated Korvel7.exe), one
# that finds nothing newer, and one after the control file was changed on the
# server without a new signature, which must leave the installation as it
# was. Needs install, data, marker and out; the screenshots are
# build/SHOT_PREFIX.png, build/SHOT_PREFIX-second-run.png and
# build/SHOT_PREFIX-tampered-run.png. Sets first, second, tampered and their
# *_status, started_program, untouched and restarted_again.
demo_three_runs() {
  local shots=$1 before
  # installed FOLDER: the files the first run wrote there.
  installed() { find "$1" -maxdepth 1 -type f -newer "$out/first-run.start" ! -name '*-started.txt' ! -name '*.log' -printf '%f\n' | sort | tr '\n' ' '; }
  touch "$out/first-run.start"
  sleep 1  # file times have one-second steps on some file systems
  demo_run_updater first-run "$DEMO_SHOTS/$shots.png"
  first=$OUTCOME first_status=$EXIT_STATUS
  for _ in $(seq 1 100); do
    grep -q '7\.1' "$marker" 2>/dev/null && break
    sleep 0.1
  done
  echo
  echo "first run:  ${first:-(no outcome)} (exit status $first_status)"
  echo "  window caption: $CAPTION; screenshot: build/$shots.png"
  echo "  installed into the program folder: $(installed "$install")"
  echo "  installed into the data folder:    $(installed "$data")"
  started_program=$(tr -d '\r' <"$marker" 2>/dev/null || true)
  echo "  the window closed and started Korvel7.exe, which wrote: ${started_program:-(nothing)}"

  rm -f "$marker"
  demo_run_updater second-run "$DEMO_SHOTS/$shots-second-run.png"
  second=$OUTCOME second_status=$EXIT_STATUS
  echo "second run: ${second:-(no outcome)} (exit status $second_status)"
  echo "  window caption: $CAPTION; screenshot: build/$shots-second-run.png"
  if [ "$EXIT_BOXES" -gt 0 ]; then
    echo "  the window closed with the install hint ($EXIT_BOXES box closed); Korvel7.exe was not started again"
  fi

  # A release changed on the server after it was signed is refused before
  # anything in it is used.
  demo_tamper_release
  before=$(sha256sum "$install/Korvel7.exe")
  demo_run_updater tampered-run "$DEMO_SHOTS/$shots-tampered-run.png"
  tampered=$OUTCOME tampered_status=$EXIT_STATUS
  echo "tampered release (control file changed after signing): ${tampered:-(no outcome)} (exit status $tampered_status)"
  echo "  screenshot: build/$shots-tampered-run.png"
  untouched=true
  [ "$(sha256sum "$install/Korvel7.exe")" = "$before" ] || untouched=false
  $untouched && echo "  the installation was left as it was"
  # Neither the second close nor the refused one may start the program.
  restarted_again=false
  [ -e "$marker" ] && restarted_again=true
  return 0
}

# demo_three_runs_ok: whether the three runs above ended as they must.
demo_three_runs_ok() {
  [ "$first" = "No problems. 4 updated today" ] &&
    [[ $started_program == "Korvel Tools 7.1 started"* ]] &&
    [ "$second" = "no update needed" ] &&
    [[ $tampered == *"Invalid signature in update control file"* ]] &&  # after its cause in plain words
    $untouched && ! $restarted_again &&
    [ "$first_status $second_status $tampered_status" = "0 0 3" ]
}
