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

# mounts_under DIR: the mount points below DIR, deepest first.
mounts_under() { awk -v d="$1/" 'index($2, d) == 1 { print $2 }' /proc/self/mounts | sort -r; }
# running_in DIR: the processes whose root is DIR.
running_in() {
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$1" ] && echo "$pid"
  done
}
# remove DIR: ends what still runs in it, undoes its mounts, then deletes it; a mount that
# cannot be undone keeps the folder, and says so.
remove() {
  local dir=$1 m i
  for i in 1 2 3 4 5 6 7 8 9 10; do
    [ -z "$(running_in "$dir")" ] && break
    kill -KILL $(running_in "$dir") 2>/dev/null || true
    sleep 0.5
  done
  for m in $(mounts_under "$dir"); do umount "$m" 2>/dev/null || umount -l "$m" || true; done
  if [ -n "$(mounts_under "$dir")" ]; then
    echo "test-trixie: still mounted, $dir kept: $(mounts_under "$dir")" >&2
    return 1
  fi
  rm -rf --one-file-system "$dir"
}
root=""
trap '[ -z "$root" ] || remove "$root"' EXIT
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
  remove "$root"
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
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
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
