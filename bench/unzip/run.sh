#!/usr/bin/env bash
# Times the package unpacking and `unzip -o -q` on the same archive, each into fresh folders, in
# interleaved rounds, for two archives: 2,000 small files (12 MB unpacked) and a dozen large
# files (an archive of about 310 MB). The unpacking flushes its files to disk and unzip does not,
# so unzip is also timed followed by `sync -f` of its output. Prints the times, the best-of-rounds
# ratios and the unpacking's peak memory.
# usage: run.sh [BUILD_DIR] [WORK_FOLDER]   (WORK_FOLDER: where archives and output go, ~1.5 GB)
set -euo pipefail
build=${1:-${KV_BUILD_DIR:-build}}
bench=$build/bench/unzip/unzip_bench
[ -x "$bench" ] || { echo "build the target unzip_bench first ($bench)" >&2; exit 1; }
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/unzip-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)

# make_package NAME FILES TOTAL_BYTES
make_package() {
  /usr/bin/python3 "$here/make_archive.py" "$work/files" "$2" "$3"
  (cd "$work/files" && zip -q -r "$work/$1.zip" .)
  rm -rf "$work/files"
}

now() { date +%s.%N; }
sums() { (cd "$1" && find . -type f -exec md5sum {} + | sed -E 's:  \./(app/|docs/)?:  :' | sort -k2); }

# measure NAME: three rounds, ours then unzip's, each after the previous output is on disk.
measure() {
  local zip=$work/$1.zip results="" memory=""
  echo "$1: $(du -m "$zip" | cut -f1) MB archive, $(unzip -l "$zip" | tail -1 | awk '{print $1 / 1e6 " MB in " $2}') files"
  for round in 1 2 3; do
    rm -rf "$work/ours" "$work/unzip" && mkdir -p "$work/ours/app" "$work/ours/docs" "$work/unzip"
    sync
    t0=$(now); memory=$("$bench" "$zip" "$work/ours/app" "$work/ours/docs"); t1=$(now)
    unzip -o -q "$zip" -d "$work/unzip"; t2=$(now)
    sync -f "$work/unzip"; t3=$(now)
    results+="$t0 $t1 $t2 $t3"$'\n'
  done
  cmp -s <(sums "$work/ours") <(sums "$work/unzip") || { echo "the two outputs differ" >&2; exit 1; }
  echo "  $memory"
  printf '%s' "$results" | awk -v name="$1" '
    { ours = $2 - $1; theirs = $3 - $2; durable = $4 - $2
      printf "  round %d: UnzipArchive %.3f s, unzip -o -q %.3f s, with sync -f %.3f s\n", NR, ours, theirs, durable
      if (NR == 1 || ours < bo) bo = ours; if (NR == 1 || theirs < bt) bt = theirs
      if (NR == 1 || durable < bd) bd = durable }
    END { printf "  %s, best of %d: UnzipArchive %.3f s, unzip -o -q %.3f s, with sync -f %.3f s: ratio %.2f, %.2f against unzip with sync -f\n",
                 name, NR, bo, bt, bd, bo / bt, bo / bd }'
  rm -rf "$work/ours" "$work/unzip" "$zip"
}

make_package small 2000 12000000
measure small
make_package large 12 500000000
measure large
