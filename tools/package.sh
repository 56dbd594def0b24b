#!/usr/bin/env bash
# Builds the release packages of the three architectures (x86, x64, ARM64):
#   Corvane-<version>-x64.msi  for 64-bit Windows: both DLLs, registered in both registry views
#   Corvane-<version>-x86.msi  for 32-bit Windows: the x86 DLL
#   Corvane-<version>-arm64.msi  for Windows on Arm: the ARM64 DLL in the 64-bit registry view
#                              and the x86 DLL in the 32-bit one
#   Corvane-<version>-sdk.zip  one folder, Corvane-<version>-sdk/: the three DLLs with their debug
#                              files, type libraries and manifests, corvane-check.exe of each
#                              architecture, the headers, a CMake package
#                              (find_package(Corvane)), the toolchain files, samples, docs
#   BUILDINFO                  the build record: version, commit, SOURCE_DATE_EPOCH, the
#                              architectures and the exact Debian package versions of the
#                              toolchain (packaging/toolchain-packages), and the Debian source
#                              packages the ARM64 sysroot is built from (tools/mingw-sysroot.sh)
#   tools/package.sh [--out DIR] [--work DIR] [--stage-only | --from-stage] [--msi-signatures DIR]
# The packages go to DIR (build/packages/ by default), the work files (the staged binaries, the
# harvested registrations, the WiX sources) to the work folder (build/package-work/). The earlier
# packages in DIR stay until the new set is complete. <version> is the project version in
# CMakeLists.txt, as the build writes it to build/<arch>/corvane-build.sh. The architectures come
# from packaging/architectures.sh.
# The DLLs are stripped, their debug information kept in Corvane.debug beside them.
# SHA256SUMS in DIR lists the four packages and BUILDINFO; the SDK's own SHA256SUMS lists every
# file in its bin/ (the MSIs install the DLLs and corvane-check.exe among them).
#
# Two steps, for binaries signed elsewhere:
#   --stage-only   builds and stages the release binaries in WORK/stage/<arch>/ with WORK/BUILDINFO,
#                  and stops; it names the files to sign
#   --from-stage   packs the MSIs and the SDK from WORK/stage as it is (no build; the tree's build
#                  gives the headers), so binaries signed in place there are packed signed
# Without either, both run one after the other.
#
# Reproducible: two builds of one commit give the same bytes, in any folder and at any time. Every
# time a package records is SOURCE_DATE_EPOCH when it is set, otherwise the time of the last
# commit (cmake/source_date_epoch.cmake); tools/rebuild-check.sh builds twice and compares, and
# tools/verify-release.sh rebuilds a published release and compares it file for file.
#
# Signing: with CORVANE_SIGN_CERT and CORVANE_SIGN_KEY (PEM files of a code-signing certificate
# and its private key) what this run makes is signed with Authenticode (osslsigncode): the DLLs
# and corvane-check.exe, before they go into the packages, unless --from-stage; the MSIs, unless
# --stage-only. The build's time is the signing time and no time-stamp server is asked, so that a
# signed set rebuilds byte for byte as well. The pass phrase of an encrypted key comes from the
# environment variable CORVANE_SIGN_PASS or from the file named by CORVANE_SIGN_PASS_FILE;
# nothing is ever asked for. With --msi-signatures DIR, an MSI whose signature is in
# DIR/<msi name>.sig (as osslsigncode extract-signature writes it) gets that signature attached
# instead: that is how tools/verify-release.sh packs as the release did.
# The commit in BUILDINFO is HEAD's, with "-modified" when the tree has changes git would commit;
# in a tree without git, CORVANE_COMMIT names it ("unknown" otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/build/packages work=$root/build/package-work msi_signatures=""
stage_step=1 pack_step=1
usage="tools/package.sh [--out DIR] [--work DIR] [--stage-only | --from-stage] [--msi-signatures DIR]"
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$(realpath -m "$2"); shift 2 ;;
    --work) work=$(realpath -m "$2"); shift 2 ;;
    --stage-only) pack_step=0; shift ;;
    --from-stage) stage_step=0; shift ;;
    --msi-signatures) msi_signatures=$(realpath -m "$2"); shift 2 ;;
    *) echo "package: unknown argument $1 ($usage)" >&2; exit 2 ;;
  esac
done
die() { echo "package: $*" >&2; exit 1; }
[ $stage_step -eq 1 ] || [ $pack_step -eq 1 ] || die "--stage-only and --from-stage exclude each other"
[ -z "$msi_signatures" ] || [ -d "$msi_signatures" ] || die "--msi-signatures names no folder: $msi_signatures"
. packaging/architectures.sh
. packaging/toolchain.sh

