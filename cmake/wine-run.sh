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
# With a display, a program that crashes would wait in Wine's crash dialog
# for a person to close it: it prints its report and ends, as without one.
# The session's display has no window manager, for which Wine would wait two
# seconds each time a window it lets one manage is hidden: Wine places the
# windows itself.
if [ ! -f "$WINEPREFIX/.prepared" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.prepared" ]; then
      DISPLAY= "$wine" wineboot -i >/dev/null 2>&1 || true
      DISPLAY= "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1 || true
      DISPLAY= "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
      /usr/lib/wine/wineserver -w
      own_profile_folders
      touch "$WINEPREFIX/.prepared"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec "$wine" "$program" "$@"
