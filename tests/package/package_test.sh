#!/usr/bin/env bash
# The release packages, end to end: builds them with tools/package.sh, signed with a throwaway
# self-signed certificate, and checks what they carry; installs, upgrades and removes each MSI
# in a fresh Wine prefix of its own (a 64-bit one for the x64 package, a 32-bit one for the x86
# package) and drives the installed class from cscript of each bitness; builds the SDK's C++
# sample against the unzipped SDK with find_package for each architecture, with the SDK's
# toolchain files and with conventional ones, and runs it against the installed DLLs. The test's
# packages go to build/package-test/packages, never to build/packages. Ends with
# "N passed, N failed"; exits 1 on any failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
t=$root/build/package-test
rm -rf "$t"
mkdir -p "$t"

. "$root/tests/support/checks.sh"

refused() { ! "$@"; }

# --- Build the packages, signed --------------------------------------------------------------
# Everything built first: tools/package.sh builds only what the packages carry, and the checks
# below also run the build's samples.
bash tools/build.sh </dev/null >"$t/build.log" 2>&1 || { fail "tools/build.sh" "$t/build.log"; finish; }
# In folders of the test's own: build/packages/ holds only what tools/package.sh made for release.
# The key is encrypted, its pass phrase in a file; no terminal is there to ask on.
packages=$t/build-one/packages work=$t/build-one/work
echo "package test pass phrase" >"$t/pass.txt"
openssl req -x509 -newkey rsa:2048 -keyout "$t/key.pem" -passout "file:$t/pass.txt" -out "$t/cert.pem" -days 2 \
  -subj "/CN=Corvane package test" >"$t/openssl.log" 2>&1
package() {  # OUT WORK
  setsid bash tools/package.sh --out "$1" --work "$2" </dev/null
}
if ! CORVANE_SIGN_CERT=$t/cert.pem CORVANE_SIGN_KEY=$t/key.pem CORVANE_SIGN_PASS_FILE=$t/pass.txt \
     package "$packages" "$work" >"$t/package.log" 2>&1; then
  fail "tools/package.sh" "$t/package.log"
  finish
fi
# The version, the identifiers and the Wine programs, as the build that package.sh ran found them.
. "$root/build/x64/corvane-build.sh"
version=$CORVANE_VERSION
msi64=$packages/Corvane-$version-x64.msi msi86=$packages/Corvane-$version-x86.msi sdkzip=$packages/Corvane-$version-sdk.zip
msiarm=$packages/Corvane-$version-arm64.msi
check "package.sh writes the four packages of version $version" ls "$msi64" "$msi86" "$msiarm" "$sdkzip"
check "SHA256SUMS lists the four packages and BUILDINFO and verifies" \
  sh -c 'cd "$1" && [ "$(wc -l <SHA256SUMS)" -eq 5 ] && grep -q "  BUILDINFO$" SHA256SUMS && sha256sum -c SHA256SUMS' - "$packages"
# Signed with the build's time as the signing time, and no time stamp.
signing_time() {  # FILE
  local expected
  expected=$(LC_ALL=C TZ=UTC date -u -d "@$CORVANE_SOURCE_DATE_EPOCH" '+%b %e %H:%M:%S %Y')
  osslsigncode verify -CAfile "$t/cert.pem" -in "$1" >"$t/verify.out" 2>&1
  cat "$t/verify.out"
  grep -q "Signing time: $expected" "$t/verify.out" && ! grep -qi 'Timestamp time' "$t/verify.out"
}
check "the x64 package's signing time is the build's" signing_time "$msi64"

# --- The same bytes again, from another folder -----------------------------------------------
# A second signed build from a copy of the tree (without its history: the build's time comes
# from SOURCE_DATE_EPOCH) in a folder of another name and depth, later, gives every artefact
# byte for byte: the packages, SHA256SUMS, and each binary, debug file and type library.
copy=$t/another-folder/for/the/second-build/Corvane-tree
mkdir -p "$copy"
# The files git would commit (tracked, and new ones it does not ignore); a tree without git
# history (tools/test-trixie.sh copies one, without git) is copied whole but for its build/.
if git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
    [ ! -e "$f" ] || printf '%s\0' "$f"
  done | tar --null -T - -cf - | tar -xf - -C "$copy"
else
  tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$copy"
fi
commit=$(sed -n 's/^commit //p' "$packages/BUILDINFO")
if SOURCE_DATE_EPOCH=$CORVANE_SOURCE_DATE_EPOCH CORVANE_COMMIT=$commit CORVANE_SIGN_CERT=$t/cert.pem CORVANE_SIGN_KEY=$t/key.pem \
   CORVANE_SIGN_PASS_FILE=$t/pass.txt setsid bash "$copy/tools/package.sh" --out "$t/build-two/packages" \
   --work "$t/build-two/work" </dev/null >"$t/package-two.log" 2>&1; then
  check "a second build, in another folder and without git history, gives the same bytes" \
    bash tools/rebuild-check.sh --compare "$t/build-one" "$t/build-two"
else
  fail "tools/package.sh in $copy" "$t/package-two.log"
