#!/usr/bin/env bash
# Builds the clang sysroot for a mingw-w64 target that Debian ships no cross packages for
# (aarch64-w64-mingw32), from Debian's source packages only: the mingw-w64 headers and CRT, and
# from llvm-toolchain-19 the compiler-rt builtins and static libc++, libc++abi and libunwind,
# all compiled with Debian's clang-19, lld-19 and llvm-19, and all of it for Control Flow Guard
# (-mguard=cf; the CRT's --enable-cfguard adds the image's load configuration to libmingwex).
# The same recipe builds i686 and x86_64 sysroots when they are named on the command line.
#
#   tools/mingw-sysroot.sh [aarch64|i686|x86_64]...    (default: aarch64)
#
# Once per machine: the result is kept outside the clone in CORVANE_TOOLCHAIN_CACHE (default
# /var/tmp/corvane-toolchain), in a folder named after the source versions, and the script
# prints the finished sysroot's path for each target. A sysroot is built in a scratch folder
# and renamed into place only when complete, so a run that was cut off is never taken for a
# finished one. Installs what it needs with apt-get (root, or sudo) on a fresh Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

mingw_version=12.0.0-5   # Debian 13's mingw-w64, the first with a working ARM64 CRT build
llvm=19
cache=${CORVANE_TOOLCHAIN_CACHE:-/var/tmp/corvane-toolchain}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(aarch64)
for t in "${targets[@]}"; do
  case $t in aarch64|i686|x86_64) ;; *) echo "mingw-sysroot: unknown target $t" >&2; exit 2 ;; esac
done

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
apt_get() { $sudo apt-get -o DPkg::Lock::Timeout=600 -q "$@"; }

# The host's tools: Debian's clang/lld/llvm 19 and what the two source builds run.
tools=(clang-$llvm lld-$llvm llvm-$llvm cmake make python3 dpkg-dev xz-utils)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt_get update >/dev/null
  apt_get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi
llvm_version=$(dpkg-query -W -f='${source:Version}' "clang-$llvm")
llvm_bin=/usr/lib/llvm-$llvm/bin
key="mingw-w64_${mingw_version}+llvm_${llvm_version//:/_}+cfguard"
mkdir -p "$cache/$key" "$cache/src"

all_built() {
  local t
  for t in "${targets[@]}"; do [ -f "$cache/$key/$t-w64-mingw32/.complete" ] || return 1; done
}
if all_built; then
  for t in "${targets[@]}"; do echo "$cache/$key/$t-w64-mingw32"; done
  exit 0
fi

# The sources, each unpacked once, with Debian's patches applied. The deb-src lines live in an
# apt sources file of their own: mingw-w64 comes from Debian 13, llvm-toolchain-19 from the
# suite the installed clang-19 came from, so the run time matches the compiler. They name the
# archive this system's own apt sources name for its release's main component.
src_list=/etc/apt/sources.list.d/corvane-toolchain-src.sources
if [ ! -f "$src_list" ]; then
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  archive=$(apt-get indextargets --format '$(TARGET_OF) $(RELEASE) $(COMPONENT) $(REPO_URI)' |
    awk -v suite="$codename" '$1 == "deb" && $2 == suite && $3 == "main" { print $4; exit }')
  [ -n "$archive" ] || { echo "mingw-sysroot: no apt source names $codename main" >&2; exit 1; }
  $sudo tee "$src_list" >/dev/null <<EOF
