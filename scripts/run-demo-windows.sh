#!/usr/bin/env bash
# The same whole, real update as run-demo.sh, by the Windows program: the
# Windows build's KVUpdate.exe runs under Wine inside a virtual X server of its
# own, in a Windows-style installation in a Wine prefix of its own, against an
# nginx of its own (HTTPS with a demo CA, Basic authentication) serving a
# signed sample release whose Korvel7.exe is a small Windows program. Takes a
# screenshot of each run and closes the window, which starts the updated
# Korvel7.exe; a second run finds nothing newer, and a third, after the control
# file was changed on the server without a new signature, refuses it. Ends
# with exit code 0 when all three runs ended as they should.
#   KV_DEMO_BUILD_DIR      the Linux build that gives kvrelease and scramble_password
#   KV_DEMO_WINDOWS_BUILD  the Windows build that gives KVUpdate.exe
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=${KV_DEMO_BUILD_DIR:-$repo/build/release}
windows_build=${KV_DEMO_WINDOWS_BUILD:-$repo/build/windows}
demo=$repo/build/demo-windows
source scripts/demo/https-server.sh
source scripts/demo/x11.sh
source scripts/demo/update-server.sh
source scripts/demo/updater-run.sh

bash scripts/install-deps.sh >/dev/null
mkdir -p build
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
  cmake --build "$build" --target scramble_password kvrelease &&
  cmake -S . -B "$windows_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
  cmake --build "$windows_build" --target KVUpdate; } >build/demo-windows-build.log 2>&1; then
  tail -n 30 build/demo-windows-build.log >&2
  echo "the build failed; the whole log is build/demo-windows-build.log" >&2
  exit 1
fi

export WINEPREFIX=$demo/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wine=/usr/lib/wine/wine64
NGINX_PID="" XVFB_PID="" UPDATER_PID=""
stop_servers() {
  for pid in $UPDATER_PID $NGINX_PID; do
    { kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; } || true
  done
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null; } || true
  return 0
}
trap stop_servers EXIT
trap 'echo "interrupted" >&2; exit 130' INT
trap 'exit 143' TERM

rm -rf "$demo"
out=$demo/out
mkdir -p "$out"
rm -f "$repo"/build/screenshot-windows*.png

# Each run shows its windows on a display of its own, where every visible
# window is the run's.
demo_start_xvfb "$demo" || { echo "Xvfb did not start: $(cat "$demo/xvfb.log")" >&2; exit 1; }

# ---- The sample release's program, for Windows ----
sample_program() {  # VERSION FILE
  x86_64-w64-mingw32-gcc -municode -mwindows -O2 -Wall -Wextra -DKV_SAMPLE_VERSION="\"$1\"" \
    scripts/demo/sample-program.c -o "$2"
}
mkdir -p "$demo/programs"
sample_program 7.1 "$demo/programs/Korvel7.exe"
sample_program 7.0 "$demo/programs/Korvel7-old.exe"

# ---- The update server and its release ----
demo_serve_sample_release "$demo" "$build/tools/kvrelease" "$demo/programs/Korvel7.exe"

# ---- The Wine prefix and the installation in it ----
"$wine" wineboot -i </dev/null >"$out/wineboot.log" 2>&1 || true
/usr/lib/wine/wineserver -w
# The updater takes its proxy from the user's Internet settings: none here, and
# no automatic detection, which would look for a configuration script on the
# network.
"$wine" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' \
  /v DefaultConnectionSettings /t REG_BINARY /d 460000000000000001000000000000000000000000000000 /f \
  >>"$out/wineboot.log" 2>&1
# The profile's folders are the prefix's own, never the Linux home's.
for link in "$WINEPREFIX"/drive_c/users/*/*; do
  if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
done
install_win='C:\Korvel Tools 7'
install=$WINEPREFIX/drive_c/Korvel\ Tools\ 7
documents=$(echo "$WINEPREFIX"/drive_c/users/"$(id -un)"/Documents)
data_win="C:\\users\\$(id -un)\\Documents\\Korvel Tools 7 data"
data=$documents/Korvel\ Tools\ 7\ data
mkdir -p "$install" "$data" "$documents/korvl7"
cp "$windows_build/bin/KVUpdate.exe" "$install/"
cp "$server/ca.pem" "$install/update-ca.pem"
demo_write_updater_ini "$install/KVUpdate.ini" "$install_win\\update-ca.pem" "$build/tools/scramble_password"
cp "$demo/programs/Korvel7-old.exe" "$install/Korvel7.exe"
touch -d '2 days ago' "$install/Korvel7.exe"
printf '[Settings]\r\nfolder=%s\r\n' "$data_win" >"$documents/korvl7/settings_folder.txt"
echo "installation: $install_win (data folder $data_win), in the Wine prefix $WINEPREFIX"

# One run of the updater, as demo_run_updater (updater-run.sh) needs it: from
# its own folder, as a user starts it.
demo_start_updater() {
  (cd "$install" && exec env -u http_proxy -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
    "$wine" "$install_win\\KVUpdate.exe" --log "$install_win\\$1.log") >"$out/$1.stdout" 2>"$out/$1.stderr" &
  UPDATER_PID=$!
}
demo_updater_windows() { xdotool search --onlyvisible --name '.' 2>/dev/null || true; }
DEMO_SHOTS=$repo/build DEMO_STDERR_NOISE='^(wine: |[0-9a-f]{4}:(fixme|err):)'

marker=$install/Korvel7-started.txt
demo_three_runs screenshot-windows

ok=true
demo_three_runs_ok || ok=false
$ok && echo "Windows demo: OK" || {
  echo "Windows demo: FAILED (the logs are in build/demo-windows/out and the installation's *.log)" >&2
  exit 1
}
