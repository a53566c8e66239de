#!/usr/bin/env bash
# Makes a sample release of the suite with kvrelease, in a folder ready to be
# served as the update folder downloads/version7/ of an update server:
#   files/                   the release's files as they are installed:
#                            Korvel7.exe (a small script that notes in
#                            Korvel7-started.txt beside itself that it was
#                            started), a library and two data files
#   KVUpdate7.inf            the control file kvrelease make writes: a release
#                            dated now (UTC), each package with its size and sha256
#   korvel7-program-<digest>.zip  the program files, packed by make
#   korvel7-data-<digest>.zip     the data files, packed by make
# Usage: sample-release.sh FOLDER BASE_URL KVRELEASE [PROGRAM]
#   BASE_URL is the address of the folder as clients see it, ending in "/";
#   KVRELEASE the built tool (build/release/tools/kvrelease); PROGRAM, when
#   given, is the release's Korvel7.exe in place of the script (a Windows
#   program that does the same, for the Windows demo).
set -euo pipefail
base_url=${2:?base address}
kvrelease=${3:?the kvrelease program}
mkdir -p "${1:?folder}"
folder=$(cd "$1" && pwd)

rm -rf "$folder/files"
mkdir -p "$folder/files"
cat >"$folder/files/Korvel7.exe" <<'SH'
#!/bin/sh
# Korvel Tools 7.1 (sample): notes that it was started.
marker="$(dirname "$0")/Korvel7-started.txt"
echo "Korvel Tools 7.1 started in $(pwd) at $(date '+%H:%M:%S')" >"$marker.part" && mv "$marker.part" "$marker"
SH
[ -n "${4:-}" ] && cp "$4" "$folder/files/Korvel7.exe"
chmod 755 "$folder/files/Korvel7.exe"
echo "Korvel text library 7.1 (sample)" >"$folder/files/kvtext7.dll"
printf 'Korvel Tools 7.1\r\n\r\nA sample release made by the demo.\r\n' >"$folder/files/README.TXT"
printf 'a\r\nan\r\nthe\r\n' >"$folder/files/stopwords.stp"

# The publisher's own part of the control file, which make keeps.
if [ ! -f "$folder/KVUpdate7.inf" ]; then
  printf '[application]\nappupdate=0\n' >"$folder/KVUpdate7.inf"
fi
"$kvrelease" make "$folder" --base-url "$base_url" --descr $'Korvel Tools 7.1\nSample release'
