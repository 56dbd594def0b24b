#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds both architectures with warnings as
# errors, and runs every test under Wine in the build tree's private prefixes. Each part runs
# under a heading of its own, which shows its failures and its summary (its whole output is in
# build/test-results/); the run ends with one summary of every part, whose last line is
# "N passed, M failed" for the whole run.
set -euo pipefail
cd "$(dirname "$0")/.."
results=$(pwd)/build/test-results
rm -rf "$results"
mkdir -p "$results"

. tools/test-parts.sh

# The build is no test, but a failed build fails the run (and leaves nothing to test).
build() { bash tools/build.sh && echo "0 0" >"$CORVANE_RESULT_FILE"; }
part "Build: x86 and x64, warnings as errors" build
read -r _ build_failed _ <<<"${counts[0]}"
[ "$build_failed" -eq 0 ] || summary

# One wineserver per architecture for the whole run (each has its own prefix,
# build/<arch>/wineprefix), its output kept away from ctest's pipes.
. tools/wine-prefix.sh
. build/x64/corvane-build.sh
build_servers x86 x64
echo "Wine: $("$CORVANE_WINE" --version)"
# Every test runs once; a failure fails the run. The test launcher (wine-run --gtest) runs a
# program again only when all of its tests passed and Wine's loader was then killed by SIGSEGV
# while the process exited (Wine's own fault, named in cmake/wine-run.in), and says so.
unit_tests() {  # ARCH: ctest, its counts from its JUnit report
  local report=$results/ctest-$1.xml status=0
  ctest --preset "$1" --output-on-failure --output-junit "$report" || status=$?
  # A test case that did not pass (failed, or could not run) counts as failed.
  [ -f "$report" ] && awk '/<testcase / { if (/ status="run"/) passed++; else failed++ }
    END { print passed + 0, failed + 0 }' "$report" >"$CORVANE_RESULT_FILE"
  return $status
}
for arch in x86 x64; do
  part "Unit and end-to-end tests, $arch (ctest)" unit_tests "$arch"
done

# Every test program once more under Wine's heap checking: any damaged heap block fails the run.
heap_pass() {  # one count per program checked
  local log=$results/heap-pass.log status=0
  bash tests/support/heap_pass.sh | tee "$log" || status=$?
  local ok bad
  ok=$(grep -c '^heap check ok' "$log" || true) bad=$(grep -c '^heap check FAILED' "$log" || true)
  echo "$ok $bad" >"$CORVANE_RESULT_FILE"
  echo "$ok passed, $bad failed"
  return $status
}
part "Heap check: every test program under WINEDEBUG=+heap" heap_pass

# Both DLLs registered side by side in a 64-bit prefix of its own (build/side-by-side),
# unregistered one at a time.
part "Side by side: both DLLs in one 64-bit prefix" bash tests/e2e/side_by_side_test.sh

# corvane-check against broken installations in a 64-bit prefix of its own (build/check-test).
part "corvane-check: broken installations diagnosed" bash tests/check/check_test.sh

# The release packages, once and without a retry: built and signed by tools/package.sh, installed,
# upgraded and removed in fresh prefixes of their own, the SDK's sample built and run against them.
part "Release packages: MSIs and SDK" bash tests/package/package_test.sh

# Every example of README.md, docs/*.md and the SDK's README, run as printed against this build
# and the packages just tested, in a 64-bit prefix of its own (build/docs-test).
part "Docs: every example of the documentation run as printed" bash tests/docs/docs_test.sh

summary
