#!/bin/sh
# The test launcher runs a test program once, with the loader of its own bitness, and passes it
# only with exit code 0 and a passing summary. It runs a program again only for Wine's loader
# killed by SIGSEGV at exit after every test passed, and says so; nothing else runs twice.
#   launcher_test.sh WINE_RUN PROBE_EXE WORK_DIR
wine_run=$1 probe=$2 work=$3
mkdir -p "$work" && cd "$work" || exit 1
failures=0

# expect MODE pass|fail STARTS: the launcher's verdict on the probe, and how often it started.
expect() {
    rm -f launcher_probe.starts
    CORVANE_PROBE=$1 "$wine_run" --gtest "$probe" >launcher.out 2>launcher.err
    status=$?
    starts=$(cat launcher_probe.starts 2>/dev/null | wc -l)
    outcome=pass
    [ "$status" -ne 0 ] && outcome=fail
    if [ "$outcome" != "$2" ] || [ "$starts" -ne "$3" ]; then
        echo "FAILED: $1: exit code $status (expected to $2), started $starts times (expected $3)"
        sed 's/^/    /' launcher.out launcher.err
        failures=$((failures + 1))
    else
        echo "ok: $1: exit code $status, started $starts times"
    fi
}

expect pass pass 1
# A 64-bit program is started by the 64-bit loader itself, not handed on to start.exe.
if grep -qi '^parent: start\.exe' launcher.out; then
    echo "FAILED: the probe was started through start.exe"
    failures=$((failures + 1))
fi
expect fail fail 1
expect exit-0-early fail 1
grep -q '^wine-run: exit code 0 without a passing summary' launcher.out ||
    { echo "FAILED: exit-0-early: the launcher does not say why it failed"; failures=$((failures + 1)); }
expect exit-5 fail 1
expect killed-once pass 2
grep -q "^wine-run: every test passed, then Wine's loader was killed by SIGSEGV" launcher.out ||
    { echo "FAILED: killed-once: the launcher does not say why it ran the program again"; failures=$((failures + 1)); }
expect killed-always fail 2
expect killed-failing fail 1
# Wine 8 reports a fault at exit now and then as exit code 0: each faulting case runs a few times.
for run in 1 2 3 4; do
    expect fault-at-exit fail 1
    expect fault-in-test fail 1
done
exit $failures
