#!/usr/bin/env bash
# Installs the cross toolchain (clang, lld and the LLVM tools 19, which build the project, over
# mingw-w64's headers, C run time and libstdc++; the GNU cross compilers, which the SDK's toolchain
# files name), Wine (32- and 64-bit), widl, the GoogleTest sources and the packaging tools (wixl
# and msitools for the MSIs, osslsigncode for signing, zip/unzip for the SDK, git for the
# rebuild and the release's verification, which clone the commit) when something is missing;
# does nothing when everything is already there.
set -euo pipefail

packages=(cmake make mingw-w64 g++-mingw-w64-i686 g++-mingw-w64-x86-64 clang-19 lld-19 llvm-19
          wine wine64 wine32:i386 wine64-tools googletest
          wixl msitools gcab osslsigncode openssl zip unzip faketime git)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
echo "setup: installing ${missing[*]}"
$sudo apt-get -o DPkg::Lock::Timeout=600 update -q
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
