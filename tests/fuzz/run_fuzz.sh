#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time on a scratch corpus seeded from
# the project's seeds; any crash, leak or sanitizer report fails the test.
set -euo pipefail
fuzzer=$1 corpus=$2
if [ $# -ge 4 ]; then seeds=$3; seconds=$4; else seeds=""; seconds=$3; fi
rm -rf "$corpus" && mkdir -p "$corpus"
[ -n "$seeds" ] && cp -r "$seeds"/. "$corpus"/
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 "$corpus"
