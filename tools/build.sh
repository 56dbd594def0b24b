#!/usr/bin/env bash
# Installs what is missing, then configures and builds both architectures (x86, x64) with clang
# and lld (cmake/clang-toolchain.cmake), or those CORVANE_BUILD_ARCHS names (tools/test-arm64.sh:
# arm64).
#   tools/build.sh [TARGET...]     everything, or only the given targets
# Every tool configures through the presets alone, so tools/demo.sh, tools/test.sh and a build
# by hand share one configuration and reuse each other's build. The build's progress is shown
# condensed, one line per finished target, with the time each architecture took; the full
# output is in build/<arch>/build.log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
targets=()
for target in "$@"; do targets+=(--target "$target"); done

. tools/timing.sh

for arch in ${CORVANE_BUILD_ARCHS:-x86 x64}; do
  mkdir -p "build/$arch"
  log=build/$arch/build.log
  start=$(now)
  if ! cmake --preset "$arch" >"$log" 2>&1; then
    tail -n 30 "$log"
    echo "build: configuring $arch failed (build/$arch/build.log)"
    exit 1
  fi
  # The build writes to its log, never to a pipe: the test prefix it boots starts a wineserver
  # that would hold a pipe open. tail follows the log until the build ends.
  cmake --build --preset "$arch" "${targets[@]}" >>"$log" 2>&1 &
  build=$!
  tail -n +1 -f --pid=$build "$log" |
    awk -v arch="$arch" '/^\[ *[0-9]+%\] Built target / { sub(/ Built target /, " "); print "  " arch " " $0; fflush() }'
  if ! wait $build; then
    grep -E 'error|Error' "$log" | head -n 20
    echo "build: $arch failed after $(seconds_since "$start") (build/$arch/build.log)"
    exit 1
  fi
  echo "build: $arch built in $(seconds_since "$start")"
done