# Signing is checked before anything is built: a missing file, a pass phrase that is needed and
# not given, a wrong one, or a key of another certificate each stop here with one line.
signing=0 pass_phrase="" have_pass=0
if [ -n "${CORVANE_SIGN_CERT:-}${CORVANE_SIGN_KEY:-}" ]; then
  for f in "${CORVANE_SIGN_CERT:-}" "${CORVANE_SIGN_KEY:-}"; do
    [ -f "$f" ] || die "CORVANE_SIGN_CERT and CORVANE_SIGN_KEY must both name files"
  done
  key=$CORVANE_SIGN_KEY
  if [ -n "${CORVANE_SIGN_PASS_FILE:-}" ]; then
    [ -f "$CORVANE_SIGN_PASS_FILE" ] || die "CORVANE_SIGN_PASS_FILE names no file: $CORVANE_SIGN_PASS_FILE"
    IFS= read -r pass_phrase <"$CORVANE_SIGN_PASS_FILE" || true  # its first line
    have_pass=1
  elif [ -n "${CORVANE_SIGN_PASS+set}" ]; then
    pass_phrase=$CORVANE_SIGN_PASS have_pass=1
  fi
  # openssl reads the pass phrase from its input, so it never asks on the terminal.
  key_public=$(printf '%s\n' "$pass_phrase" | openssl pkey -in "$key" -passin stdin -pubout 2>/dev/null) || {
    grep -q ENCRYPTED "$key" || die "cannot read the private key $key"
    [ $have_pass -eq 1 ] || die "the key $key is encrypted: give its pass phrase in CORVANE_SIGN_PASS or in the file named by CORVANE_SIGN_PASS_FILE"
    die "the pass phrase does not open the key $key"
  }
  cert_public=$(openssl x509 -in "$CORVANE_SIGN_CERT" -noout -pubkey </dev/null 2>/dev/null) ||
    die "cannot read the certificate $CORVANE_SIGN_CERT"
  [ "$key_public" = "$cert_public" ] || die "the key $key does not belong to the certificate $CORVANE_SIGN_CERT"
  signing=1
fi
sign() {  # FILE: signs it in place
  [ $signing -eq 1 ] || return 0
  local pass=()
  [ $have_pass -eq 0 ] || pass=(-readpass /dev/stdin)
  printf '%s' "$pass_phrase" |
    osslsigncode sign -certs "$CORVANE_SIGN_CERT" -key "$key" "${pass[@]}" -n "Corvane" -h sha256 \
      -time "$epoch" -in "$1" -out "$1.signed" >"$work/sign.log" 2>&1 || { cat "$work/sign.log" >&2; die "signing $(basename "$1") failed"; }
  mv "$1.signed" "$1"
}

# attach_msi_signature MSI: attaches DIR/<name>.sig when --msi-signatures gives one; false otherwise.
attach_msi_signature() {
  local signature=$msi_signatures/$(basename "$1").sig
  [ -n "$msi_signatures" ] && [ -f "$signature" ] || return 1
  # A signature of other bytes does not attach: the MSI stays unsigned, and a comparison with
  # the release shows it.
  if attach_signature "$signature" "$1" "$1.signed"; then
    mv "$1.signed" "$1"
  else
    echo "package: the signature $signature does not attach to $(basename "$1"), left unsigned:" >&2
    sed 's/^/  /' "$1.signed.log" >&2
    rm -f "$1.signed" "$1.signed.log"
  fi
}
# Every file that goes into a package carries the build's time.
stamp() { find "$@" -exec touch -h -d "@$epoch" {} +; }
# The PE files that are signed, in each stage/<arch>/.
signed_binaries=(Corvane.dll corvane-check.exe)
# The build targets of what the packages carry: the DLL (the type library and the header are built
# on the way), corvane-check and the assembly manifest. The tests are not built for a release:
# they do not change these files' bytes, and tools/test.sh builds them.
release_targets=(Corvane corvane-check corvane_manifest)

# The commit of this tree, for BUILDINFO.
commit_of_tree() {
  if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
    local changes
    changes=$(git status --porcelain 2>/dev/null)
    echo "$(git rev-parse HEAD)$([ -z "$changes" ] || echo -modified)"
  else
    echo "${CORVANE_COMMIT:-unknown}"
  fi
}
buildinfo() {  # the build record of this tree's build
  local p
  echo "# What built this Corvane release (tools/package.sh); tools/verify-release.sh rebuilds it."
  echo "version $version"
  echo "commit $(commit_of_tree)"
  echo "source-date-epoch $epoch"
  echo "architectures ${release_architectures[*]}"
  toolchain_packages | while read -r p; do echo "package $p $(package_version "$p")"; done
  # The ARM64 binaries link a sysroot built from Debian's source packages, named after their
  # versions (tools/mingw-sysroot.sh): mingw-w64_<version>+llvm_<version, ":" as "_">+cfguard.
  local sysroot
  sysroot=$(sed -n 's/^CORVANE_MINGW_SYSROOT:PATH=//p' build/arm64/CMakeCache.txt 2>/dev/null)
  [ -n "$sysroot" ] || return 0
  basename "$(dirname "$sysroot")" |
    sed -n 's/^mingw-w64_\(.*\)+llvm_\([0-9]*\)_\(.*\)+cfguard$/source-package mingw-w64 \1\nsource-package llvm-toolchain-19 \2:\3/p'
}

