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

. tools/timing.sh
titles=() counts=()
# condense: the lines of a part's output that the terminal shows: its failures with their
# output, the lines that say what was left out or run again, and its summaries. ctest's "Start"
# and "Passed" lines, the "ok:" lines of the shell tests and the build's progress stay in the log.
condense() {
  awk 'function show() { print "  " $0; fflush() }
    /^ *Start +[0-9]+: / || /^ok: / || /^heap check ok/ || /^  (x86|x64) \[ *[0-9]+%\] / { detail = 0; next }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { if (/ Passed +[0-9.]+ sec/) { detail = 0; next } show(); detail = 1; next }
    /^FAIL: / || /^heap check FAILED/ || /^The following tests FAILED/ { show(); detail = 1; next }
    /^[0-9]+ passed, [0-9]+ failed$/ || /tests passed, [0-9]+ tests failed out of/ || /^Total Test time/ ||
      /^build: / || /running once more/ || /left out/ || /^Errors while running/ { show(); next }
    detail { show() }'
}
# part TITLE COMMAND...: one part under its heading. COMMAND writes "PASSED FAILED" to
# $CORVANE_RESULT_FILE; a part that writes nothing, or fails with no failure counted, counts
# one failure. Its whole output goes to build/test-results/<title as a file name>.log, never
# to a pipe (a wineserver that a test starts would hold a pipe open); the terminal shows it
# condensed, and the log's last lines when the part failed without a failure counted.
part() {
  local title=$1; shift
  local result=$results/part-${#titles[@]} start status=0 passed=0 failed=0 name log pid
  name=$(echo "$title" | tr 'A-Z' 'a-z' | sed -E 's/[^a-z0-9]+/-/g; s/^-//; s/-$//')
  log=$results/$name.log
  echo
  echo "=== $title (build/test-results/$name.log)"
  start=$(now)
  : >"$log"
  CORVANE_RESULT_FILE=$result "$@" >"$log" 2>&1 </dev/null &
  pid=$!
  tail -n +1 -f --pid=$pid "$log" | condense
  wait $pid || status=$?
  [ -s "$result" ] && read -r passed failed <"$result" || failed=1
  # A part that failed without counting a failure of its own: its log's end tells why.
  if [ $status -ne 0 ] && [ "$failed" -eq 0 ] || [ ! -s "$result" ]; then
    failed=1
    echo "  --- exit code $status; the last lines of build/test-results/$name.log:"
    tail -n 15 "$log" | sed 's/^/  | /'
  fi
  titles+=("$title")
  counts+=("$passed $failed $(awk -v us=$(($(now) - start)) 'BEGIN { printf "%.0f", us / 1e6 }')")
}
summary() {
  local i passed failed secs all_passed=0 all_failed=0 width=4 title
  for title in "${titles[@]}"; do [ ${#title} -gt $width ] && width=${#title}; done
  echo
  echo "=== Summary"
  printf '  %-*s %6s %7s %7s %7s\n' "$width" part run passed failed time
  for i in "${!titles[@]}"; do
    read -r passed failed secs <<<"${counts[$i]}"
    printf '  %-*s %6d %7d %7d %6ds\n' "$width" "${titles[$i]}" $((passed + failed)) "$passed" "$failed" "$secs"
    all_passed=$((all_passed + passed)) all_failed=$((all_failed + failed))
  done
  printf '  %-*s %6d %7d %7d\n' "$width" "all" $((all_passed + all_failed)) "$all_passed" "$all_failed"
  echo "$all_passed passed, $all_failed failed"
  exit $((all_failed > 0))
}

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
