#!/usr/bin/env bash
# Runs a Windows program under Wine, in the Wine prefix of the build folder
# that holds the program (KV_WINEPREFIX overrides). The first run prepares the
# prefix; runs in parallel wait for it.
set -euo pipefail
program=$1
shift
if [ -z "${KV_WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$program")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" != / ] || dir=$(cd "$(dirname "$program")" && pwd)
  KV_WINEPREFIX=$dir/wine
fi
export WINEPREFIX=$KV_WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs, no window for the prefix's set-up.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=${KV_WINE:-/usr/lib/wine/wine64}
mkdir -p "$WINEPREFIX"
# Wine links the profile's Documents, Desktop, … to the Linux home: programs
# under test would write there, and builds in other folders would share what
# they write (the restart's WUPDATE.INI). Each prefix gets folders of its own.
own_profile_folders() {
  local link
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
  done
}
if [ ! -f "$WINEPREFIX/.ready" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      DISPLAY= "$wine" wineboot -i >/dev/null 2>&1 || true
      /usr/lib/wine/wineserver -w
      own_profile_folders
      touch "$WINEPREFIX/.ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec "$wine" "$program" "$@"
