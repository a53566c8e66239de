#!/usr/bin/env bash
# Times the cabinet extraction and `cabextract -q` on the same cabinet, each into a fresh folder,
# in interleaved rounds, for a cabinet of 2,000 files (12 MB) in 20 folders made by gcab, once
# MSZIP-compressed and once uncompressed. The extraction flushes its files to disk and cabextract
# does not, so cabextract is also timed followed by `sync -f` of its output. Prints the times and
# the best-of-rounds ratios.
# usage: run.sh [BUILD_DIR] [WORK_FOLDER]   (WORK_FOLDER: where cabinets and output go)
set -euo pipefail
build=${1:-${KV_BUILD_DIR:-build}}
bench=$build/bench/cabinet/cabinet_bench
[ -x "$bench" ] || { echo "build the target cabinet_bench first ($bench)" >&2; exit 1; }
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/cabinet-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)

# The files of the unzip benchmark's small package, spread over 20 folders.
/usr/bin/python3 "$here/../unzip/make_archive.py" "$work/flat" 2000 12000000
i=0
for f in "$work"/flat/*; do
  mkdir -p "$work/files/folder$((i % 20))"
  mv "$f" "$work/files/folder$((i % 20))/"
  i=$((i + 1))
done
rm -rf "$work/flat"
(
  cd "$work/files"
  mapfile -t names < <(find . -type f | sed 's:^\./::' | sort)
  gcab -c -z "$work/mszip.cab" "${names[@]}"
  gcab -c "$work/stored.cab" "${names[@]}"
)
rm -rf "$work/files"

now() { date +%s.%N; }
sums() { (cd "$1" && find . -type f -exec md5sum {} + | sort -k2); }

# measure NAME: three rounds, ours then cabextract's, each after the previous output is on disk.
measure() {
  local cab=$work/$1.cab results="" memory=""
  echo "$1: $(du -m "$cab" | cut -f1) MB cabinet, $(($(cabextract -l "$cab" | grep -c ' | ') - 1)) files"
  for round in 1 2 3; do
    rm -rf "$work/ours" "$work/peer" && mkdir -p "$work/ours" "$work/peer"
    sync
    t0=$(now); memory=$("$bench" "$cab" "$work/ours"); t1=$(now)
    cabextract -q -d "$work/peer" "$cab"; t2=$(now)
    sync -f "$work/peer"; t3=$(now)
    results+="$t0 $t1 $t2 $t3"$'\n'
  done
  cmp -s <(sums "$work/ours") <(sums "$work/peer") || { echo "the two outputs differ" >&2; exit 1; }
  echo "  $memory"
  printf '%s' "$results" | awk -v name="$1" '
    { ours = $2 - $1; theirs = $3 - $2; durable = $4 - $2
      printf "  round %d: ExtractCabinet %.3f s, cabextract -q %.3f s, with sync -f %.3f s\n", NR, ours, theirs, durable
      if (NR == 1 || ours < bo) bo = ours; if (NR == 1 || theirs < bt) bt = theirs
      if (NR == 1 || durable < bd) bd = durable }
    END { printf "  %s, best of %d: ExtractCabinet %.3f s, cabextract -q %.3f s, with sync -f %.3f s: ratio %.2f, %.2f against cabextract with sync -f\n",
                 name, NR, bo, bt, bd, bo / bt, bo / bd }'
  rm -rf "$work/ours" "$work/peer"
}

measure mszip
measure stored
