# The release's architectures, in one place; sourced by tools/package.sh and tools/verify-release.sh.
#   release_architectures  the binaries built in build/<arch>/, staged and shipped in the SDK's
#                          bin/<arch>/
#   msi_packages           the MSIs, one per packaging/corvane-<package>.wxs.in:
#                          Corvane-<version>-<package>.msi
release_architectures=(x86 x64)
msi_packages=(x64 x86)
# objcopy_of ARCH: the objcopy that strips ARCH's binaries.
objcopy_of() {
  case $1 in
    x86) echo i686-w64-mingw32-objcopy ;;
    x64) echo x86_64-w64-mingw32-objcopy ;;
    *) echo "no objcopy known for the architecture $1" >&2; return 1 ;;
  esac
}
