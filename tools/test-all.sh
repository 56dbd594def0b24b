#!/usr/bin/env bash
# The whole suite for every architecture, on every run time at once (CI's command, .ci/run): on
# this machine (Debian 12, Wine 8) with tools/test.sh, in a minimal Debian 13 root (Wine 10) with tools/test-trixie.sh, and the ARM64
# build under Wine for ARM64 (qemu-user) with tools/test-arm64.sh. The ARM64 run starts when the
# host's has ended, since both build in this checkout's build/ (the x86 and x64 packages and the
# ARM64 build). The other runs' output is kept in build/trixie.log and build/arm64.log and shown
# after the host's. Fails when any fails.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "test-all: run as root (the Debian 13 and ARM64 roots: debootstrap, mount, chroot)" >&2; exit 2; }
# The host's packages first: the runs then never wait for each other's apt.
bash tools/setup.sh
mkdir -p build
: >build/ci-times.log
start=$SECONDS
# Each run in a process group of its own, so that an interruption ends all of it; it waits for
# test-trixie.sh, which undoes its mounts on the way out.
set -m
bash tools/test-trixie.sh >build/trixie.log 2>&1 &
trixie=$!
bash tools/test.sh &
host=$!
# The ARM64 run, after the host's; its exit code is its own, whatever the host's was.
bash -c 'while kill -0 '$host' 2>/dev/null; do sleep 2; done; exec bash tools/test-arm64.sh' >build/arm64.log 2>&1 &
arm64=$!
set +m
trap 'kill -TERM -- -$host -$trixie -$arm64 2>/dev/null; wait $host $trixie $arm64; exit 130' INT TERM HUP
status=0
# Waits for the runs still going, so that the second wait never names the one already ended.
running=("$host" "$trixie" "$arm64")
while [ ${#running[@]} -gt 0 ]; do
  code=0
  wait -n -p ended "${running[@]}" || code=$?
  name="tools/test.sh (this machine)"
  [ "$ended" = "$trixie" ] && name="tools/test-trixie.sh (Debian 13 root)"
  [ "$ended" = "$arm64" ] && name="tools/test-arm64.sh (ARM64 Wine under qemu)"
  echo "ci: $name ended with exit code $code after $((SECONDS - start)) s" | tee -a build/ci-times.log
  [ $code -eq 0 ] || status=1
  remaining=()
  for pid in "${running[@]}"; do [ "$pid" = "$ended" ] || remaining+=("$pid"); done
  running=("${remaining[@]}")
done
echo "===== tools/test-trixie.sh (Debian 13 root), from build/trixie.log ====="
cat build/trixie.log
echo "===== tools/test-arm64.sh (ARM64 Wine under qemu), from build/arm64.log ====="
cat build/arm64.log
cat build/ci-times.log
exit $status
