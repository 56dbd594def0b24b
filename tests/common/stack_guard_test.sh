#!/bin/sh
# The stack protector's guard and failure handler (common/stack_guard.cpp), in a program that
# links them as the DLL and corvane-check do: each process gets a guard of its own (an unseeded
# guard would read the same in both), and an overrun of a local buffer ends the process at once with
# STATUS_STACK_BUFFER_OVERRUN (0xC0000409), before the function returns.
#   stack_guard_test.sh WINE_RUN PROBE_EXE WORK_DIR
wine_run=$1 probe=$2 t=$3
here=$(cd "$(dirname "$0")/../support" && pwd)
mkdir -p "$t" || exit 1
. "$here/checks.sh"

"$wine_run" "$probe" >"$t/probe.out" 2>&1 </dev/null
tr -d '\r' <"$t/probe.out" >"$t/probe.txt"
guards=$(sed -n 's/^guard //p' "$t/probe.txt")
first=$(echo "$guards" | sed -n 1p) second=$(echo "$guards" | sed -n 2p)
differ() { [ -n "$first" ] && [ -n "$second" ] && [ "$first" != "$second" ]; }
check "two processes get two guards ($first, $second)" differ
overrun_ends() { grep -qx 'overrun ended with 0xC0000409' "$t/probe.txt" && ! grep -q '^returned' "$t/probe.txt"; }
check "an overrun of a local buffer ends the process with STATUS_STACK_BUFFER_OVERRUN" overrun_ends
[ $failed -eq 0 ] || cat "$t/probe.txt"
finish
