#!/usr/bin/env bash
# Times `KVUpdate.exe --verify` of an installation of 2,000 files of 100 KiB
# (200 MB) against `sha256sum` over the same files, in interleaved rounds
# with the files in the page cache, on all cores and on two (taskset -c 0,1).
# Prints each median and the ratio; the check's own bound is 5 s.
# usage: run.sh [BUILD_DIR] [rounds, default 5]
set -euo pipefail
build=$(cd "${1:-${KV_BUILD_DIR:-build/release}}" && pwd)
rounds=${2:-5}
ninja -C "$build" KVUpdate >/dev/null
updater=$build/bin/KVUpdate.exe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app" "$work/data" "$work/home/Documents/korvl7"
printf '[Settings]\nfolder=%s/data\n' "$work" >"$work/home/Documents/korvl7/settings_folder.txt"

/usr/bin/python3 - "$work" <<'PY'
import hashlib, os, sys
work = sys.argv[1]
lines = ["[KVUpdate installed release]", "run=bench", "date=03/01/2027 12:00:00", "descr=Korvel Tools bench"]
for i in range(2000):
    path = os.path.join(work, "app" if i % 2 else "data", f"f{i:04}." + ("dll" if i % 2 else "dat"))
    data = os.urandom(100 * 1024)
    with open(path, "wb") as f:
        f.write(data)
    lines.append(f"file={len(data)} {hashlib.sha256(data).hexdigest()} {path}")
with open(os.path.join(work, "data", "KVUpdate.installed"), "w") as f:
    f.write("\n".join(lines) + "\n")
PY
find "$work/app" "$work/data" -name 'f*' | sort >"$work/list"

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# measure PREFIX...: the medians of --verify and sha256sum, run in turn.
measure() {
  local ours="" theirs="" start
  for _ in $(seq "$rounds"); do
    start=$(now)
    HOME=$work/home "$@" "$updater" --verify >"$work/out" || { cat "$work/out"; exit 1; }
    ours+="$(echo "$(now) - $start" | bc)"$'\n'
    start=$(now)
    xargs -a "$work/list" "$@" sha256sum >/dev/null
    theirs+="$(echo "$(now) - $start" | bc)"$'\n'
  done
  local a b
  a=$(printf '%s' "$ours" | median)
  b=$(printf '%s' "$theirs" | median)
  printf '  KVUpdate.exe --verify %6.3f s   sha256sum %6.3f s   ratio %.2f\n' "$a" "$b" "$(echo "$a / $b" | bc -l)"
}

cat "$work/list" | xargs cat >/dev/null  # into the page cache
HOME=$work/home "$updater" --verify | tail -1
echo "all cores ($(nproc)):"
measure env
echo "two cores (taskset -c 0,1):"
measure taskset -c 0,1
