#!/usr/bin/env bash
# Installs what is missing, then configures and builds both architectures (x86, x64).
# Extra arguments go to the configure step (tools/test.sh passes -DCORVANE_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
for arch in x86 x64; do
  cmake --preset "$arch" "$@" >/dev/null
  cmake --build --preset "$arch"
done
