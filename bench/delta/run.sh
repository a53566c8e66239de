#!/usr/bin/env bash
# Delta updates against full packages on the same suite of about 200 MB (a few
# large programs and many data files, make_suite.py): releases 7.1, 7.2 and
# 7.3, each with about 1 % of the bytes changed, made by kvrelease with deltas
# against the releases before. Prints the bytes an update downloads with deltas
# against the full packages (one release and two of distance), and the time and
# peak memory of installing 7.2 from its deltas (the installed files' sha256
# checked, rebuilt in a work folder, installed through the same batch) against unzipping its full packages into the
# same installation of 7.1, in interleaved rounds, as ratios.
# usage: run.sh [BUILD_DIR] [WORK_FOLDER] [TOTAL_BYTES]   (WORK_FOLDER: about 2 GB)
set -euo pipefail
build=${1:-${KV_BUILD_DIR:-build}}
bench=$build/bench/delta/delta_bench
kvrelease=$build/tools/kvrelease
[ -x "$bench" ] || { echo "build the target delta_bench first ($bench)" >&2; exit 1; }
[ -x "$kvrelease" ] || { echo "build kvrelease first ($kvrelease)" >&2; exit 1; }
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/delta-bench-XXXXXX")
total=${3:-200000000}
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

now() { date +%s.%N; }
sums() { (cd "$1" && find . -type f -exec md5sum {} + | sort -k2); }
bytes() { local n=0 f; for f in "$@"; do n=$((n + $(stat -c %s "$f"))); done; echo "$n"; }
# The id by which a delta names the release it was made against.
id_of() { sha256sum "$1/KVUpdate7.inf" | cut -c1-12; }

echo "making the releases ($total bytes each)"
$python "$here/make_suite.py" "$work/7.1/files" "$total"
changed2=$($python "$here/make_suite.py" --next "$work/7.1/files" "$work/7.2/files")
changed3=$($python "$here/make_suite.py" --next "$work/7.2/files" "$work/7.3/files")
awk -v a="$changed2" -v b="$changed3" -v t="$total" \
  'BEGIN { printf "  bytes inserted or replaced: 7.2 %d (%.2f %%), 7.3 %d (%.2f %%)\n", a, a * 100 / t, b, b * 100 / t }'
"$kvrelease" make "$work/7.1" --base-url https://example.invalid/ >/dev/null
t0=$(now)
"$kvrelease" make "$work/7.2" --base-url https://example.invalid/ --delta-from "$work/7.1" >/dev/null
t1=$(now)
"$kvrelease" make "$work/7.3" --base-url https://example.invalid/ --delta-from "$work/7.2" --delta-from "$work/7.1" >/dev/null
echo "  kvrelease make with deltas of 7.2: $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }') s"

one=$(id_of "$work/7.1")
two=$(id_of "$work/7.2")
full2=$(bytes "$work"/7.2/*.zip)
delta2=$(bytes "$work"/7.2/*.from-"$one".kvdelta)
full3=$(bytes "$work"/7.3/*.zip)
delta3_one=$(bytes "$work"/7.3/*.from-"$two".kvdelta)
delta3_two=$(bytes "$work"/7.3/*.from-"$one".kvdelta)
awk -v f="$full2" -v d="$delta2" -v f3="$full3" -v d1="$delta3_one" -v d2="$delta3_two" 'BEGIN {
  printf "downloaded, 7.1 to 7.2: deltas %d bytes, full packages %d bytes: ratio %.4f (goal at most 0.03)\n", d, f, d / f
  printf "downloaded, 7.2 to 7.3: deltas %d bytes, full packages %d bytes: ratio %.4f\n", d1, f3, d1 / f3
  printf "downloaded, 7.1 to 7.3 (two releases of distance): deltas %d bytes, full packages %d bytes: ratio %.4f\n", d2, f3, d2 / f3 }'

# The installation of 7.1 that both ways update.
mkdir -p "$work/installed/app" "$work/installed/docs"
"$bench" full "$work/installed/app" "$work/installed/docs" "$work"/7.1/*.zip >/dev/null
results=""
for round in 1 2 3; do
  for way in full delta; do
    rm -rf "$work/$way" "$work/rebuild" && cp -a "$work/installed" "$work/$way" && mkdir -p "$work/rebuild"
  done
  sync
  t0=$(now); full_memory=$("$bench" full "$work/full/app" "$work/full/docs" "$work"/7.2/*.zip); t1=$(now)
  delta_memory=$("$bench" delta "$work/delta/app" "$work/delta/docs" "$work/rebuild" "$work"/7.2/*.from-"$one".kvdelta)
  t2=$(now)
  results+="$t0 $t1 $t2"$'\n'
done
cmp -s <(sums "$work/full") <(sums "$work/delta") || { echo "the two installations differ" >&2; exit 1; }
echo "  full packages: $full_memory"
echo "  deltas: $delta_memory"
printf '%s' "$results" | awk '
  { full = $2 - $1; delta = $3 - $2
    printf "  round %d: unzipping the full packages %.3f s, rebuilding and installing from the deltas %.3f s\n", NR, full, delta
    if (NR == 1 || full < bf) bf = full; if (NR == 1 || delta < bd) bd = delta }
  END { printf "install time, best of %d: deltas %.3f s, full packages %.3f s: ratio %.2f (goal at most 1.2)\n", NR, bd, bf, bd / bf }'
