# Sourced by the test commands (tools/test.sh, tools/test-arm64.sh): each part of a run under a
# heading of its own, which shows its failures and its summary, its whole output in
# $results/<title>.log; summary ends the run with one line per part and "N passed, M failed".
# The sourcing script sets results, the folder of the logs.
. tools/timing.sh
titles=() counts=()
# condense: the lines of a part's output that the terminal shows: its failures with their
# output, the lines that say what was left out or run again, and its summaries. ctest's "Start"
# and "Passed" lines, the "ok:" lines of the shell tests and the build's progress stay in the log.
condense() {
  awk 'function show() { print "  " $0; fflush() }
    /^ *Start +[0-9]+: / || /^ok: / || /^heap check ok/ || /^  (x86|x64|arm64) \[ *[0-9]+%\] / { detail = 0; next }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { if (/ Passed +[0-9.]+ sec/) { detail = 0; next } show(); detail = 1; next }
    /^FAIL: / || /^heap check FAILED/ || /^The following tests FAILED/ { show(); detail = 1; next }
    /^[0-9]+ passed, [0-9]+ failed$/ || /tests passed, [0-9]+ tests failed out of/ || /^Total Test time/ ||
      /^build: / || /running once more/ || /left out/ || /^Errors while running/ { show(); next }
    detail { show() }'
}
# part TITLE COMMAND...: one part under its heading. COMMAND writes "PASSED FAILED" to
# $CORVANE_RESULT_FILE; a part that writes nothing, or fails with no failure counted, counts
# one failure. Its whole output goes to $results/<title as a file name>.log, never
# to a pipe (a wineserver that a test starts would hold a pipe open); the terminal shows it
# condensed, and the log's last lines when the part failed without a failure counted.
part() {
  local title=$1; shift
  local result=$results/part-${#titles[@]} start status=0 passed=0 failed=0 name log pid
  name=$(echo "$title" | tr 'A-Z' 'a-z' | sed -E 's/[^a-z0-9]+/-/g; s/^-//; s/-$//')
  log=$results/$name.log
  echo
  echo "=== $title (${log#$PWD/})"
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
    echo "  --- exit code $status; the last lines of ${log#$PWD/}:"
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

