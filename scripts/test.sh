#!/usr/bin/env bash
# Builds everything and runs every test: the ordinary build (GCC), then a
# sanitizer build (clang, ASan + UBSan) that also runs each fuzz target for a
# bounded time, then the Windows build (mingw-w64) with its tests under Wine.
# Widget tests run offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 600
grep -h '^crash test:' build/release/Testing/Temporary/LastTest.log || true

# The program's own run, on the build above: a whole update against a local
# server, which fails unless both runs end as they must.
# Its window is a real one under X: not offscreen.
env -u QT_QPA_PLATFORM bash scripts/run-demo.sh

# The sanitizer build leaves out the widgets (Qt's own allocations drown leak
# reports); everything under it that reads outside input is covered.
CC=clang-14 CXX=clang++-14 cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKV_SANITIZE=ON -DKV_FUZZ=ON -DKV_BUILD_GUI=OFF -DKV_FUZZ_SECONDS="${KV_FUZZ_SECONDS:-20}"
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 600

# The Windows build, cross-compiled; CTest runs its programs under Wine, in one
# Wine session kept up from the build's test discovery to the last test.
cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
bash cmake/wine-session.sh start build/windows
trap 'bash cmake/wine-session.sh stop build/windows' EXIT
cmake --build build/windows -j "$jobs"
# Every test has one try.
status=0
ctest --test-dir build/windows --output-on-failure -j "$jobs" --timeout 600 || status=$?

# The Windows program's own run: the same whole update as the demo above, by
# KVUpdate.exe under Wine, which fails unless its three runs end as they must.
bash scripts/run-demo-windows.sh || status=$?
exit "$status"
