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
# A failing test runs once more: a test program that passed can still be ended by Wine with a
# fault while its process exits (seen on a freshly made prefix). A test that fails twice fails.
for arch in x86 x64; do
  ctest --preset "$arch" --output-on-failure --repeat until-pass:2 || status=1
done

# The release packages, once and without a retry: built and signed by tools/package.sh, installed,
# upgraded and removed in fresh prefixes of their own, the SDK's sample built and run against them.
bash tests/package/package_test.sh || status=1
exit $status
