#!/bin/sh
# Builds and runs the window-run benchmark: run.sh BUILD_DIR [packages] [MB per package]
set -e
build=${1:?build folder}
shift
ninja -C "$build" window_run_bench
KV_SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd) QT_QPA_PLATFORM=offscreen \
  "$build/bench/window_run/window_run_bench" "$@"