# Source packages for Corvane's tools/mingw-sysroot.sh.
Types: deb-src
URIs: $archive
Suites: bookworm trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
fi
# unpack PACKAGE VERSION DIR: the source package, unpacked and patched once as DIR.
unpack() {
  local package=$1 version=$2 dir=$3 work
  [ -f "$dir/.unpacked" ] && return 0
  work=$(mktemp -d "$cache/src/.unpack.XXXXXX")
  if ! (cd "$work" && apt-get -q source --download-only "$package=$version" >fetch.log 2>&1); then
    apt_get update >/dev/null
    (cd "$work" && apt-get -q source --download-only "$package=$version" >fetch.log 2>&1) ||
      { tail -n 5 "$work/fetch.log" >&2; rm -rf "$work"; return 1; }
  fi
  (cd "$work" && dpkg-source --no-check -x ./*.dsc tree >unpack.log 2>&1) ||
    { tail -n 5 "$work/unpack.log" >&2; rm -rf "$work"; return 1; }
  rm -rf "$dir"
  touch "$work/tree/.unpacked"
  mv "$work/tree" "$dir"
  rm -rf "$work"
}
mingw_src=$cache/src/mingw-w64-$mingw_version
llvm_src=$cache/src/llvm-toolchain-$llvm-${llvm_version//:/_}
unpack mingw-w64 "$mingw_version" "$mingw_src"
unpack "llvm-toolchain-$llvm" "$llvm_version" "$llvm_src"

jobs=$(nproc)
# build_sysroot CPU: one target's sysroot, in a scratch folder renamed into place at the end.
build_sysroot() {
  local cpu=$1 triple=$1-w64-mingw32 final scratch sysroot resource cflags crt_flags log
  final=$cache/$key/$triple
  [ -f "$final/.complete" ] && return 0
  scratch=$(mktemp -d "$cache/$key/.build-$triple.XXXXXX")
  sysroot=$scratch/$triple
  resource=$sysroot/lib/clang-resource
  log=$scratch/build.log
  mkdir -p "$sysroot" "$resource/lib/windows"
  # clang's own headers, with the builtins of this target beside them (below).
  ln -s "$("$llvm_bin/clang" -print-resource-dir)/include" "$resource/include"

  cflags="--target=$triple --sysroot=$sysroot -resource-dir=$resource -mguard=cf"
  case $cpu in
    aarch64) crt_flags=(--disable-lib32 --disable-lib64 --disable-libarm32 --enable-libarm64) ;;
    i686) crt_flags=(--enable-lib32 --disable-lib64 --disable-libarm32 --disable-libarm64) ;;
    x86_64) crt_flags=(--disable-lib32 --enable-lib64 --disable-libarm32 --disable-libarm64) ;;
  esac
  crt_flags+=(--enable-cfguard)
  # The CRT's configure adds -mguard=cf itself.
  local cc="$llvm_bin/clang ${cflags% -mguard=cf}" cxx="$llvm_bin/clang++ ${cflags% -mguard=cf}"
  local llvm_tools=(AR="$llvm_bin/llvm-ar" RANLIB="$llvm_bin/llvm-ranlib"
                    DLLTOOL="$llvm_bin/llvm-dlltool" STRIP="$llvm_bin/llvm-strip")
  echo "mingw-sysroot: building $triple in $scratch" >&2
  (
    set -e
    # The headers, then the CRT and the import libraries (msvcrt by default, as the x86 and
    # x64 builds' Debian mingw-w64 has it).
    mkdir -p "$scratch/headers" "$scratch/crt"
    cd "$scratch/headers"
    "$mingw_src/mingw-w64-headers/configure" --host="$triple" --prefix="$sysroot" \
      --with-default-msvcrt=msvcrt >configure.log
    make install >install.log
    cd "$scratch/crt"
    "$mingw_src/mingw-w64-crt/configure" --host="$triple" --prefix="$sysroot" \
      --with-default-msvcrt=msvcrt "${crt_flags[@]}" CC="$cc" CXX="$cxx" "${llvm_tools[@]}" \
      >configure.log
    make -j"$jobs" >make.log 2>&1
    make install >install.log
    # The CRT's libmingwex has the stack protector's functions; clang's driver still links
    # libssp and libssp_nonshared for -fstack-protector, as gcc's does, so both are empty here.
    "$llvm_bin/llvm-ar" rcs "$sysroot/lib/libssp.a"
    "$llvm_bin/llvm-ar" rcs "$sysroot/lib/libssp_nonshared.a"
    # compiler-rt's builtins, into this sysroot's own clang resource folder.
    local common=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Windows
                  -DCMAKE_C_COMPILER="$llvm_bin/clang" -DCMAKE_CXX_COMPILER="$llvm_bin/clang++"
                  -DCMAKE_C_COMPILER_TARGET="$triple" -DCMAKE_CXX_COMPILER_TARGET="$triple"
                  -DCMAKE_ASM_COMPILER_TARGET="$triple"
                  -DCMAKE_SYSROOT="$sysroot" -DCMAKE_AR="$llvm_bin/llvm-ar"
                  -DCMAKE_RANLIB="$llvm_bin/llvm-ranlib" -DCMAKE_C_COMPILER_WORKS=ON
                  -DCMAKE_CXX_COMPILER_WORKS=ON
                  "-DCMAKE_C_FLAGS_INIT=${cflags#--target=$triple --sysroot=$sysroot }"
                  "-DCMAKE_CXX_FLAGS_INIT=${cflags#--target=$triple --sysroot=$sysroot }"
                  -DCMAKE_FIND_ROOT_PATH="$sysroot" -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
                  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
                  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER)
    cmake -S "$llvm_src/compiler-rt/lib/builtins" -B "$scratch/builtins" "${common[@]}" \
      -DCMAKE_INSTALL_PREFIX="$resource" -DCOMPILER_RT_DEFAULT_TARGET_ONLY=ON \
      -DCOMPILER_RT_BUILD_BUILTINS=ON -DCOMPILER_RT_EXCLUDE_ATOMIC_BUILTIN=OFF \
      -DLLVM_ENABLE_PER_TARGET_RUNTIME_DIR=OFF -DLLVM_CMAKE_DIR="$llvm_src/llvm/cmake/modules" \
      >"$scratch/builtins.log" 2>&1
    cmake --build "$scratch/builtins" -j"$jobs" >>"$scratch/builtins.log" 2>&1
    cmake --install "$scratch/builtins" >>"$scratch/builtins.log" 2>&1
    # The static C++ run time: libc++ on libc++abi on libunwind, on the builtins above.
    cmake -S "$llvm_src/runtimes" -B "$scratch/runtimes" "${common[@]}" \
      -DCMAKE_INSTALL_PREFIX="$sysroot" \
      "-DCMAKE_C_FLAGS_INIT=${cflags#--target=$triple --sysroot=$sysroot } -rtlib=compiler-rt" \
      "-DCMAKE_CXX_FLAGS_INIT=${cflags#--target=$triple --sysroot=$sysroot } -rtlib=compiler-rt" \
      -DLLVM_ENABLE_RUNTIMES="libunwind;libcxxabi;libcxx" \
      -DLIBUNWIND_USE_COMPILER_RT=ON -DLIBUNWIND_ENABLE_SHARED=OFF -DLIBUNWIND_ENABLE_STATIC=ON \
      -DLIBCXXABI_USE_COMPILER_RT=ON -DLIBCXXABI_USE_LLVM_UNWINDER=ON \
      -DLIBCXXABI_ENABLE_SHARED=OFF -DLIBCXXABI_LIBDIR_SUFFIX="" \
      -DLIBCXX_USE_COMPILER_RT=ON -DLIBCXX_ENABLE_SHARED=OFF -DLIBCXX_ENABLE_STATIC=ON \
      -DLIBCXX_ENABLE_STATIC_ABI_LIBRARY=ON -DLIBCXX_CXX_ABI=libcxxabi \
      -DLIBCXX_LIBDIR_SUFFIX="" -DLIBCXX_INCLUDE_TESTS=OFF -DLIBCXX_INCLUDE_BENCHMARKS=OFF \
      -DLIBCXX_ENABLE_ABI_LINKER_SCRIPT=OFF -DLIBCXX_INSTALL_MODULES=OFF \
      -DLIBCXXABI_INCLUDE_TESTS=OFF -DLIBUNWIND_INCLUDE_TESTS=OFF \
      -DLLVM_INCLUDE_TESTS=OFF -DLLVM_INCLUDE_DOCS=OFF \
      >"$scratch/runtimes.log" 2>&1
    cmake --build "$scratch/runtimes" -j"$jobs" >>"$scratch/runtimes.log" 2>&1
    cmake --install "$scratch/runtimes" >>"$scratch/runtimes.log" 2>&1
  ) || {
    echo "mingw-sysroot: building $triple failed; logs kept in $scratch" >&2
    return 1
  }
  printf 'mingw-w64 %s\nllvm-toolchain-%s %s\nflags %s\n' "$mingw_version" "$llvm" \
    "$llvm_version" "$cflags" | sed "s|$sysroot|$final|g" >"$sysroot/.complete"
  # The resource folder's link and the flags name the final place: the sysroot is moved whole.
  rm -rf "$final"
  mv "$sysroot" "$final"
  rm -rf "$scratch"
}
for t in "${targets[@]}"; do build_sysroot "$t"; done
for t in "${targets[@]}"; do echo "$cache/$key/$t-w64-mingw32"; done
