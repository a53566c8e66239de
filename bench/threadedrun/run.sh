#!/bin/sh
# Builds and runs the threaded-run benchmark: run.sh BUILD_DIR [size in MiB] [folder]
set -e
build=${1:?build folder}
shift
ninja -C "$build" threadedrun_bench
KV_SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd) QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  "$build/bench/threadedrun/threadedrun_bench" "$@"
