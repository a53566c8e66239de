#!/bin/sh
# Builds and runs the resumed-download benchmark: run.sh BUILD_DIR [size in MiB]
set -e
build=${1:?build folder}
shift
ninja -C "$build" resume_bench
KV_SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd) "$build/bench/resume/resume_bench" "$@"
