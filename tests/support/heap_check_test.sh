#!/bin/sh
# The heap check (heap_check.sh) fails on a program that overruns a heap block, names it and
# shows Wine's report; it passes the same program when it keeps within its block. The overrun
# itself goes unnoticed without heap checking, so the pass is what catches it.
#   heap_check_test.sh WINE_RUN PROBE_EXE WORK_DIR
wine_run=$1 probe=$2 t=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$t" || exit 1
. "$here/checks.sh"

CORVANE_PROBE=overrun sh "$here/heap_check.sh" "$wine_run" "$probe" >"$t/overrun.out" 2>&1
status=$?
if [ $status -eq 1 ] &&
   grep -q '^heap check FAILED: heap_overrun_probe.exe: Wine found a damaged heap block' "$t/overrun.out" &&
   grep -q 'err:heap' "$t/overrun.out"; then
  pass "an 8-byte overrun of a 20-byte block fails the pass and names the program"
else
  fail "an 8-byte overrun of a 20-byte block fails the pass and names the program (exit code $status)" "$t/overrun.out"
fi
check "the same program within its block passes" sh "$here/heap_check.sh" "$wine_run" "$probe"
check "without heap checking the overrun goes unnoticed" env CORVANE_PROBE=overrun "$wine_run" "$probe"
finish
