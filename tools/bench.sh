#!/usr/bin/env bash
# Builds both architectures and runs the benchmarks under Wine, printing times and ratios.
#   tools/bench.sh [CASE...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh >/dev/null
build/x86/wine-run --server-start
trap 'build/x86/wine-run --server-stop' EXIT
for arch in x86 x64; do
  build/$arch/wine-run "build/$arch/bin/corvane_bench.exe" "$@" </dev/null
done
