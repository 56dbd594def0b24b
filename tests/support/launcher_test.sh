#!/bin/sh
# The test launcher reruns a test program only when every test passed and Wine then faulted
# while the process exited; every other failure stands.
#   launcher_test.sh WINE_RUN PROBE_EXE WORK_DIR
wine_run=$1 probe=$2 work=$3
mkdir -p "$work" && cd "$work" || exit 1
failures=0

# expect MODE pass|fail RERUNS
expect() {
    rm -f exit_fault_probe.marker
    CORVANE_PROBE=$1 "$wine_run" --gtest "$probe" >launcher.out 2>launcher.err
    status=$?
    reruns=$(grep -c '^wine-run: every test passed, then Wine faulted' launcher.out)
    outcome=pass
    [ "$status" -ne 0 ] && outcome=fail
    if [ "$outcome" != "$2" ] || [ "$reruns" -ne "$3" ]; then
        echo "FAILED: $1: exit code $status (expected to $2), $reruns reruns (expected $3)"
        failures=$((failures + 1))
    else
        echo "ok: $1: exit code $status, $reruns reruns"
    fi
}

# Wine reports a 32-bit fault now and then as exit code 0: each faulting case runs a few times.
expect pass pass 0
expect exit-5 fail 0
for run in 1 2 3 4; do
    expect fault-once pass 1
    expect fault-always fail 1
    expect fail fail 0
    expect fault-in-test fail 0
done
exit $failures
