#!/usr/bin/env bash
# Times the package unpacking and `unzip -o -q` on the same ~200 MB archive (330 MB unpacked) of
# 2000 files, each into fresh folders, and prints both times and their ratio.
# usage: run.sh [BUILD_DIR] [WORK_FOLDER]   (WORK_FOLDER: where archive and output go)
set -euo pipefail
build=${1:-${KV_BUILD_DIR:-build}}
bench=$build/bench/unzip/unzip_bench
[ -x "$bench" ] || { echo "build the target unzip_bench first ($bench)" >&2; exit 1; }
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/unzip-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)

/usr/bin/python3 "$here/make_archive.py" "$work/files" 2000 330000000
(cd "$work/files" && zip -q -r "$work/package.zip" .)
rm -rf "$work/files"
echo "archive: $(du -m "$work/package.zip" | cut -f1) MB, $(unzip -l "$work/package.zip" | tail -1 | awk '{print $2}') files"

now() { date +%s.%N; }
sums() { (cd "$1" && find . -type f -exec md5sum {} + | sed -E 's:  \./(app/|docs/)?:  :' | sort -k2); }
results=""
for round in 1 2 3; do
  rm -rf "$work/ours" "$work/unzip" && mkdir -p "$work/ours/app" "$work/ours/docs" "$work/unzip"
  sync
  t0=$(now); "$bench" "$work/package.zip" "$work/ours/app" "$work/ours/docs" >/dev/null; t1=$(now)
  unzip -o -q "$work/package.zip" -d "$work/unzip"; t2=$(now)
  results+="$t0 $t1 $t2"$'\n'
done
cmp -s <(sums "$work/ours") <(sums "$work/unzip") || { echo "the two outputs differ" >&2; exit 1; }
printf '%s' "$results" | awk '
  { ours = $2 - $1; theirs = $3 - $2
    printf "round %d: UnzipArchive %.3f s, unzip -o -q %.3f s\n", NR, ours, theirs
    if (NR == 1 || ours < bo) bo = ours; if (NR == 1 || theirs < bt) bt = theirs }
  END { printf "best of %d: UnzipArchive %.3f s, unzip -o -q %.3f s, ratio %.2f\n", NR, bo, bt, bo / bt }'
