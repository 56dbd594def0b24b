#!/usr/bin/env bash
# The whole test suite under Wine 10: in a minimal Debian 13 ("trixie") root, set up by
# tools/setup.sh as a new machine would be, a copy of this checkout is built with that system's
# compilers (clang 19 over mingw-w64 12 and gcc 14's libstdc++) and tested by tools/test.sh. Run as root (debootstrap, mount, chroot).
# The bare root is made once with debootstrap and kept as a tarball outside the clone
# (CORVANE_TRIXIE_CACHE, default /var/tmp/corvane-trixie); each run unpacks a fresh copy of it,
# and every mount is undone however the run ends.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "test-trixie: run as root (debootstrap, mount, chroot)" >&2; exit 2; }
cache=${CORVANE_TRIXIE_CACHE:-/var/tmp/corvane-trixie}
base=$cache/trixie-minbase.tar
mkdir -p "$cache"

. tools/chroot-root.sh
root=""
trap '[ -z "$root" ] || chroot_remove "$root" test-trixie' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

if [ ! -f "$base" ]; then
  if ! command -v debootstrap >/dev/null; then
    apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
    apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends debootstrap >/dev/null
  fi
  echo "test-trixie: making a minimal Debian 13 root with debootstrap (once)"
  root=$(mktemp -d "$cache/root.XXXXXX")
  debootstrap --variant=minbase trixie "$root" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log"; exit 1; }
  tar -C "$root" -cf "$base.part" . && mv "$base.part" "$base"
  chroot_remove "$root" test-trixie
fi

root=$(mktemp -d "$cache/root.XXXXXX")
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/" 2>/dev/null || true
# The checkout as it is now, committed or not, without its build tree; with its history, where it
# has one, as a repository of its own whose index is the commit's, so that what clones the commit
# (tools/rebuild-check.sh, tools/verify-release.sh) and what records it (BUILDINFO) work there too.
mkdir -p "$root/root/project"
tar --exclude=./build --exclude=./.git -cf - . | tar -C "$root/root/project" -xf -
if git rev-parse --git-dir >/dev/null 2>&1; then
  git clone -q --bare . "$root/root/project/.git"
  git --git-dir="$root/root/project/.git" config core.bare false
  git --git-dir="$root/root/project/.git" --work-tree="$root/root/project" reset -q
fi
chroot_mount_system "$root"
# The clang sysroot that tools/mingw-sysroot.sh builds from Debian's sources for the ARM64 build
# (the package test makes the ARM64 packages too): once per machine, kept outside the root.
mkdir -p "$cache/toolchain" "$root/var/tmp/corvane-toolchain"
mount --bind "$cache/toolchain" "$root/var/tmp/corvane-toolchain"
# In the background, so that a signal ends the run at once rather than after it.
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  bash -c 'cd /root/project && bash tools/test.sh' </dev/null &
status=0
wait $! || status=$?
exit $status
