#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds both architectures with warnings as
# errors, and runs every test under Wine in the build tree's private prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh -DCORVANE_WERROR=ON
# One wineserver per architecture for the whole run (each has its own prefix,
# build/<arch>/wineprefix), its output kept away from ctest's pipes.
for arch in x86 x64; do build/$arch/wine-run --server-start; done
trap 'for arch in x86 x64; do build/$arch/wine-run --server-stop; done' EXIT
status=0
echo "Wine: $(wine --version)"
# Every test runs once; a failure fails the run. The test launcher (wine-run --gtest) runs a
# program again only when all of its tests passed and Wine's loader was then killed by SIGSEGV
# while the process exited (Wine's own fault, named in cmake/wine-run.in), and says so.
for arch in x86 x64; do
  ctest --preset "$arch" --output-on-failure || status=1
done

# Every test program once more under Wine's heap checking: any damaged heap block fails the run.
bash tests/support/heap_pass.sh || status=1

# Both DLLs registered side by side in a 64-bit prefix of its own (build/side-by-side),
# unregistered one at a time.
bash tests/e2e/side_by_side_test.sh || status=1

# The release packages, once and without a retry: built and signed by tools/package.sh, installed,
# upgraded and removed in fresh prefixes of their own, the SDK's sample built and run against them.
bash tests/package/package_test.sh || status=1
exit $status
