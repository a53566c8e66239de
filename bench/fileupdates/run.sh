#!/bin/sh
# Builds and runs the file-updates benchmark: run.sh BUILD_DIR [file count]
set -e
build=${1:?build folder}
shift
ninja -C "$build" fileupdates_bench
KV_SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd) "$build/bench/fileupdates/fileupdates_bench" "$@"