if [ $stage_step -eq 1 ]; then
  rm -rf "$work"
  mkdir -p "$work"

  # The build's progress, one line per finished target, as tools/build.sh shows it; the whole
  # output in the log. The build writes to the log, never to a pipe (the test prefix it boots
  # starts a wineserver that would hold a pipe open); tail follows the log until the build ends.
  echo "package: building Release for ${release_architectures[*]} (output in $work/build.log)"
  : >"$work/build.log"
  CORVANE_BUILD_ARCHS="${release_architectures[*]}" bash tools/build.sh "${release_targets[@]}" >>"$work/build.log" 2>&1 &
  build=$!
  tail -n +1 -f --pid=$build "$work/build.log" | grep --line-buffered -E '^  [a-z0-9]+ |^build: ' || true
  if ! wait $build; then
    tail -n 30 "$work/build.log" >&2
    die "the build failed"
  fi
  . build/x64/corvane-build.sh
  version=$CORVANE_VERSION epoch=$CORVANE_SOURCE_DATE_EPOCH
  # objcopy, like the linker, writes the PE time stamp anew: from SOURCE_DATE_EPOCH when it is set.
  export SOURCE_DATE_EPOCH=$epoch

  # The release binaries: stripped DLLs that name their debug file, signed when asked.
  for arch in "${release_architectures[@]}"; do
    objcopy=$(objcopy_of "$arch")
    bin=build/$arch/bin stage=$work/stage/$arch
    mkdir -p "$stage"
    "$objcopy" --only-keep-debug "$bin/Corvane.dll" "$stage/Corvane.debug"
    (cd "$stage" && "$objcopy" --strip-all --add-gnu-debuglink=Corvane.debug "$root/$bin/Corvane.dll" Corvane.dll)
    # corvane-check, which the packages install beside the DLL.
    "$objcopy" --strip-all "$bin/corvane-check.exe" "$stage/corvane-check.exe"
    for f in "${signed_binaries[@]}"; do sign "$stage/$f"; done
    cp "build/$arch/generated/Corvane.tlb" "$bin/Ombrith.Corvane.manifest" "$stage/"
  done
  # Files the MSIs install beside the DLLs.
  cp LICENSE "$work/stage/"
  buildinfo >"$work/BUILDINFO"
  if [ $pack_step -eq 0 ]; then
    echo "package: staged in $work/stage; sign these, in place, then run tools/package.sh --from-stage --work $work:"
    for arch in "${release_architectures[@]}"; do
      for f in "${signed_binaries[@]}"; do echo "  $work/stage/$arch/$f"; done
    done
    exit 0
  fi
else
  [ -f "$work/BUILDINFO" ] || die "nothing staged in $work: run tools/package.sh --stage-only --work $work first"
  for arch in "${release_architectures[@]}"; do
    for f in "${signed_binaries[@]}" Corvane.debug Corvane.tlb Ombrith.Corvane.manifest; do
      [ -f "$work/stage/$arch/$f" ] || die "$work/stage/$arch/$f is missing: stage again with --stage-only"
    done
  done
  version=$(sed -n 's/^version //p' "$work/BUILDINFO") epoch=$(sed -n 's/^source-date-epoch //p' "$work/BUILDINFO")
  # What an earlier pack left; the staged binaries and the record stay.
  find "$work" -mindepth 1 -maxdepth 1 ! -name stage ! -name BUILDINFO -exec rm -rf {} +
fi

# --- Packing, from the staged binaries ---------------------------------------------------------
# The new set is made in the work folder and replaces the earlier one only when complete.
new=$work/packages
mkdir -p "$new"
stamp "$work/stage"

# The MSIs' registry entries come from the DLLs' own registration, harvested in scratch prefixes.
echo "package: harvesting the registration of the DLLs"
for arch in "${harvested_architectures[@]}"; do
  bash packaging/harvest.sh "$arch" "$work/stage/$arch/Corvane.dll" "$work/$arch.reg" "$work/harvest" &
