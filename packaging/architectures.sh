# The release's architectures, in one place; sourced by tools/package.sh and tools/verify-release.sh.
#   release_architectures  the binaries built in build/<arch>/, staged and shipped in the SDK's
#                          bin/<arch>/
#   msi_packages           the MSIs, one per packaging/corvane-<package>.wxs.in:
#                          Corvane-<version>-<package>.msi
#   harvested_architectures  the DLLs whose registration is harvested under Wine here; the ARM64
#                          DLL registers what the x64 DLL does, with its own path (tools/test-arm64.sh
#                          harvests it under Wine for ARM64 and compares), so the ARM64 package
#                          carries the x64 harvest, its path replaced
release_architectures=(x86 x64 arm64)
msi_packages=(x64 x86 arm64)
harvested_architectures=(x86 x64)
# objcopy_of ARCH: the objcopy that strips ARCH's binaries (Debian's binutils know no ARM64 PE).
objcopy_of() {
  case $1 in
    x86) echo i686-w64-mingw32-objcopy ;;
    x64) echo x86_64-w64-mingw32-objcopy ;;
    arm64) echo llvm-objcopy-19 ;;
    *) echo "no objcopy known for the architecture $1" >&2; return 1 ;;
  esac
}
# harvest_of ARCH: the harvested registration a package's DLL of ARCH carries.
harvest_of() {
  case $1 in
    x86|x64) echo "$1" ;;
    arm64) echo x64 ;;
    *) echo "no harvest known for the architecture $1" >&2; return 1 ;;
  esac
}
# wixl_architecture_of PACKAGE and msi_template_of PACKAGE: wixl 0.101 knows no ARM64, so the ARM64
# package is its x64 output with the summary's template set to the Arm64 platform afterwards.
wixl_architecture_of() { [ "$1" = arm64 ] && echo x64 || echo "$1"; }
msi_template_of() { [ "$1" = arm64 ] && echo "Arm64;1033" || true; }
