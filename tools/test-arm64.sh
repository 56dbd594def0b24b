#!/usr/bin/env bash
# The ARM64 build under Wine for ARM64: builds the arm64 preset here (clang over the sysroot of
# tools/mingw-sysroot.sh), then runs its tests in a Debian 13 arm64 root under qemu-user
# (tools/arm64-root.sh), where the checkout is mounted at the same path: the unit suites and the
# end-to-end tests (regsvr32 machine-wide and per user, registration-free activation through the
# arm64 manifest, the scripts through ARM64 cscript, JScript and VBScript, and the C++ clients),
# the samples as printed, the benchmark against the raw registry, and the ARM64 MSI that
# tools/package.sh makes (its registry rows shown to be the ARM64 DLL's own, then installed, used
# and removed with ARM64 msiexec). Ends, as tools/test.sh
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

# The release packages, made here as for a release (x86-64 Wine harvests the x86 and x64 DLLs),
# for the ARM64 MSI's part below; the packages test (tools/test.sh) checks the rest of them.
packages=$(pwd)/build/package-test-arm64
packages() {
  rm -rf "$packages"
  setsid bash tools/package.sh --out "$packages/packages" --work "$packages/work" </dev/null &&
    echo "0 0" >"$CORVANE_RESULT_FILE"
}
part "Packages for the ARM64 MSI (tools/package.sh)" packages
read -r _ packages_failed _ <<<"${counts[1]}"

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
# The scripts' own Wine calls (run64, the loaders called by name) use the build's prefix too.
export WINEPREFIX=$(pwd)/build/arm64/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY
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

# The ARM64 MSI: the x64 DLL's registry rows, which it carries, are what the ARM64 DLL writes
# (harvested here under Wine for ARM64, paths aside); then installed by ARM64 msiexec in a fresh
# prefix of its own, used by ARM64 cscript and the installed corvane-check, and removed, leaving
# neither files nor keys. A fresh prefix, as the packages test has for each MSI: in a prefix that
# had it installed and removed before, Wine 10 for ARM64 writes the x86 DLL's rows in the 64-bit
# view too when it installs the package again.
arm64_msi() {
  local passed=0 failed=0 version msi installed dir out status
  wine_out=$results/msi-wine.log
  . build/arm64/corvane-build.sh
  version=$CORVANE_VERSION msi=$packages/packages/Corvane-$CORVANE_VERSION-arm64.msi
  installed='C:\Program Files\Ombrith\Corvane'
  ok() { echo "ok: $1"; passed=$((passed + 1)); }
  bad() { echo "FAIL: $1"; [ -z "${2:-}" ] || tail -n 15 "$2"; failed=$((failed + 1)); }
  same_rows() {
    bash packaging/harvest.sh arm64 "$packages/work/stage/arm64/Corvane.dll" "$packages/arm64.reg" "$packages/harvest" &&
      diff <(sed 's/\\\\stage\\\\arm64\\\\/\\\\stage\\\\x64\\\\/g' "$packages/arm64.reg") "$packages/work/x64.reg"
  }
  same_rows >"$packages/harvest.log" 2>&1 && ok "the ARM64 DLL registers the x64 DLL's rows, its own path in them" ||
    bad "the ARM64 DLL's harvest differs from the x64 DLL's rows the MSI carries" "$packages/harvest.log"
  if ! prefix_boot "$packages/prefix" win64 "$packages/wineboot.log"; then
    bad "a fresh 64-bit prefix for the MSI" "$packages/wineboot.log"
    echo "$passed $failed" >"$CORVANE_RESULT_FILE"
    return 1
  fi
  prefix_serve
  dir=$WINEPREFIX/drive_c/Program\ Files/Ombrith/Corvane
  if run64 msiexec /i "Z:${msi//\//\\}" /qn; then
    ok "ARM64 msiexec installs $(basename "$msi")"
    [ "$("$CORVANE_WINE64" reg query 'HKLM\Software\Classes\CLSID\{'"$CORVANE_CLSID"'}\InprocServer32' /ve 2>/dev/null |
          tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p')" = "$installed\Corvane.dll" ] &&
      llvm-readobj-19 --file-headers "$dir/Corvane.dll" | grep -q 'IMAGE_FILE_MACHINE_ARM64 (0xAA64)' &&
      ok "the ARM64 DLL installed in Program Files, registered in the 64-bit view" ||
      bad "the ARM64 DLL is not what the 64-bit view names" "$wine_out"
    out=$("$CORVANE_WINE64" cscript //nologo samples/stavrel.js 2>&1 </dev/null | tr -d '\r') || true
    grep -q ", ARM64: HKCU" <<<"$out" && grep -q "stored: " <<<"$out" && ok "ARM64 cscript uses the installed DLL" ||
      { echo "$out" | tail -n 5; bad "ARM64 cscript with the installed DLL"; }
    status=0
    "$CORVANE_WINE64" "$installed\corvane-check.exe" >"$packages/check.out" 2>&1 </dev/null || status=$?
    out=$(tr -d '\r' <"$packages/check.out")
    [ $status -eq 0 ] && grep -qxF "64-bit hosts: working (tried here): $installed\Corvane.dll, arm64, version $version" <<<"$out" &&
      grep -q "^   Windows on Arm: the ARM64 DLL serves ARM64 hosts" <<<"$out" &&
      ok "the installed corvane-check finds every host working and names the ARM64 choice" ||
      { echo "$out"; bad "the installed corvane-check (exit code $status)"; }
    if run64 msiexec /x "Z:${msi//\//\\}" /qn; then
      ! "$CORVANE_WINE64" reg query 'HKLM\Software\Classes\CLSID\{'"$CORVANE_CLSID"'}' >/dev/null 2>&1 &&
        [ ! -e "$dir/Corvane.dll" ] && ok "ARM64 msiexec removes it: no class key, no DLL" ||
        bad "the removal left the class key or the DLL"
    else
      bad "ARM64 msiexec /x" "$wine_out"
    fi
  else
    bad "ARM64 msiexec /i $(basename "$msi")" "$wine_out"
  fi
  prefix_stop
  echo "$passed $failed" >"$CORVANE_RESULT_FILE"
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
[ "$packages_failed" -eq 0 ] && part "ARM64 MSI: harvest, install, use and removal by ARM64 msiexec" arm64_msi

summary
