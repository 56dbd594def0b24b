# A Debian 13 arm64 root with Wine 10 for ARM64, run on this x86-64 machine under
# qemu-user-static. Sourced by tools/test-arm64.sh; run by itself it only makes the cached root.
#
#   arm64_root_enter DIR...  unpacks a fresh root, mounts /proc, /dev, /dev/pts and each DIR
#                            (at the same path, so that the build tree's paths hold inside),
#                            registers qemu in binfmt_misc, and exports CORVANE_ARM64_ROOT;
#                            everything is undone when the script exits, however it exits
#   arm64_root_leave         undoes it at once
#
# The bare root (debootstrap --foreign, its second stage under qemu, then wine and wine64) is
# made once and kept as a tarball outside the clone: CORVANE_ARM64_CACHE, default
# /var/tmp/corvane-arm64. It is renamed into place only when complete.
#
# binfmt_misc is the kernel's, shared by the whole machine: the entry registered here has a
# name of this run's own (two runs at once each remove only theirs) and the F flag (the kernel
# opens qemu now, so the root needs no copy of it), and is removed when the run ends.
# QEMU_CPU=cortex-a72: with QEMU's default CPU Wine's syscall dispatcher traps on a BTI landing
# pad it lacks (Debian's ntdll.so is marked for BTI) and wineboot spins forever.

arm64_cache=${CORVANE_ARM64_CACHE:-/var/tmp/corvane-arm64}
arm64_base=$arm64_cache/trixie-arm64-wine.tar
arm64_binfmt=""
arm64_entry=corvane-aarch64-$$
arm64_qemu=/usr/bin/qemu-aarch64-static
export QEMU_CPU=cortex-a72
arm64_root=""

. "$(dirname "${BASH_SOURCE[0]}")/chroot-root.sh"

# binfmt_misc is mounted at a folder of this run's own: /proc/sys/fs/binfmt_misc may be missing,
# or hidden by a later mount of /proc; the kernel has one set of entries whichever mount shows it.
arm64_binfmt_register() {
  arm64_binfmt=$(mktemp -d "$arm64_cache/binfmt.XXXXXX")
  mount -t binfmt_misc binfmt_misc "$arm64_binfmt"
  [ -e "$arm64_binfmt/$arm64_entry" ] && echo -1 >"$arm64_binfmt/$arm64_entry"
  # An aarch64 ELF executable, as Debian's qemu-user-static describes it.
  local magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
  local mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":$arm64_entry:M::$magic:$mask:$arm64_qemu:F" >"$arm64_binfmt/register"
}
arm64_binfmt_remove() {
  [ -n "$arm64_binfmt" ] || return 0
  [ -e "$arm64_binfmt/$arm64_entry" ] && echo -1 >"$arm64_binfmt/$arm64_entry"
  umount "$arm64_binfmt" 2>/dev/null || umount -l "$arm64_binfmt" || true
  rmdir "$arm64_binfmt" 2>/dev/null || true
  arm64_binfmt=""
}

arm64_root_leave() {
  [ -z "$arm64_root" ] || chroot_remove "$arm64_root" arm64-root || true
  arm64_root=""
  arm64_binfmt_remove
}

# arm64_in ROOT COMMAND...: COMMAND inside ROOT, with a clean environment.
arm64_in() {
  local root=$1; shift
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    QEMU_CPU="$QEMU_CPU" DEBIAN_FRONTEND=noninteractive "$@"
}

arm64_make_base() {
  [ -f "$arm64_base" ] && return 0
  local need=() p
  for p in debootstrap qemu-user-static; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
  done
  if [ ${#need[@]} -gt 0 ]; then
    apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
    apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${need[@]}" >/dev/null
  fi
  mkdir -p "$arm64_cache"
  local log=$arm64_cache/make-root.log
  echo "arm64-root: making a Debian 13 arm64 root with Wine (once; log in $log)" >&2
  arm64_root=$(mktemp -d "$arm64_cache/root.XXXXXX")
  arm64_binfmt_register
  (
    set -e
    debootstrap --arch=arm64 --foreign --variant=minbase trixie "$arm64_root"
    # The second stage mounts /proc and /sys itself, and undoes them when it ends.
    arm64_in "$arm64_root" /debootstrap/debootstrap --second-stage
    chroot_mount_system "$arm64_root"
    cp /etc/resolv.conf "$arm64_root/etc/"
    arm64_in "$arm64_root" apt-get -q update
    arm64_in "$arm64_root" apt-get -q install -y --no-install-recommends wine wine64
    arm64_in "$arm64_root" apt-get clean
  ) >"$log" 2>&1 || { tail -n 20 "$log" >&2; arm64_root_leave; return 1; }
  for p in $(chroot_mounts_under "$arm64_root"); do umount "$p"; done
  tar -C "$arm64_root" -cf "$arm64_base.part" . && mv "$arm64_base.part" "$arm64_base"
  arm64_root_leave
}

arm64_root_enter() {
  local dir
  trap arm64_root_leave EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  arm64_make_base || return 1
  arm64_root=$(mktemp -d "$arm64_cache/root.XXXXXX")
  tar -C "$arm64_root" -xf "$arm64_base"
  arm64_binfmt_register
  chroot_mount_system "$arm64_root"
  for dir in "$@"; do
    mkdir -p "$arm64_root$dir"
    mount --bind "$dir" "$arm64_root$dir"
  done
  export CORVANE_ARM64_ROOT=$arm64_root
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  [ "$(id -u)" -eq 0 ] || { echo "arm64-root: run as root (debootstrap, mount, chroot)" >&2; exit 2; }
  trap arm64_root_leave EXIT
  arm64_make_base
  echo "$arm64_base"
fi
