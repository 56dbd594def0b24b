#!/usr/bin/env bash
# The ARM64 build under Wine for ARM64: builds the arm64 preset here (clang over the sysroot of
# tools/mingw-sysroot.sh), then runs its tests in a Debian 13 arm64 root under qemu-user
# (tools/arm64-root.sh), where the checkout is mounted at the same path: the unit suites and the
# end-to-end tests (regsvr32 machine-wide and per user, registration-free activation through the
# arm64 manifest, the scripts through ARM64 cscript, JScript and VBScript, and the C++ clients),
# the samples as printed, and the benchmark against the raw registry. Ends, as tools/test.sh
# does, with a summary whose last line is "N passed, M failed". Run as root (debootstrap, mount,
# chroot, binfmt_misc); every mount and the binfmt_misc entry are undone however the run ends.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "test-arm64: run as root (debootstrap, mount, chroot)" >&2; exit 2; }
results=$(pwd)/build/test-results-arm64
rm -rf "$results"
mkdir -p "$results"

. tools/test-parts.sh

# The build is no test, but a failed build fails the run (and leaves nothing to test).
build() { CORVANE_BUILD_ARCHS=arm64 bash tools/build.sh && echo "0 0" >"$CORVANE_RESULT_FILE"; }
part "Build: arm64, warnings as errors" build
read -r _ build_failed _ <<<"${counts[0]}"
[ "$build_failed" -eq 0 ] || summary

# The root for the rest of the run, the checkout mounted in it; its wineserver runs there too.
root_up() {
  . tools/arm64-root.sh
  arm64_root_enter "$(pwd)"
}
echo "test-arm64: the ARM64 root (qemu-user, QEMU_CPU=cortex-a72)"
root_up
. tools/wine-prefix.sh
. build/arm64/corvane-build.sh
build/arm64/wine-run --boot || { echo "test-arm64: wineboot failed:"; tail -n 20 build/arm64/wineprefix/wineboot.log; exit 1; }
build/arm64/wine-run --server-start
trap 'build/arm64/wine-run --server-stop; arm64_root_leave' EXIT
echo "Wine: $("$CORVANE_WINE64" --version 2>/dev/null)"

unit_tests() {  # ctest, its counts from its JUnit report
  local report=$results/ctest-arm64.xml status=0
  ctest --preset arm64 --output-on-failure --output-junit "$report" || status=$?
  [ -f "$report" ] && awk '/<testcase / { if (/ status="run"/) passed++; else failed++ }
    END { print passed + 0, failed + 0 }' "$report" >"$CORVANE_RESULT_FILE"
  return $status
}
part "Unit and end-to-end tests, arm64 (ctest)" unit_tests

# The shipped samples as a user runs them: registered with ARM64 regsvr32, then ARM64 cscript's
# JScript and VBScript and the C++ client, each printing the processor and the value it stored.
samples() {
  local bin=build/arm64/bin passed=0 failed=0 kind out
  wine_out=$results/samples-wine.log
  check_sample() {  # NAME COMMAND...: passes when it exits 0 and says ARM64 and the value
    local name=$1; shift
    out=$("$@" 2>&1 </dev/null | tr -d '\r') && grep -q ", ARM64: HKCU" <<<"$out" && grep -q "stored: " <<<"$out" &&
      { echo "ok: $name"; passed=$((passed + 1)); return; }
    echo "FAIL: $name"; echo "$out" | tail -n 10; failed=$((failed + 1))
  }
  if run64 regsvr32 /s "$bin/Corvane.dll"; then
    check_sample "JScript sample, ARM64 cscript" "$CORVANE_WINE64" cscript //nologo samples/stavrel.js
    check_sample "VBScript sample, ARM64 cscript" "$CORVANE_WINE64" cscript //nologo samples/stavrel.vbs
    check_sample "C++ sample client" "$CORVANE_WINE64" "$bin/corvane_sample_client.exe"
    run64 regsvr32 /s /u "$bin/Corvane.dll" || { echo "FAIL: regsvr32 /u"; failed=$((failed + 1)); }
  else
    echo "FAIL: regsvr32 of the ARM64 DLL"; tail -n 10 "$wine_out"; failed=$((failed + 1))
  fi
  echo "$passed $failed" >"$CORVANE_RESULT_FILE"
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
part "Samples: ARM64 cscript (JScript, VBScript) and the C++ client" samples

# The benchmark against the raw registry, as tools/bench.sh runs it on x86 and x64: passes when
# it runs to its end (it prints its ratios; their targets are read, not timed, here).
bench() {
  local log=$results/bench-output.log status=0
  build/arm64/wine-run build/arm64/bin/corvane_bench.exe >"$log" 2>&1 </dev/null || status=$?
  tr -d '\r' <"$log"
  if [ $status -eq 0 ] && grep -q '^corvane_bench (arm64)' "$log"; then
    echo "1 0" >"$CORVANE_RESULT_FILE"
  else
    echo "FAIL: corvane_bench ended with exit code $status"
    echo "0 1" >"$CORVANE_RESULT_FILE"
  fi
}
part "Benchmark: the ARM64 DLL against the raw registry" bench

summary
