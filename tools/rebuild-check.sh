#!/usr/bin/env bash
# Builds the release twice from clean clones of one commit and compares the results byte for byte.
#   tools/rebuild-check.sh [COMMIT]            HEAD by default; the clones and their builds go to
#                                              build/rebuild-check/
#   tools/rebuild-check.sh --compare A B       compares two finished builds only: A and B each
#                                              hold the packages in A/packages and the work files
#                                              in A/work (tools/package.sh --out A/packages
#                                              --work A/work)
# The two clones sit in folders of different names and depths and are built one after the other,
# so neither the folder nor the clock may show in what they make. Compared: the three packages
# and SHA256SUMS, and each release binary before it is packed (both DLLs and corvane-check.exe,
# their debug files, the type libraries and the manifests). Each line says "same" or "DIFFERS";
# exits 1 when anything differs. The signing settings of tools/package.sh (CORVANE_SIGN_CERT,
# CORVANE_SIGN_KEY, ...) apply to both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

compare() {  # A B
  local a=$1 b=$2 differs=0 f
  [ -d "$a/packages" ] && [ -d "$b/packages" ] || { echo "rebuild-check: no packages in $a or $b" >&2; return 1; }
  (cd "$a/packages" && sha256sum -c --quiet SHA256SUMS) || { echo "rebuild-check: SHA256SUMS does not verify in $a" >&2; differs=1; }
  while read -r f; do
    if cmp -s "$a/$f" "$b/$f"; then echo "same:    $f"; else echo "DIFFERS: $f"; differs=1; fi
  done < <(cd "$a" && { find packages -type f; find work/stage -type f; } | LC_ALL=C sort)
  # Nothing in the second that the first lacks.
  while read -r f; do
    [ -e "$a/$f" ] || { echo "DIFFERS: $f (only in $b)"; differs=1; }
  done < <(cd "$b" && { find packages -type f; find work/stage -type f; } | LC_ALL=C sort)
  [ $differs -eq 0 ] && echo "rebuild-check: the two builds are the same, byte for byte"
  return $differs
}

if [ "${1:-}" = "--compare" ]; then
  [ $# -eq 3 ] || { echo "rebuild-check: --compare A B" >&2; exit 2; }
  compare "$2" "$3"
  exit
fi

commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
t=$root/build/rebuild-check
rm -rf "$t"
mkdir -p "$t"
one=$t/one/Corvane two=$t/the-second-build/of/this/commit/corvane-source
for clone in "$one" "$two"; do
  git clone -q --no-checkout "$root" "$clone"
  git -C "$clone" checkout -q --detach "$commit"
  echo "rebuild-check: building $commit in $clone"
  out=$(dirname "$clone")
  (cd "$clone" && bash tools/package.sh --out "$out/packages" --work "$out/work") >"$out/package.log" 2>&1 </dev/null ||
    { tail -n 30 "$out/package.log" >&2; echo "rebuild-check: tools/package.sh failed in $clone" >&2; exit 1; }
done
compare "$(dirname "$one")" "$(dirname "$two")"
