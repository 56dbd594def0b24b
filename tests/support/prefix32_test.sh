#!/bin/sh
# Runs the tests of an x86 test program that a gtest filter picks, in the build tree's 32-bit
# prefix (see cmake/prefix32.cmake), with a wineserver of the prefix's own around the run.
#   prefix32_test.sh WINE_RUN32 PROGRAM FILTER
# Exit status 0 only when the prefix is a 32-bit one, the filter picks a test and every test
# picked passed. Quiet but for the program's own output and what went wrong.
set -u
run=$1 program=$2 filter=$3
prefix=$(sed -n 's/^export WINEPREFIX="\(.*\)"$/\1/p' "$run")

if ! "$run" --boot; then
    echo "prefix32: creating the 32-bit prefix $prefix failed (its wineboot.log):"
    tail -n 20 "$prefix/wineboot.log" 2>/dev/null
    exit 1
fi
if ! grep -q '^#arch=win32' "$prefix/system.reg" 2>/dev/null; then
    echo "prefix32: $prefix is not a 32-bit prefix (remove it to have it created again)"
    exit 1
fi

out=$(mktemp) || exit 1
"$run" --server-start
"$run" --gtest "$program" --gtest_filter="$filter" >"$out" 2>&1
status=$?
"$run" --server-stop
cat "$out"
if [ $status -eq 0 ] && grep -q '^\[==========\] 0 tests from' "$out"; then
    echo "prefix32: the filter $filter picks no test of $program"
    status=1
fi
rm -f "$out"
exit $status
