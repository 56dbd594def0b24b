#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds both architectures with warnings as
# errors, and runs every test under Wine in the build tree's private prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh -DCORVANE_WERROR=ON
# One wineserver for the whole run, its output kept away from ctest's pipes.
build/x86/wine-run --server-start
trap 'build/x86/wine-run --server-stop' EXIT
status=0
for arch in x86 x64; do
  ctest --preset "$arch" --output-on-failure || status=1
done
exit $status
