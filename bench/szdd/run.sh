#!/usr/bin/env bash
# Times SZDD expansion, `cp` of the expanded bytes and `msexpand` on the same
# mscompress output of ~49 MB of program files (the system's shared libraries),
# interleaved over three rounds, on all cores and then under `taskset -c 0,1`,
# and prints the best times and the ratios ours/cp and ours/msexpand, with the
# expansion's largest memory. msexpand makes a system call per byte, so it takes
# most of the run.
# usage: run.sh [BUILD_DIR] [WORK_FOLDER]   (WORK_FOLDER: where input and outputs go)
set -euo pipefail
build=${1:-${KV_BUILD_DIR:-build}}
bench=$build/bench/szdd/szdd_bench
[ -x "$bench" ] || { echo "build the target szdd_bench first ($bench)" >&2; exit 1; }
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/szdd-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/in" "$work/ours" "$work/cp" "$work/msexpand"
(set +o pipefail  # head ends the pipe early
  find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' -type f -print0 | sort -z | xargs -0 cat 2>/dev/null |
    head -c 49000000 >"$work/in/payload.bin")
(cd "$work/in" && mscompress payload.bin)
reference=$work/in/payload.bin
compressed=$work/ours/payload.bin_
mv "$work/in/payload.bin_" "$compressed"
echo "input: $(stat -c %s "$compressed") bytes SZDD, $(stat -c %s "$reference") bytes expanded" \
  "($(stat -f -c %T "$work"))"

now() { date +%s.%N; }

# measure LABEL [PREFIX...]: three interleaved rounds, each command run under PREFIX.
measure() {
  local label=$1 results="" round t0 t1 t2 t3 rss
  shift
  for round in 1 2 3; do
    rm -f "$work/ours/payload.bin" "$work/cp/payload.bin" "$work/msexpand/payload.bin"
    sync
    t0=$(now); rss=$("$@" "$bench" "$compressed" | sed 's/.*max RSS //'); t1=$(now)
    "$@" cp "$reference" "$work/cp/payload.bin"; t2=$(now)
    "$@" msexpand <"$compressed" >"$work/msexpand/payload.bin"; t3=$(now)
    results+="$t0 $t1 $t2 $t3 $rss"$'\n'
  done
  cmp "$work/ours/payload.bin" "$reference" && cmp "$work/msexpand/payload.bin" "$reference" ||
    { echo "the expanded files differ" >&2; exit 1; }
  echo "$label:"
  printf '%s' "$results" | awk -v label="$label" '
    { ours = $2 - $1; cp = $3 - $2; ms = $4 - $3
      printf "  round %d: ExpandSzddFile %.3f s (max RSS %s), cp %.3f s, msexpand %.3f s\n", NR, ours, $5 " " $6, cp, ms
      if (NR == 1 || ours < bo) bo = ours; if (NR == 1 || cp < bc) bc = cp; if (NR == 1 || ms < bm) bm = ms }
    END { printf "  %s, best of %d: ExpandSzddFile %.3f s, cp %.3f s, msexpand %.3f s: ratio ours/cp %.1f, ours/msexpand %.3f\n",
                 label, NR, bo, bc, bm, bo / bc, bo / bm }'
}

measure "all cores"
measure "2 cores (taskset -c 0,1)" taskset -c 0,1
