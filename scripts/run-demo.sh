#!/usr/bin/env bash
# A whole, real update, shown. Builds the program, makes a sample release,
# serves it from an nginx of its own on 127.0.0.1 over HTTPS with Basic
# authentication and a CA made for it, lays out an installation that trusts
# that CA, and runs the updater there (under a virtual X server when there is
# no display): waits for the outcome, takes a screenshot and closes the window,
# which starts the updated Korvel7.exe. The release is signed and the
# installation holds its public key. A second run against the same
# installation then finds nothing newer, and a third, after the control file
# was changed on the server without a new signature, refuses it. Then release
# 7.2 is published with a delta of each package against 7.1, and a fourth run
# fetches only the deltas and installs 7.2. Prints what happened, the bytes
# downloaded against the full packages' size, and ends with exit code 0 when
# all four runs ended as they should.
# Every server it starts is stopped, also on failure or Ctrl-C; each run
# starts afresh in build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${KV_DEMO_BUILD_DIR:-$repo/build/release}
demo=$repo/build/demo
source scripts/demo/https-server.sh
source scripts/demo/x11.sh
source scripts/demo/update-server.sh
source scripts/demo/updater-run.sh

bash scripts/install-deps.sh >/dev/null
mkdir -p build
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
  cmake --build "$build" --target KVUpdate scramble_password kvrelease; } >build/demo-build.log 2>&1; then
  tail -n 30 build/demo-build.log >&2
  echo "the build failed; the whole log is build/demo-build.log" >&2
  exit 1
fi

NGINX_PID="" XVFB_PID="" UPDATER_PID=""
stop_servers() {
  # A stopped child's status is no failure of the demo, and must not end this
  # loop under set -e before the other servers are stopped.
  for pid in $UPDATER_PID $NGINX_PID $XVFB_PID; do
    { kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; } || true
  done
  return 0
}
trap stop_servers EXIT
trap 'echo "interrupted" >&2; exit 130' INT
trap 'exit 143' TERM

rm -rf "$demo"
install=$demo/installation home=$demo/home data=$demo/data out=$demo/out
mkdir -p "$install" "$home" "$data" "$demo/tmp" "$out"
rm -f "$repo"/build/screenshot*.png

# ---- The update server and its release ----
demo_serve_sample_release "$demo" "$build/tools/kvrelease"

# ---- The installation: the updater, its settings, the release it replaces ----
cp "$build/bin/KVUpdate.exe" "$install/"
cp "$server/ca.pem" "$install/update-ca.pem"
demo_write_updater_ini "$install/KVUpdate.ini" "$install/update-ca.pem" "$build/tools/scramble_password"
cat >"$install/Korvel7.exe" <<'SH'
#!/bin/sh
echo "Korvel Tools 7.0 started" >"$(dirname "$0")/Korvel7-started.txt"
SH
chmod 755 "$install/Korvel7.exe"
touch -d '2 days ago' "$install/Korvel7.exe"
mkdir -p "$home/Documents/korvl7"
printf '[Settings]\nfolder=%s\n' "$data" >"$home/Documents/korvl7/settings_folder.txt"
echo "installation: $install (data folder $data)"

if [ -z "${DISPLAY:-}" ]; then
  demo_start_xvfb "$demo" || { echo "Xvfb did not start: $(cat "$demo/xvfb.log")" >&2; exit 1; }
fi

# One run of the updater, as demo_run_updater (updater-run.sh) needs it.
demo_start_updater() {
  env -u QT_QPA_PLATFORM -u http_proxy -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY -u XDG_CONFIG_HOME \
    -u XDG_DATA_HOME -u XDG_STATE_HOME HOME="$home" TMPDIR="$demo/tmp" "$install/KVUpdate.exe" \
    >"$out/$1.stdout" 2>"$out/$1.stderr" &
  UPDATER_PID=$!
}
demo_updater_windows() { demo_program_windows "$UPDATER_PID"; }
DEMO_SHOTS=$repo/build DEMO_STDERR_NOISE='^QStandardPaths'

marker=$install/Korvel7-started.txt
demo_three_runs screenshot

# The next release, published with deltas: the installation fetches only them.
demo_publish_second_release "$demo" "$build/tools/kvrelease"
log_lines=$(wc -l <"$server/access.log")
rm -f "$marker"
demo_run_updater delta-run "$repo/build/screenshot-delta-run.png"
delta=$OUTCOME delta_status=$EXIT_STATUS
for _ in $(seq 1 50); do
  grep -q '7\.2' "$marker" 2>/dev/null && break
  sleep 0.1
done
# What the run fetched, from the server's log: the address and the body's bytes.
fetched=$(tail -n +"$((log_lines + 1))" "$server/access.log" | awk '$9 == 200 { print $7, $10 }')
delta_bytes=$(awk '$1 ~ /\.kvdelta$/ { n += $2 } END { print n + 0 }' <<<"$fetched")
package_fetches=$(awk '$1 ~ /\.zip$/' <<<"$fetched" | wc -l)
echo "release 7.2 with deltas: ${delta:-(no outcome)} (exit status $delta_status)"
echo "  screenshot: build/screenshot-delta-run.png"
echo "  downloaded $delta_bytes bytes of deltas in place of $full_bytes bytes of full packages ($package_fetches packages fetched)"
started_7_2=$(cat "$marker" 2>/dev/null || true)
echo "  the window closed and started Korvel7.exe, which wrote: ${started_7_2:-(nothing)}"

ok=true
[ "$delta" = "No problems. 4 updated today" ] || ok=false
[[ $started_7_2 == "Korvel Tools 7.2 started"* ]] || ok=false
[ "$package_fetches" = 0 ] && [ "$delta_bytes" -gt 0 ] && [ "$delta_bytes" -lt "$full_bytes" ] || ok=false
[ "$delta_status" = 0 ] || ok=false
demo_three_runs_ok || ok=false
$ok && echo "demo: OK" || {
  echo "demo: FAILED (the logs are in build/demo/out)" >&2
  exit 1
}
