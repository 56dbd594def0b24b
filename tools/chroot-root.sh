# The folder roots that tools/test-trixie.sh and tools/arm64-root.sh run a Debian system in: what
# is mounted below one and what runs in it, the host's /proc, /dev and /dev/pts mounted there, and
# the root removed whole. A shell library, sourced; its names begin with chroot_.

# chroot_mounts_under DIR: the mount points below DIR, deepest first.
chroot_mounts_under() { awk -v d="$1/" 'index($2, d) == 1 { print $2 }' /proc/self/mounts | sort -r; }
# chroot_running_in DIR: the processes whose root is DIR.
chroot_running_in() {
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$1" ] && echo "$pid"
  done
}
# chroot_mount_system DIR: the host's /proc, /dev and /dev/pts inside DIR.
chroot_mount_system() {
  mount -t proc proc "$1/proc"
  mount --bind /dev "$1/dev"
  mount --bind /dev/pts "$1/dev/pts"
}
# chroot_remove DIR NAME: ends what still runs in DIR, undoes its mounts (so a folder bind-mounted
# there is never deleted), then deletes it; a mount that cannot be undone keeps the folder, and
# NAME, the script's, says so.
chroot_remove() {
  local dir=$1 name=$2 m i
  for i in 1 2 3 4 5 6 7 8 9 10; do
    [ -z "$(chroot_running_in "$dir")" ] && break
    kill -KILL $(chroot_running_in "$dir") 2>/dev/null || true
    sleep 0.5
  done
  for m in $(chroot_mounts_under "$dir"); do umount "$m" 2>/dev/null || umount -l "$m" || true; done
  if [ -n "$(chroot_mounts_under "$dir")" ]; then
    echo "$name: still mounted, $dir kept: $(chroot_mounts_under "$dir")" >&2
    return 1
  fi
  rm -rf --one-file-system "$dir"
}
