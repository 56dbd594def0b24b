#!/bin/sh
# Runs programs once more with Wine's heap checking on: with the heap trace channel enabled
# (WINEDEBUG=+heap), Wine validates heap blocks as they are used and freed and reports a damaged
# one with an "err:heap" line. The trace itself is huge, so it goes straight into a filter that
# keeps only such a line. A program fails the pass on the first one, which stops it (a 64-bit
# program under Wine 8 hangs after the report), or when it fails by itself or runs longer than
# CORVANE_HEAP_CHECK_TIMEOUT seconds (600 unless set).
#   heap_check.sh WINE_RUN PROGRAM[:GTEST_FILTER]...
wine_run=$1; shift
limit=${CORVANE_HEAP_CHECK_TIMEOUT:-600}
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/trace" || exit 1
failures=0
for entry in "$@"; do
    program=${entry%%:*} filter=
    [ "$program" = "$entry" ] || filter=--gtest_filter=${entry#*:}
    name=$(basename "$program") start=$(date +%s)
    # The program's own output to a file, its trace through the filter.
    WINEDEBUG=+heap timeout -k 10 "$limit" "$wine_run" "$program" $filter \
        >"$dir/out" 2>"$dir/trace" </dev/null &
    pid=$!
    LC_ALL=C grep -a -m 1 'err:heap' <"$dir/trace" >"$dir/heap"
    [ -s "$dir/heap" ] && kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    status=$?
    if [ -s "$dir/heap" ]; then
        echo "heap check FAILED: $name: Wine found a damaged heap block:"
        sed 's/^/    /' "$dir/heap"
        failures=$((failures + 1))
    elif [ "$status" -ne 0 ]; then
        [ "$status" -eq 124 ] && echo "heap check: $name stopped after $limit s"
        echo "heap check FAILED: $name: exit code $status under heap checking:"
        tail -n 30 "$dir/out" | sed 's/^/    /'
        failures=$((failures + 1))
    else
        echo "heap check ok: $name${filter:+ ($filter)}, $(($(date +%s) - start)) s"
    fi
done
exit $((failures > 0))
