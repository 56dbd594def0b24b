#!/usr/bin/env bash
# Builds both architectures and runs the benchmarks under Wine, printing times and ratios.
#   tools/bench.sh [CASE...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh >/dev/null
# Each architecture has its own prefix (build/<arch>/wineprefix) and its own wineserver.
. tools/wine-prefix.sh
build_servers x86 x64
for arch in x86 x64; do
  build/$arch/wine-run "build/$arch/bin/corvane_bench.exe" "$@" </dev/null
done
