#!/usr/bin/env bash
# Formats the tracked C++ sources in place with the repository's .clang-format.
# --check reports the files that would change and exits non-zero, without writing.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--check" ]]; then
  exec clang-format --style=file --dry-run --Werror "${files[@]}"
fi
clang-format --style=file -i "${files[@]}"
