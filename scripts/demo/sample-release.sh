#!/usr/bin/env bash
# Makes a sample release of the suite in a folder, ready to be served as the
# update folder downloads/version7/ of an update server:
#   KVUpdate7.inf            the control file: a release dated now, two packages
#   korvel7-program.zip      program-kind files: Korvel7.exe (a small script
#                            that notes in Korvel7-started.txt beside itself
#                            that it was started) and a library
#   korvel7-data.zip         data-kind files, and an options.ini that the
#                            updater never installs
# Usage: sample-release.sh FOLDER BASE_URL
#   BASE_URL is the address of the folder as clients see it, ending in "/".
set -euo pipefail
base_url=${2:?base address}
mkdir -p "${1:?folder}"
folder=$(cd "$1" && pwd)
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT

mkdir -p "$staging/program" "$staging/data"
cat >"$staging/program/Korvel7.exe" <<'SH'
#!/bin/sh
# Korvel Tools 7.1 (sample): notes that it was started.
marker="$(dirname "$0")/Korvel7-started.txt"
echo "Korvel Tools 7.1 started in $(pwd) at $(date '+%H:%M:%S')" >"$marker.part" && mv "$marker.part" "$marker"
SH
chmod 755 "$staging/program/Korvel7.exe"
echo "Korvel text library 7.1 (sample)" >"$staging/program/kvtext7.dll"
printf 'Korvel Tools 7.1\r\n\r\nA sample release made by the demo.\r\n' >"$staging/data/README.TXT"
printf 'a\r\nan\r\nthe\r\n' >"$staging/data/stopwords.stp"
printf '[Options]\r\nlanguage=en\r\n' >"$staging/data/options.ini"

(cd "$staging/program" && zip -q -X "$folder/korvel7-program.zip.part" Korvel7.exe kvtext7.dll)
(cd "$staging/data" && zip -q -X "$folder/korvel7-data.zip.part" README.TXT stopwords.stp options.ini)
mv "$folder/korvel7-program.zip.part" "$folder/korvel7-program.zip"
mv "$folder/korvel7-data.zip.part" "$folder/korvel7-data.zip"

# The release is newer than an installation whose Korvel7.exe was written
# before now; once the new one is installed, it is not newer any more.
cat >"$folder/KVUpdate7.inf.part" <<INF
[update]
date=$(date +%d/%m/%Y)
time=$(date +%H:%M)
localversion={APP}\\Korvel7.exe
descr=Korvel Tools 7.1\\nSample release

[application]
appupdate=0

[files]
count=2

[file1]
url=${base_url}korvel7-program.zip
targetdir={TMP}\\Korvl
descr=Program files
filesize=$(stat -c %s "$folder/korvel7-program.zip")

[file2]
url=${base_url}korvel7-data.zip
targetdir={TMP}\\Korvl
descr=Data files
filesize=$(stat -c %s "$folder/korvel7-data.zip")
INF
mv "$folder/KVUpdate7.inf.part" "$folder/KVUpdate7.inf"
