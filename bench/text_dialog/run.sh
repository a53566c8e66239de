#!/usr/bin/env bash
# Shows the what's-new dialog with rich and plain texts of several shapes as
# the engine gives them, and, as the reference, the same plain text given
# whole to the plain box; prints each time until the dialog is painted, the
# largest memory, and the ratios against the reference.
# usage: run.sh [BUILD_DIR] [MIB]   (MIB: the size of each text, default 16)
set -euo pipefail
build=${1:-${KV_BUILD_DIR:-build}}
mib=${2:-16}
bench=$build/bench/text_dialog/text_dialog_bench
[ -x "$bench" ] || { echo "build the target text_dialog_bench first ($bench)" >&2; exit 1; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for shape in pars empty formats words; do
  rich=$("$bench" rich "$shape" "$mib" 2>/dev/null)
  plain=$("$bench" plain "$shape" "$mib" 2>/dev/null)
  reference=$("$bench" reference "$shape" "$mib" 2>/dev/null)
  echo "$shape, $mib MiB: rich $rich; plain $plain; whole plain text (reference) $reference"
  awk -v r="${rich%% s*}" -v p="${plain%% s*}" -v w="${reference%% s*}" \
    'BEGIN { printf "  ratio rich/reference %.3f, plain/reference %.3f\n", r / w, p / w }'
done