done
harvest_failed=0
for job in $(jobs -p); do wait "$job" || harvest_failed=1; done
[ $harvest_failed -eq 0 ] || die "harvesting the registration failed"

# wixl records the clock in the summary information and takes no time from outside: it runs with
# the clock stopped at the build's time (a time with no "@" in front is frozen; its format is
# given, so that a FAKETIME_FMT from outside cannot change how it is read).
frozen_time=$(TZ=UTC date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
for package in "${msi_packages[@]}"; do
  msi="$new/Corvane-$version-$package.msi"
  bash packaging/wxs.sh "$package" "$version" "$work" "$work/corvane-$package.wxs"
  (cd "$work/stage" && TZ=UTC FAKETIME_FMT='%Y-%m-%d %H:%M:%S' faketime -f "$frozen_time" \
     wixl -a "$(wixl_architecture_of "$package")" -o "$msi" "$work/corvane-$package.wxs" >"$work/wixl-$package.log" 2>&1) ||
    { cat "$work/wixl-$package.log" >&2; die "wixl failed for the $package package"; }
  # wixl's output for another platform: msibuild -s writes the subject, author, template and
  # package code together (the code is set from the content next).
  template=$(msi_template_of "$package")
  if [ -n "$template" ]; then
    summary=$(TZ=UTC LC_ALL=C msiinfo suminfo "$msi")
    msibuild "$msi" -s "$(sed -n 's/^Subject: //p' <<<"$summary")" "$(sed -n 's/^Author: //p' <<<"$summary")" \
      "$template" "{00000000-0000-0000-0000-000000000000}" || die "setting the template of the $package package failed"
  fi
  # The package code from the content.
  bash packaging/msi-summary.sh "$msi" "$epoch" || die "setting the summary information of the $package package failed"
  attach_msi_signature "$msi" || sign "$msi"
done
# The SDK, in one top folder: "SOURCE FOLDER" per line, FOLDER inside the SDK. Every staged
# binary of an architecture (stage/<arch>/) goes to bin/<arch>/.
sdk_name=Corvane-$version-sdk
sdk=$work/sdk/$sdk_name
sdk_contents() {
  local arch f
  for arch in "${release_architectures[@]}"; do
    for f in "$work/stage/$arch"/*; do echo "$f bin/$arch"; done
  done
  cat <<EOF
$work/sdk-README.md .
LICENSE .
CHANGELOG.md .
build/x64/generated/corvane.h include
build/x64/generated/corvane_i.c include
automation/corvane.idl include
packaging/sdk/CorvaneConfig.cmake lib/cmake/Corvane
packaging/sdk/corvane_guids.cpp lib/cmake/Corvane
$work/CorvaneConfigVersion.cmake lib/cmake/Corvane
cmake/mingw-w64-toolchain.cmake cmake
cmake/toolchain-i686-w64-mingw32.cmake cmake
cmake/toolchain-x86_64-w64-mingw32.cmake cmake
cmake/toolchain-aarch64-w64-mingw32.cmake cmake
samples/stavrel.vbs samples
samples/stavrel.js samples
packaging/sdk/samples/cpp/CMakeLists.txt samples/cpp
packaging/sdk/samples/cpp/main.cpp samples/cpp
EOF
  for f in docs/*.md; do echo "$f docs"; done
}
sed "s/@VERSION@/$version/g" packaging/sdk/README.md.in >"$work/sdk-README.md"
cmake -DVERSION="$version" -DOUT="$work/CorvaneConfigVersion.cmake" -P packaging/sdk/version.cmake
while read -r source folder; do
  mkdir -p "$sdk/$folder"
  cp "$source" "$sdk/$folder/"
done < <(sdk_contents)
mv "$sdk/sdk-README.md" "$sdk/README.md"
(cd "$sdk" && find bin -type f | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
# The members in one order, with one time (zip stores local time: UTC here) and the same modes.
chmod -R u=rwX,go=rX "$sdk"
stamp "$sdk"
(cd "$work/sdk" && find "$sdk_name" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$new/$sdk_name.zip")
cp "$work/BUILDINFO" "$new/"
(cd "$new" && sha256sum -- *.msi *.zip BUILDINFO >SHA256SUMS)

# The set is complete: it replaces the earlier one.
rm -rf "$out.old"
[ ! -e "$out" ] || mv "$out" "$out.old"
mkdir -p "$(dirname "$out")"
mv "$new" "$out"
rm -rf "$out.old"

echo "package: $out/ (version $version$([ $signing -eq 1 ] && echo ', signed'))"
for f in "$out"/*; do
  printf '  %-32s %8d bytes\n' "$(basename "$f")" "$(stat -c %s "$f")"
done
