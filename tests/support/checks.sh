# The checks of the shell tests, sourced after `t` names the test's scratch folder: each check
# prints "ok:" or "FAIL:" with the failing command's output, and finish ends the test with
# "N passed, N failed", exiting 1 on any failure (and writes "N N" to $CORVANE_RESULT_FILE when
# that is set, for tools/test.sh's summary).
passed=0 failed=0
pass() { echo "ok:   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; [ -n "${2:-}" ] && sed 's/^/      /' "$2"; failed=$((failed + 1)); }
finish() {
  echo "$passed passed, $failed failed"
  [ -z "${CORVANE_RESULT_FILE:-}" ] || echo "$passed $failed" >"$CORVANE_RESULT_FILE"
  exit $((failed > 0))
}
# check NAME COMMAND...: one check; its output is shown when it fails.
check() {
  local name=$1; shift
  if "$@" >"$t/check.out" 2>&1; then pass "$name"; else fail "$name" "$t/check.out"; fi
}
