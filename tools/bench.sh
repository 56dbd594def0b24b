#!/usr/bin/env bash
# Builds both architectures and runs the benchmarks under Wine, printing times and ratios.
#   tools/bench.sh [CASE...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh >/dev/null
# Each architecture has its own prefix (build/<arch>/wineprefix) and its own wineserver.
for arch in x86 x64; do build/$arch/wine-run --server-start; done
trap 'for arch in x86 x64; do build/$arch/wine-run --server-stop; done' EXIT
for arch in x86 x64; do
  build/$arch/wine-run "build/$arch/bin/corvane_bench.exe" "$@" </dev/null
done
