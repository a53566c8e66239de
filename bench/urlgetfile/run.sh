#!/bin/sh
# Builds and runs the URLGetFile benchmark: run.sh BUILD_DIR [size in MiB]
set -e
build=${1:?build folder}
shift
ninja -C "$build" urlgetfile_bench
KV_SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd) "$build/bench/urlgetfile/urlgetfile_bench" "$@"