fi
# No file in build/packages/ carries the test certificate's signature.
no_test_signed_release() {
  local f
  for f in "$root"/build/packages/*; do
    [ -f "$f" ] || continue
    ! osslsigncode verify -CAfile "$t/cert.pem" -in "$f" >/dev/null 2>&1 || { echo "test-signed: $f"; return 1; }
  done
}
check "build/packages/ holds no test-signed file" no_test_signed_release

# --- The signed release, verified file for file ----------------------------------------------
# tools/verify-release.sh rebuilds the release's commit in a clean tree, attaches the published
# signatures and compares. A tree with changes not committed (or without git) is given as the
# source, as the commit alone does not name it.
verify_args=()
case $commit in *-modified | unknown) verify_args=(--source "$root") ;; esac
verify() {  # NAME RELEASE: tools/verify-release.sh on RELEASE, its output in $t/verify-NAME.out
  local status=0
  setsid bash tools/verify-release.sh --work "$t/verify-$1" "${verify_args[@]}" "$2" </dev/null >"$t/verify-$1.out" 2>&1 || status=$?
  # The clean tree and its build, about 3 GB; the logs and the rebuilt packages stay.
  rm -rf "$t/verify-$1/source"
  return $status
}
verified_same() {
  local status=0
  verify signed "$packages" || status=$?
  cat "$t/verify-signed.out"
  # Every published file and every file inside the packages: the SDK's members, the cabinets' files.
  [ $status -eq 0 ] && ! grep -q '^differs' "$t/verify-signed.out" &&
    grep -q '^signatures: 6 binaries and 3 MSIs signed' "$t/verify-signed.out" || return 1
  local f
  while read -r f; do
    grep -qxF "same     $f" "$t/verify-signed.out" || grep -qxF "same       $f" "$t/verify-signed.out" || { echo "no \"same\" line for $f"; return 1; }
  done < <(ls "$packages"; unzip -Z1 "$sdkzip" | grep -v '/$' | sed "s|^|$(basename "$sdkzip"): |"
           printf '%s\n' "$(basename "$msi64"): x64/Corvane.dll" "$(basename "$msi64"): x86/Corvane.dll" "$(basename "$msi86"): x86/Corvane.dll" \
             "$(basename "$msiarm"): arm64/Corvane.dll" "$(basename "$msiarm"): x86/Corvane.dll")
}
check "verify-release: the signed release is its commit rebuilt, every file \"same\"" verified_same

# One byte of the x64 DLL changed after signing, inside the x64 MSI's cabinet, and separately in
# the SDK zip, each with SHA256SUMS made anew to match; the SDK's copy also carries a BUILDINFO
# that names another wixl. The verification must fail and name the file, the package and the step.
flip_byte() {  # FILE OFFSET: that byte, with its lowest bit turned
  local byte
  byte=$(od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' ')
  printf "\\$(printf '%03o' $((byte ^ 1)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
tampered=$t/tampered
mkdir -p "$tampered/cab/files" "$tampered/sdk"
cp -r "$packages" "$tampered/msi-release"
cp -r "$packages" "$tampered/sdk-release"
msiinfo extract "$tampered/msi-release/$(basename "$msi64")" corvane.cab >"$tampered/cab/corvane.cab"
gcab -x -C "$tampered/cab/files" "$tampered/cab/corvane.cab" >/dev/null
flip_byte "$tampered/cab/files/Corvane.dll.x64" 4100
(cd "$tampered/cab/files" && gcab -c -z ../changed.cab $(gcab -t ../corvane.cab))
msibuild "$tampered/msi-release/$(basename "$msi64")" -a corvane.cab "$tampered/cab/changed.cab"
unzip -q "$sdkzip" -d "$tampered/sdk"
flip_byte "$tampered/sdk/Corvane-$version-sdk/bin/x64/Corvane.dll" 4100
(cd "$tampered/sdk" && TZ=UTC zip -q -X "$tampered/sdk-release/$(basename "$sdkzip")" "Corvane-$version-sdk/bin/x64/Corvane.dll")
sed -i 's/^package wixl .*/package wixl 0.100-1/' "$tampered/sdk-release/BUILDINFO"
for release in msi-release sdk-release; do
  (cd "$tampered/$release" && sha256sum -- *.msi *.zip BUILDINFO >SHA256SUMS)
done
# caught NAME RELEASE DIFFERING...: the verification fails; exactly the DIFFERING lines say
# "differs"; each was changed after signing, and the last lines say so.
caught() {
  local name=$1 release=$2 status=0; shift 2
  verify "$name" "$release" || status=$?
  cat "$t/verify-$name.out"
  [ $status -eq 1 ] || { echo "exit code $status, not 1"; return 1; }
  sed -n 's/^differs *//p' "$t/verify-$name.out" | LC_ALL=C sort >"$t/differing-$name"
  printf '%s\n' "$@" | LC_ALL=C sort | diff - "$t/differing-$name" || return 1
  grep -q '^  look at the published files: changed after they were signed' "$t/verify-$name.out"
}
caught_in_msi() {
  caught msi "$tampered/msi-release" SHA256SUMS "$(basename "$msi64")" "$(basename "$msi64"): x64/Corvane.dll" &&
    grep -qx "    $(basename "$msi64"): x64/Corvane.dll" "$t/verify-msi.out"
}
caught_in_sdk() {
  caught sdk "$tampered/sdk-release" SHA256SUMS BUILDINFO "$(basename "$sdkzip")" \
    "$(basename "$sdkzip"): Corvane-$version-sdk/bin/x64/Corvane.dll" &&
    grep -qx "toolchain: wixl is $(dpkg-query -W -f='${Version}' wixl) here, 0.100-1 in the release" "$t/verify-sdk.out" &&
    grep -q '^  look at the toolchain first' "$t/verify-sdk.out"
}
check "verify-release: a byte changed in the x64 DLL inside the x64 MSI's cabinet is caught and named" caught_in_msi
check "verify-release: a byte changed in the x64 DLL inside the SDK zip, and another wixl, are caught and named" caught_in_sdk

# The package code from the content, for an MSI of any size: one of 9 MB needs more of the
# compound file's allocation table than its header holds. Two wixl runs of one source get one
# code; one byte changed in the file it carries gives another.
large_msi() {  # NAME: an MSI of $t/large/large.bin, its package code set
  (cd "$t/large" && TZ=UTC FAKETIME_FMT='%Y-%m-%d %H:%M:%S' faketime -f '2027-01-01 00:00:00' wixl -o "$1.msi" large.wxs) &&
    bash packaging/msi-summary.sh "$t/large/$1.msi" "$(date -u -d '2027-01-01 00:00:00 UTC' +%s)"
}
package_code() { msiinfo suminfo "$t/large/$1.msi" | sed -n 's/^Revision number (UUID): //p'; }
large_package_code() {
  mkdir -p "$t/large"
  head -c 9000000 /dev/urandom >"$t/large/large.bin"
  cat >"$t/large/large.wxs" <<'WXS'
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="B7C2E0A4-3F1D-4E55-9A0B-6C1D2E3F4A51" Name="Large" Manufacturer="Ombrith" Version="1.0.0"
           UpgradeCode="B7C2E0A4-3F1D-4E55-9A0B-6C1D2E3F4A52" Language="1033">
    <Package InstallerVersion="200" Compressed="yes" Description="large"/>
    <Media Id="1" Cabinet="large.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="LARGEDIR" Name="Large">
          <Component Id="Large" Guid="B7C2E0A4-3F1D-4E55-9A0B-6C1D2E3F4A53">
            <File Id="large.bin" Name="large.bin" Source="large.bin" KeyPath="yes"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Large"/></Feature>
  </Product>
</Wix>
WXS
  large_msi one && large_msi two || return 1
  [ "$(stat -c %s "$t/large/one.msi")" -gt 7500000 ] || { echo "the MSI is too small to need the extra table"; return 1; }
  cmp "$t/large/one.msi" "$t/large/two.msi" || return 1
  flip_byte "$t/large/large.bin" 1000
  large_msi changed || return 1
  echo "package codes: $(package_code one), $(package_code changed)"
  [ "$(package_code one)" != "$(package_code changed)" ] && [ "$(package_code one)" != "{00000000-0000-0000-0000-000000000000}" ]
}
check "a 9 MB MSI: one package code for two wixl runs, another for other content" large_package_code

# Signing problems stop tools/package.sh before the build, in one line; the earlier packages stay.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$t/other-key.pem" -out "$t/other-cert.pem" -days 2 \
  -subj "/CN=Corvane package test, other" >>"$t/openssl.log" 2>&1
(cd "$packages" && sha256sum ./*) >"$t/packages.sha256"
refused_early() {  # EXPECTED_TEXT VARIABLE=VALUE: package.sh fails with one line naming the fault
  local expected=$1 status=0
  env -u CORVANE_SIGN_PASS -u CORVANE_SIGN_PASS_FILE CORVANE_SIGN_CERT="$t/cert.pem" CORVANE_SIGN_KEY="$t/key.pem" "$2" \
    setsid bash tools/package.sh --out "$packages" --work "$t/refused-work" </dev/null >"$t/refused.out" 2>&1 || status=$?
  cat "$t/refused.out"
  [ $status -ne 0 ] && [ "$(wc -l <"$t/refused.out")" -eq 1 ] && grep -q -- "$expected" "$t/refused.out" &&
    [ ! -e "$t/refused-work" ] && (cd "$packages" && sha256sum -c --quiet "$t/packages.sha256")
}
while IFS='|' read -r name expected setting; do
  check "refused before the build: $name" refused_early "$expected" "$setting"
done <<CASES
an encrypted key without a pass phrase|is encrypted|CORVANE_SIGN_KEY=$t/key.pem
a wrong pass phrase in CORVANE_SIGN_PASS|does not open|CORVANE_SIGN_PASS=wrong
a wrong pass phrase in the pass file|does not open|CORVANE_SIGN_PASS_FILE=$t/openssl.log
a pass file that is not there|names no file|CORVANE_SIGN_PASS_FILE=$t/missing.txt
a key of another certificate|does not belong|CORVANE_SIGN_KEY=$t/other-key.pem
CASES
upgrade_code() { sed -n 's/.*UpgradeCode="\([^"]*\)".*/{\1}/p' "$root/packaging/corvane-$1.wxs.in" | head -n 1; }

# widl's clock: the type library of a build run at 02:30 local time on the night Berlin's clocks
# go back (00:30 UTC, the first of the two 02:30s) is the build's own, byte for byte. The clock is
# set back by an offset, which the frozen clock inside type_library_time.sh replaces. The widl
# flags are those cmake/widl.cmake gives for x64.
type_library_in_repeated_hour() {
  TZ=Europe/Berlin faketime -f "$(($(date -u -d '2026-10-25 00:30:00 UTC' +%s) - $(date +%s)))s" \
    sh cmake/type_library_time.sh "$t/repeated-hour.tlb" "$CORVANE_SOURCE_DATE_EPOCH" /usr/lib/wine/widl --win64 \
    -I/usr/include/wine/wine/windows -h -H "$t/repeated-hour.h" -u -U "$t/repeated-hour_i.c" -t -T "$t/repeated-hour.tlb" \
    automation/corvane.idl && cmp "$t/repeated-hour.tlb" "$root/build/x64/generated/Corvane.tlb"
}
check "widl at 02:30 in Berlin as the clocks go back gives the build's type library" type_library_in_repeated_hour

# --- What the packages carry -----------------------------------------------------------------
mkdir -p "$t/msi64" "$t/msi86" "$t/unzipped"
msiextract -C "$t/msi64" "$msi64" >/dev/null
msiextract -C "$t/msi86" "$msi86" >/dev/null
unzip -q "$sdkzip" -d "$t/unzipped"
sdk=$t/unzipped/Corvane-$version-sdk
sdk_sums() {  # every file in bin/, and nothing else, and each as listed
  (cd "$sdk" && find bin -type f | LC_ALL=C sort | diff - <(sed 's/^[0-9a-f]*  //' SHA256SUMS | LC_ALL=C sort) &&
    grep -q " bin/x64/Corvane.dll$" SHA256SUMS && grep -q " bin/arm64/Corvane.dll$" SHA256SUMS && sha256sum -c SHA256SUMS)
}
check "the SDK's SHA256SUMS lists every file in its bin/ and verifies" sdk_sums
check "the SDK unzips into one folder, Corvane-$version-sdk" \
  test "$(ls -A "$t/unzipped")" = "Corvane-$version-sdk" -a -d "$sdk"
# The MSIs install LICENSE beside each DLL: the root's.
licenses() {
  [ "$(find "$t/msi64" -name LICENSE | wc -l)" -eq 2 ] && [ "$(find "$t/msi86" -name LICENSE | wc -l)" -eq 1 ] || return 1
  find "$t/msi64" "$t/msi86" -name LICENSE -exec cmp "$root/LICENSE" {} \;
}
check "the x64 package carries LICENSE beside both DLLs, the x86 package beside its DLL" licenses
# The DLL of one architecture (pei-x86-64 or pei-i386) among those a package holds.
dll_of() {  # DIR FORMAT
  local f
  find "$1" -name Corvane.dll | while read -r f; do
    x86_64-w64-mingw32-objdump -f "$f" | grep -q "file format $2\$" && echo "$f"
  done
}
[ "$(find "$t/msi64" -name Corvane.dll | wc -l)" -eq 2 ] && [ "$(find "$t/msi86" -name Corvane.dll | wc -l)" -eq 1 ] &&
  pass "the x64 package holds two DLLs, the x86 package one" || fail "the x64 package holds two DLLs, the x86 package one"
dll64=$(dll_of "$t/msi64" pei-x86-64) dll64_86=$(dll_of "$t/msi64" pei-i386) dll86=$(dll_of "$t/msi86" pei-i386)
# A release DLL: no symbols, no debug sections, a link to Corvane.debug, signed by our certificate.
release_dll() {  # ARCH DLL
  local objdump=$([ "$1" = x64 ] && echo x86_64 || echo i686)-w64-mingw32-objdump
  [ -f "$2" ] || { echo "missing: $2"; return 1; }
  "$objdump" -h "$2" >"$t/sections" && ! grep -q '\.debug_' "$t/sections" && grep -q '\.gnu_debuglink' "$t/sections" || { cat "$t/sections"; return 1; }
  "$objdump" -t "$2" | grep -q '^\[' && { echo "symbols left in $2"; return 1; }
  "$objdump" -s -j .gnu_debuglink "$2" | grep -q 'Corvane.debug' || { echo "no link to Corvane.debug"; return 1; }
  cmp "$2" "$sdk/bin/$1/Corvane.dll" || return 1
  osslsigncode verify -CAfile "$t/cert.pem" -in "$2"
}
check "x64 package: the x64 DLL is stripped, signed and the SDK's" release_dll x64 "$dll64"
check "x64 package: the x86 DLL is stripped, signed and the SDK's" release_dll x86 "$dll64_86"
check "x86 package: the x86 DLL is stripped, signed and the SDK's" release_dll x86 "$dll86"
for msi in "$msi64" "$msi86" "$msiarm"; do
  check "$(basename "$msi") is signed" osslsigncode verify -CAfile "$t/cert.pem" -in "$msi"
done
# The check can fail: an unsigned file does not verify.
check "an unsigned DLL does not verify" refused osslsigncode verify -CAfile "$t/cert.pem" -in "$root/build/x64/bin/Corvane.dll"
sdk_files() {
  local f
  for f in README.md LICENSE CHANGELOG.md include/corvane.h include/corvane_i.c include/corvane.idl \
           lib/cmake/Corvane/CorvaneConfig.cmake lib/cmake/Corvane/CorvaneConfigVersion.cmake \
           lib/cmake/Corvane/corvane_guids.cpp cmake/toolchain-i686-w64-mingw32.cmake \
           cmake/toolchain-x86_64-w64-mingw32.cmake cmake/toolchain-aarch64-w64-mingw32.cmake cmake/mingw-w64-toolchain.cmake \
           samples/stavrel.vbs samples/stavrel.js samples/cpp/CMakeLists.txt samples/cpp/main.cpp \
           docs/README.md docs/cpp.md docs/scripting.md docs/deployment.md \
           bin/x86/Corvane.debug bin/x64/Corvane.debug bin/x86/Corvane.tlb bin/x64/Corvane.tlb \
           bin/x86/Ombrith.Corvane.manifest bin/x64/Ombrith.Corvane.manifest \
           bin/x86/corvane-check.exe bin/x64/corvane-check.exe bin/arm64/Corvane.dll bin/arm64/Corvane.debug \
           bin/arm64/Corvane.tlb bin/arm64/Ombrith.Corvane.manifest bin/arm64/corvane-check.exe; do
    [ -s "$sdk/$f" ] || { echo "missing: $f"; return 1; }
  done
  cmp "$root/LICENSE" "$sdk/LICENSE" && cmp "$root/CHANGELOG.md" "$sdk/CHANGELOG.md" || return 1
  # The changelog has a section for this version.
  grep -qx "## $version" "$sdk/CHANGELOG.md" || { echo "no section ## $version in CHANGELOG.md"; return 1; }
}
check "the SDK holds README, LICENSE, CHANGELOG, headers, CMake package, toolchains, samples, docs, binaries, corvane-check" sdk_files

# --- The ARM64 package ----------------------------------------------------------------------
# Marked for the Arm64 platform after wixl, which knows no ARM64; Windows Installer takes such a
# package from schema 500 on.
arm64_summary() {
  msiinfo suminfo "$msiarm" | tee "$t/arm64-suminfo"
  grep -qx 'Template: Arm64;1033' "$t/arm64-suminfo" && grep -qx 'Version: 500 (1f4)' "$t/arm64-suminfo"
}
check "the ARM64 package's template names the Arm64 platform, its schema is 500" arm64_summary
# rows MSI TABLE COLUMN VALUE: the table's rows whose COLUMN (counted from 1) holds VALUE.
rows() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4 | awk -F'\t' -v c="$3" -v v="$4" '$c == v' | LC_ALL=C sort; }
# Its x86 half cannot run under Wine for ARM64 (tools/test-arm64.sh installs the package there):
# it is the x64 package's, row for row and byte for byte, and that one is installed below.
x86_half_is_the_x64_packages() {
  local table column component
  for component in Corvane32 MakerFolder32; do
    diff <(rows "$msi64" Component 1 $component) <(rows "$msiarm" Component 1 $component) || return 1
  done
  for table in File:2 Registry:6; do
    column=${table#*:} table=${table%:*}
    rows "$msi64" "$table" "$column" Corvane32 >"$t/x64-$table" && rows "$msiarm" "$table" "$column" Corvane32 >"$t/arm64-$table"
    [ -s "$t/x64-$table" ] && diff "$t/x64-$table" "$t/arm64-$table" || { echo "$table rows differ or are missing"; return 1; }
  done
  mkdir -p "$t/cab-x64" "$t/cab-arm64"
  for m in x64 arm64; do
    msiinfo extract "$([ $m = x64 ] && echo "$msi64" || echo "$msiarm")" corvane.cab >"$t/cab-$m.cab" &&
      gcab -x -C "$t/cab-$m" "$t/cab-$m.cab" >/dev/null || return 1
  done
  for f in Corvane.dll.x86 corvane_check.exe.x86 LICENSE.x86; do cmp "$t/cab-x64/$f" "$t/cab-arm64/$f" || return 1; done
}
check "ARM64 package: the x86 component, its files in the cabinet and its registry rows are the x64 package's" \
  x86_half_is_the_x64_packages
# The 64-bit half: the SDK's ARM64 DLL, stripped and signed, with the x64 DLL's registry rows (the
# ARM64 DLL registers the same, tools/test-arm64.sh shows), its own file in their values.
arm64_half() {
  local dll=$t/cab-arm64/Corvane.dll.arm64
  [ -f "$dll" ] && cmp "$dll" "$sdk/bin/arm64/Corvane.dll" || { echo "not the SDK's ARM64 DLL"; return 1; }
  llvm-readobj-19 --file-headers --sections "$dll" >"$t/arm64-headers" || return 1
  grep -q 'IMAGE_FILE_MACHINE_ARM64 (0xAA64)' "$t/arm64-headers" && grep -q 'Name: .gnu_debuglink' "$t/arm64-headers" &&
    ! grep -q 'Name: .debug_' "$t/arm64-headers" || { echo "not a stripped ARM64 DLL with its debug link"; return 1; }
  osslsigncode verify -CAfile "$t/cert.pem" -in "$dll" >/dev/null || { echo "not signed"; return 1; }
  diff <(rows "$msi64" Registry 6 Corvane64 | cut -f2- | sed 's/\[#Corvane\.dll\.x64\]/[#Corvane.dll.arm64]/' | LC_ALL=C sort) \
       <(rows "$msiarm" Registry 6 Corvane64 | cut -f2- | LC_ALL=C sort)
}
check "ARM64 package: the SDK's ARM64 DLL, stripped and signed, with the x64 DLL's registry rows" arm64_half

# --- The SDK's C++ sample, built with find_package against the unzipped SDK ------------------
# The configure line of the SDK's README, with the SDK's toolchain file and with a conventional
# one that searches packages only under its root (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY).
conventional_toolchain() {  # TRIPLE
  cat <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${1%%-*})
set(CMAKE_C_COMPILER $1-gcc)
set(CMAKE_CXX_COMPILER $1-g++)
set(CMAKE_RC_COMPILER $1-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$1)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
}
build_sample() {  # ARCH sdk|conventional
  local triple=$([ "$1" = x64 ] && echo x86_64 || echo i686)-w64-mingw32 toolchain
  toolchain=$sdk/cmake/toolchain-$triple.cmake
  if [ "$2" = conventional ]; then
    toolchain=$t/conventional-$triple.cmake
    conventional_toolchain "$triple" >"$toolchain"
  fi
  (cd "$sdk" && cmake -S samples/cpp -B "$t/consumer-$2-$1" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
                      -DCorvane_DIR="$sdk/lib/cmake/Corvane") && cmake --build "$t/consumer-$2-$1"
}
for arch in x86 x64; do
  for toolchain in sdk conventional; do
    check "SDK sample configures and builds for $arch with find_package, $toolchain toolchain file" \
      build_sample $arch $toolchain
  done
done
# ARM64: the SDK's toolchain file (clang over the sysroot the build used); the CMake package picks
# bin/arm64 by the processor, where the pointer size would say bin/x64. Under Wine for ARM64 the
# project's own C++ client runs (tools/test-arm64.sh).
arm64_sysroot=$(sed -n 's/^CORVANE_MINGW_SYSROOT:PATH=//p' "$root/build/arm64/CMakeCache.txt")
build_arm64_sample() {
  (cd "$sdk" && cmake -S samples/cpp -B "$t/consumer-sdk-arm64" -DCMAKE_TOOLCHAIN_FILE="$sdk/cmake/toolchain-aarch64-w64-mingw32.cmake" \
                      -DCORVANE_MINGW_SYSROOT="$arm64_sysroot" -DCorvane_DIR="$sdk/lib/cmake/Corvane") &&
    cmake --build "$t/consumer-sdk-arm64" &&
    llvm-readobj-19 --file-headers "$t/consumer-sdk-arm64/corvane_sdk_sample.exe" | grep -q 'IMAGE_FILE_MACHINE_ARM64 (0xAA64)'
}
check "SDK sample configures and builds for arm64 with find_package, the SDK's toolchain file" build_arm64_sample
bin_dir_for() {  # TOOLCHAIN_FILE EXPECTED: the folder the CMake package gives a project built with it
  mkdir -p "$t/bin-dir"
  printf 'cmake_minimum_required(VERSION 3.16)\nproject(bin_dir LANGUAGES CXX)\nfind_package(Corvane CONFIG REQUIRED)\nmessage(STATUS "Corvane_BIN_DIR=${Corvane_BIN_DIR}")\n' \
    >"$t/bin-dir/CMakeLists.txt"
  rm -rf "$t/bin-dir/build"
  cmake -S "$t/bin-dir" -B "$t/bin-dir/build" -DCMAKE_TOOLCHAIN_FILE="$1" -DCORVANE_MINGW_SYSROOT="$arm64_sysroot" \
    -DCorvane_DIR="$sdk/lib/cmake/Corvane" >"$t/bin-dir/out" 2>&1 || { cat "$t/bin-dir/out"; return 1; }
  grep "Corvane_BIN_DIR=" "$t/bin-dir/out"
  grep -qx -- "-- Corvane_BIN_DIR=$sdk/bin/$2" "$t/bin-dir/out"
}
for arch in arm64:aarch64 x64:x86_64 x86:i686; do
  check "the SDK's CMake package gives bin/${arch%%:*} for the ${arch#*:} toolchain file" \
    bin_dir_for "$sdk/cmake/toolchain-${arch#*:}-w64-mingw32.cmake" "${arch%%:*}"
done
# The package version file: a request of the same major version up to this one is accepted.
IFS=. read -r major minor _ <<<"$version"
version_request() {  # REQUEST found|refused
  mkdir -p "$t/request-$1"
  printf 'cmake_minimum_required(VERSION 3.16)\nproject(request LANGUAGES NONE)\nfind_package(Corvane %s CONFIG)\nmessage(STATUS "Corvane_FOUND=${Corvane_FOUND}")\n' \
    "$1" >"$t/request-$1/CMakeLists.txt"
  cmake -S "$t/request-$1" -B "$t/request-$1/build" -DCorvane_DIR="$sdk/lib/cmake/Corvane" >"$t/request-$1/out" 2>&1
  local found=refused
  grep -q 'Corvane_FOUND=1' "$t/request-$1/out" && found=found
  [ "$found" = "$2" ] || { cat "$t/request-$1/out"; return 1; }
}
while read -r request expected; do
  check "find_package(Corvane $request) is $expected by $version" version_request "$request" "$expected"
done <<REQUESTS
$major.0 found
$major.$minor found
$major.$((minor + 1)) refused
$((major + 1)).0 refused
$((major - 1)).9 refused
REQUESTS

# --- Wine prefixes of our own ----------------------------------------------------------------
# prefix NAME WINEARCH: boots a fresh prefix; later wine calls use it.
. "$root/tools/wine-prefix.sh"
prefix() { prefix_boot "$t/prefix-$1" "$2" "$t/wineboot-$1.log"; }
stop_prefix() { prefix_stop; }
trap 'stop_prefix' EXIT
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
# Wine's programs (run64/run32): a program that fails says so with its exit code and output,
# shown when its check fails.
wine_out=$t/wine.out wine_tell=1
# run_built ARCH PROGRAM ARGS: one of our own programs, with the loader of its bitness (the 32-bit
# loader would hand a 64-bit program on to start.exe). Output to a file.
run_built() {
  local arch=$1; shift
  if [ "$arch" = x64 ]; then run64 "$@"; else run32 "$@"; fi
}
last_line_is() { tr -d '\r' <"$t/wine.out" | tail -n 1 | grep -qx -- "$1" || { tr -d '\r' <"$t/wine.out"; return 1; }; }

# installed RUN UPGRADE_CODE VERSION...: exactly these versions of the package are installed.
installed() {
  local run=$1 code=$2; shift 2
  $run cscript //nologo "$(winpath "$root/tests/package/products.vbs")" "$code" || { cat "$t/wine.out"; return 1; }
  tr -d '\r' <"$t/wine.out" | awk '/^product / { print $3 }' | sort >"$t/versions"
  printf '%s\n' "$@" | sed '/^$/d' | sort | diff - "$t/versions" || return 1
  last_line_is "products $#"
}
roundtrip() {  # RUN ARCH
  $1 cscript //nologo "$(winpath "$root/tests/package/roundtrip.vbs")" "package test" && last_line_is "roundtrip ok $2"
}
sample() {  # ARCH EXPECTED_DLL_PATH: the SDK sample, built with either toolchain file, loads the installed DLL of its bitness
  local status toolchain
  for toolchain in sdk conventional; do
    status=0
    run_built "$1" "$t/consumer-$toolchain-$1/corvane_sdk_sample.exe" || status=$?
    [ $status -eq 0 ] && tr -d '\r' <"$t/wine.out" | grep -qxF "loaded: $2" && last_line_is "sdk sample ok $1" ||
      { echo "$toolchain toolchain: exit code $status"; tr -d '\r' <"$t/wine.out"; return 1; }
  done
}
# installed_version RUN: the documented script finds the version of the DLL registered for its
# bitness.
installed_version() {
  $1 cscript //nologo "$(winpath "$root/tests/package/version.vbs")" && last_line_is "$version"
}
# license_beside FOLDER...: the root's LICENSE is installed in each folder.
license_beside() {
  local folder
  for folder in "$@"; do cmp "$root/LICENSE" "$WINEPREFIX/drive_c/$folder/LICENSE" || return 1; done
}
# registered RUN ARCH FOLDER [SKIP]: every entry that the DLL's own registration wrote (the
# harvest) is installed in the registry view of RUN, with the installed DLL's path; SKIP names an
# entry ("key<TAB>value name", lower case) that the package deliberately takes from the other DLL.
registered() {
  local run=$1 arch=$2 folder=$3 skip=${4:-} key
  local entries=$root/packaging/reg-entries.awk
  rm -f "$t/installed.reg"
  # The class's keys are the harvest's top-level ones.
  for key in $(sed -n 's/^\[HKEY_CLASSES_ROOT\\\(.*\)\]$/\1/p' "$work/$arch.reg" |
               awk '{ for (i = 1; i < NR; i++) if (index($0, seen[i] "\\") == 1) next; seen[NR] = $0; print }'); do
    rm -f "$WINEPREFIX/drive_c/installed.reg"
    $run regedit /e 'C:\installed.reg' "HKEY_CLASSES_ROOT\\$key" || return 1
    [ -f "$WINEPREFIX/drive_c/installed.reg" ] || { echo "not installed: HKEY_CLASSES_ROOT\\$key"; return 1; }
    iconv -f UTF-16 -t UTF-8 "$WINEPREFIX/drive_c/installed.reg" | tr -d '\r' | sed '/^Windows Registry Editor/d' >>"$t/installed.reg"
  done
  awk -f "$entries" "$t/installed.reg" | tr '[:upper:]' '[:lower:]' | LC_ALL=C sort >"$t/installed.tsv"
  awk -f "$entries" "$work/$arch.reg" | tr '[:upper:]' '[:lower:]' |
    STAGE="c:\\stage\\$arch\\" FOLDER="$(echo "$folder" | tr '[:upper:]' '[:lower:]')\\" SKIP="$skip" \
    awk -F'\t' -v OFS='\t' '
      index($4, ENVIRON["STAGE"]) == 1 { $4 = ENVIRON["FOLDER"] substr($4, length(ENVIRON["STAGE"]) + 1) }
      ($1 "\t" $2) != ENVIRON["SKIP"]' | LC_ALL=C sort >"$t/expected.tsv"
  [ -s "$t/expected.tsv" ] || return 1
  LC_ALL=C comm -23 "$t/expected.tsv" "$t/installed.tsv" >"$t/missing.tsv"
  [ ! -s "$t/missing.tsv" ] || { echo "not installed:"; cat "$t/missing.tsv"; return 1; }
}
# Nothing of the class stays behind: no folder, no key of it in either view, no product entry.
nothing_left() {
  prefix_flush
  local left
  left=$(find "$WINEPREFIX/drive_c" -iname 'ombrith*' -o -iname 'corvane*')
  [ -z "$left" ] || { echo "left behind: $left"; return 1; }
  local ids="$CORVANE_CLSID|$CORVANE_LIBID|$CORVANE_IID"
  ! grep -i -E "ombrith|corvane|$ids" "$WINEPREFIX/system.reg" || return 1
  ! grep -i -E "Stavrel|$ids" "$WINEPREFIX/user.reg"
}
# healthy RUN FOLDER LINE...: the corvane-check installed in FOLDER exits 0, finds no problem and
# prints each LINE (what the hosts of each bitness find).
healthy() {
  local run=$1 folder=$2 status=0 line; shift 2
  $run "$folder\\corvane-check.exe" || status=$?
  tr -d '\r' <"$t/wine.out" >"$t/check.out"
  for line in "$@" "No problem found: hosts of every bitness create Ombrith.Stavrel and call it by name."; do
    grep -qxF -- "$line" "$t/check.out" || { echo "exit code $status; no line: $line"; cat "$t/check.out"; return 1; }
  done
  [ $status -eq 0 ] || { echo "exit code $status"; return 1; }
}
# regfree ARCH: the registration-free sample runs from a folder holding the SDK's DLL and
# assembly manifest of ARCH, with nothing registered.
regfree() {
  local dir=$WINEPREFIX/drive_c/regfree-$1
  mkdir -p "$dir"
  cp "$root/build/$1/bin/corvane_regfree_sample.exe" "$sdk/bin/$1/Corvane.dll" "$sdk/bin/$1/Ombrith.Corvane.manifest" "$dir/"
  run_built "$1" "$dir/corvane_regfree_sample.exe" &&
    tr -d '\r' <"$t/wine.out" | grep -q '^  stored:   Hello from C++' || { tr -d '\r' <"$t/wine.out"; return 1; }
  rm -rf "$dir"
}
# older VERSION PACKAGE: the same binaries packaged as an older version, for the upgrade checks.
older() {
  bash packaging/wxs.sh "$2" "$1" "$work" "$t/old-$2-$1.wxs" &&
    (cd "$work/stage" && wixl -a "$2" -o "$t/Corvane-$1-$2.msi" "$t/old-$2-$1.wxs")
}

# --- x64 package on 64-bit Windows -----------------------------------------------------------
code64=$(upgrade_code x64) code86=$(upgrade_code x86)
if ! prefix x64 win64; then fail "64-bit prefix" "$t/wineboot-x64.log"; finish; fi
for arch in x86 x64; do
  check "the SDK's $arch DLL and manifest work registration-free, nothing registered" regfree $arch
done
older_packages() { older 0.9.0.0 x64 && older 1.0.0.0 x64; }
check "older x64 packages 0.9.0.0 and 1.0.0.0 build" older_packages
check "install x64 0.9.0.0" run64 msiexec /i "$(winpath "$t/Corvane-0.9.0.0-x64.msi")" /qn
check "one product, 0.9.0.0" installed run64 "$code64" 0.9.0.0
check "upgrade to 1.0.0.0" run64 msiexec /i "$(winpath "$t/Corvane-1.0.0.0-x64.msi")" /qn
check "one product, 1.0.0.0" installed run64 "$code64" 1.0.0.0
# Windows Installer does not compare the fourth field: this step is an upgrade all the same.
check "upgrade to $version" run64 msiexec /i "$(winpath "$msi64")" /qn
check "one product, $version" installed run64 "$code64" "$version"
check "the x64 DLL's registration is installed in the 64-bit view" registered run64 x64 'C:\Program Files\Ombrith\Corvane'
# Both DLLs write the type library's help folder, a shared value: the package takes the x64 one.
libid=$(sed -n 's/^\[HKEY_CLASSES_ROOT\\TypeLib\\\({[^}]*}\)\]$/\1/p' "$work/x86.reg" | tr '[:upper:]' '[:lower:]')
check "the x86 DLL's registration is installed in the 32-bit view" registered run32 x86 'C:\Program Files (x86)\Ombrith\Corvane' \
  "$(printf 'typelib\\%s\\1.0\\helpdir\t' "$libid")"
check "64-bit cscript creates the class and round-trips a value" roundtrip run64 AMD64
check "32-bit cscript creates the class and round-trips a value" roundtrip run32 x86
dir64='C:\Program Files\Ombrith\Corvane' dir32='C:\Program Files (x86)\Ombrith\Corvane'
for run in run64 run32; do
  folder=$([ $run = run64 ] && echo "$dir64" || echo "$dir32")
  check "corvane-check installed for $([ $run = run64 ] && echo 64 || echo 32)-bit hosts: both bitnesses work" healthy $run "$folder" \
    "32-bit hosts: working ($([ $run = run32 ] && echo 'tried here' || echo 'from the registry')): $dir32\Corvane.dll, x86, version $version" \
    "64-bit hosts: working ($([ $run = run64 ] && echo 'tried here' || echo 'from the registry')): $dir64\Corvane.dll, x64, version $version"
done
check "SDK sample x64 runs against the installed x64 DLL" sample x64 'C:\Program Files\Ombrith\Corvane\Corvane.dll'
check "SDK sample x86 runs against the installed x86 DLL" sample x86 'C:\Program Files (x86)\Ombrith\Corvane\Corvane.dll'
check "64-bit script reads the installed version $version" installed_version run64
check "32-bit script reads the installed version $version" installed_version run32
check "LICENSE installed beside both DLLs" license_beside "Program Files/Ombrith/Corvane" "Program Files (x86)/Ombrith/Corvane"
check "an older version does not install over a newer one" refused run64 msiexec /i "$(winpath "$t/Corvane-0.9.0.0-x64.msi")" /qn
check "the x86 package refuses 64-bit Windows" refused run32 msiexec /i "$(winpath "$msi86")" /qn
only_current() { installed run64 "$code64" "$version" && installed run32 "$code86"; }
check "still one product, $version; no x86 product" only_current
check "remove the x64 package" run64 msiexec /x "$(winpath "$msi64")" /qn
check "no product left" installed run64 "$code64"
check "nothing of the class left (files, folders, both registry views)" nothing_left
stop_prefix

# --- x86 package on 32-bit Windows -----------------------------------------------------------
if ! prefix x86 win32; then fail "32-bit prefix" "$t/wineboot-x86.log"; finish; fi
check "install the x86 package" run32 msiexec /i "$(winpath "$msi86")" /qn
check "one product, $version" installed run32 "$code86" "$version"
check "the x86 DLL's registration is installed" registered run32 x86 'C:\Program Files\Ombrith\Corvane'
check "32-bit cscript creates the class and round-trips a value" roundtrip run32 x86
check "corvane-check installed: 32-bit hosts work, no 64-bit ones" healthy run32 'C:\Program Files\Ombrith\Corvane' \
  "32-bit hosts: working (tried here): C:\Program Files\Ombrith\Corvane\Corvane.dll, x86, version $version" \
  "64-bit hosts: none on 32-bit Windows"
check "SDK sample x86 runs against the installed DLL" sample x86 'C:\Program Files\Ombrith\Corvane\Corvane.dll'
check "the script reads the installed version $version" installed_version run32
check "LICENSE installed beside the DLL" license_beside "Program Files/Ombrith/Corvane"
check "remove the x86 package" run32 msiexec /x "$(winpath "$msi86")" /qn
check "no product left" installed run32 "$code86"
check "nothing of the class left (files, folders, registry)" nothing_left
stop_prefix

# The prefixes are large; a passing run leaves none.
[ $failed -eq 0 ] && rm -rf "$t"/prefix-*
finish
