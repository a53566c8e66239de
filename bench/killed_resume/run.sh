#!/bin/sh
# Builds and runs the killed-download benchmark: run.sh BUILD_DIR [size in MiB] [MiB per second] [rounds]
set -e
build=${1:?build folder}
shift
ninja -C "$build" killed_resume_bench
KV_SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd) "$build/bench/killed_resume/killed_resume_bench" "$@"
