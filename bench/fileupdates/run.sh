#!/bin/sh
# Builds and runs the file-updates benchmark on every core, then on two
# (taskset -c 0,1): run.sh BUILD_DIR [file count] [rounds]
set -e
build=${1:?build folder}
shift
ninja -C "$build" fileupdates_bench
bench="$build/bench/fileupdates/fileupdates_bench"
export KV_SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)
echo "== all cores"
"$bench" "$@"
echo "== two cores (taskset -c 0,1)"
taskset -c 0,1 "$bench" "$@"
