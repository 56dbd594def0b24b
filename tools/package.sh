#!/usr/bin/env bash
# Builds the release packages of both architectures into build/packages/:
#   Corvane-<version>-x64.msi  for 64-bit Windows: both DLLs, registered in both registry views
#   Corvane-<version>-x86.msi  for 32-bit Windows: the x86 DLL
#   Corvane-<version>-sdk.zip  both DLLs with their debug files, type libraries and manifests,
#                              and corvane-check.exe of each architecture,
#                              the headers, a CMake package (find_package(Corvane)), samples, docs
# <version> is the project version in CMakeLists.txt. The DLLs are stripped, their debug
# information kept in Corvane.debug beside them. With CORVANE_SIGN_CERT and CORVANE_SIGN_KEY
# (PEM files of a code-signing certificate and its unencrypted key) the DLLs, before they go into
# the packages, and the MSIs are signed with Authenticode (osslsigncode).
# Work files stay in build/package-work/ (the harvested registrations, the WiX sources).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

version=$(sed -n 's/^project(Corvane VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package: no project version in CMakeLists.txt" >&2; exit 1; }

if [ -n "${CORVANE_SIGN_CERT:-}${CORVANE_SIGN_KEY:-}" ]; then
  for f in "${CORVANE_SIGN_CERT:-}" "${CORVANE_SIGN_KEY:-}"; do
    [ -f "$f" ] || { echo "package: CORVANE_SIGN_CERT and CORVANE_SIGN_KEY must both name files" >&2; exit 1; }
  done
  signing=1
else
  signing=0
fi
sign() {  # FILE: signs it in place
  [ $signing -eq 1 ] || return 0
  osslsigncode sign -certs "$CORVANE_SIGN_CERT" -key "$CORVANE_SIGN_KEY" -n "Corvane" -h sha256 \
    -in "$1" -out "$1.signed" >"$work/sign.log" 2>&1 || { cat "$work/sign.log" >&2; exit 1; }
  mv "$1.signed" "$1"
}

out=$root/build/packages
work=$root/build/package-work
rm -rf "$out" "$work"
mkdir -p "$out" "$work"

echo "package: building Release for x86 and x64 (output in build/package-work/build.log)"
if ! bash tools/build.sh >"$work/build.log" 2>&1; then
  tail -n 30 "$work/build.log" >&2
  exit 1
fi

# The release binaries: stripped DLLs that name their debug file, signed when asked.
for arch in x86 x64; do
  objcopy=$([ $arch = x64 ] && echo x86_64 || echo i686)-w64-mingw32-objcopy
  bin=build/$arch/bin stage=$work/stage/$arch
  mkdir -p "$stage"
  "$objcopy" --only-keep-debug "$bin/Corvane.dll" "$stage/Corvane.debug"
  (cd "$stage" && "$objcopy" --strip-all --add-gnu-debuglink=Corvane.debug "$root/$bin/Corvane.dll" Corvane.dll)
  sign "$stage/Corvane.dll"
  # corvane-check, which the packages install beside the DLL.
  "$objcopy" --strip-all "$bin/corvane-check.exe" "$stage/corvane-check.exe"
  sign "$stage/corvane-check.exe"
  cp "build/$arch/generated/Corvane.tlb" "$bin/Ombrith.Corvane.manifest" "$stage/"
done

# The MSIs' registry entries come from the DLLs' own registration, harvested in scratch prefixes.
echo "package: harvesting the registration of both DLLs"
for arch in x86 x64; do
  bash packaging/harvest.sh "$arch" "$work/stage/$arch/Corvane.dll" "$work/$arch.reg" "$work/harvest" &
done
harvest_failed=0
for job in $(jobs -p); do wait "$job" || harvest_failed=1; done
[ $harvest_failed -eq 0 ] || exit 1

for package in x64 x86; do
  msi="$out/Corvane-$version-$package.msi"
  bash packaging/wxs.sh "$package" "$version" "$work" "$work/corvane-$package.wxs"
  (cd "$work/stage" && wixl -a "$package" -o "$msi" "$work/corvane-$package.wxs" >"$work/wixl-$package.log" 2>&1) ||
    { cat "$work/wixl-$package.log" >&2; exit 1; }
  sign "$msi"
done

# The SDK: binaries, headers, the CMake package, samples and the documentation.
sdk=$work/sdk
for arch in x86 x64; do
  mkdir -p "$sdk/bin/$arch"
  cp "$work/stage/$arch"/* "$sdk/bin/$arch/"
done
mkdir -p "$sdk/include" "$sdk/lib/cmake/Corvane" "$sdk/samples" "$sdk/docs"
cp build/x64/generated/corvane.h build/x64/generated/corvane_i.c automation/corvane.idl "$sdk/include/"
cp packaging/sdk/CorvaneConfig.cmake packaging/sdk/corvane_guids.cpp "$sdk/lib/cmake/Corvane/"
cmake -DVERSION="$version" -DOUT="$sdk/lib/cmake/Corvane/CorvaneConfigVersion.cmake" -P packaging/sdk/version.cmake
cp samples/stavrel.vbs samples/stavrel.js "$sdk/samples/"
cp -r packaging/sdk/samples/cpp "$sdk/samples/"
cp docs/*.md "$sdk/docs/"
(cd "$sdk" && find . -type f | LC_ALL=C sort | zip -q -X -@ "$out/Corvane-$version-sdk.zip")

echo "package: build/packages/ (version $version$([ $signing -eq 1 ] && echo ', signed'))"
for f in "$out"/*; do
  printf '  %-32s %8d bytes\n' "$(basename "$f")" "$(stat -c %s "$f")"
done
