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
# No Mono or Gecko installer dialogs, no window for the prefix's set-up; past
# it the prefix's own settings keep MSHTML off (cmake/wine-prefix.reg).
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=}
setup_overrides="mscoree,mshtml="
settings=$(cd "$(dirname "$0")" && pwd)/wine-prefix.reg
wine=${KV_WINE:-/usr/lib/wine/wine64}
# The session's own display (cmake/wine-session.sh), when one is up.
if [ -f "$WINEPREFIX.display" ]; then
  DISPLAY=$(cat "$WINEPREFIX.display")
  export DISPLAY
fi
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
if [ ! -f "$WINEPREFIX/.ready" ] || ! cmp -s "$settings" "$WINEPREFIX/.settings.reg"; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      DISPLAY= WINEDLLOVERRIDES=$setup_overrides "$wine" wineboot -i >/dev/null 2>&1 || true
      /usr/lib/wine/wineserver -w
      own_profile_folders
      touch "$WINEPREFIX/.ready"
    fi
    if ! cmp -s "$settings" "$WINEPREFIX/.settings.reg"; then
      DISPLAY= WINEDLLOVERRIDES=$setup_overrides "$wine" reg import "Z:$settings" >/dev/null 2>&1 &&
        cp "$settings" "$WINEPREFIX/.settings.reg"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# wineboot updates the prefix after a new Wine, without MSHTML as at its set-up.
if [ "$program" = wineboot ]; then export WINEDLLOVERRIDES=$setup_overrides; fi
exec "$wine" "$program" "$@"
