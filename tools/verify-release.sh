#!/usr/bin/env bash
# Rebuilds a published release from its commit and compares it with the release, file for file:
#   tools/verify-release.sh [--work DIR] [--source DIR] RELEASE_DIR
# RELEASE_DIR holds the published files as tools/package.sh wrote them: the MSIs, the SDK zip,
# BUILDINFO and SHA256SUMS. In this order:
#   1. the published files against SHA256SUMS;
#   2. the toolchain: each Debian package BUILDINFO records against the one installed here; each
#      that differs is named;
#   3. the source: the commit BUILDINFO names, cloned from this repository into a clean tree
#      (WORK/source); --source DIR builds a copy of DIR instead (a tree without git history, or
#      with changes not committed);
#   4. the build: tools/package.sh --stage-only there, with the release's SOURCE_DATE_EPOCH;
#   5. the signatures: each published signed binary's signature, taken from the SDK's bin/ or
#      else from an MSI's cabinet (osslsigncode extract-signature), is attached to the rebuilt
#      binary (attach-signature); each MSI's signature is kept for the packing. An unsigned
#      release is rebuilt unsigned;
#   6. the packing, as the release did it: tools/package.sh --from-stage --msi-signatures;
#   7. every published file, and every file inside the MSIs' cabinets and the SDK zip, against
#      its rebuild, byte for byte: one "same" or "differs" line each.
# Exits 0 when every file is the same, 1 when one differs (the last lines say which step to look
# at: the toolchain, the source, or a file changed after it was signed), 2 when it cannot verify.
# The work goes to WORK (build/verify-release/ by default), the clean tree and its build (about
# 3 GB) with it, kept for a look at what differs. It needs what tools/setup.sh installs;
# osslsigncode 2.5 (Debian 12) or later: extract-signature and attach-signature.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$root/build/verify-release source=""
usage="tools/verify-release.sh [--work DIR] [--source DIR] RELEASE_DIR"
die() { echo "verify-release: $*" >&2; exit 2; }
while [ $# -gt 1 ]; do
  case $1 in
    --work) work=$(realpath -m "$2"); shift 2 ;;
    --source) source=$(realpath "$2"); shift 2 ;;
    *) die "unknown argument $1 ($usage)" ;;
  esac
done
[ $# -eq 1 ] && [ -d "$1" ] || die "$usage"
release=$(realpath "$1")
[ -f "$release/BUILDINFO" ] || die "no BUILDINFO in $release: not a release that tools/package.sh made"
. packaging/toolchain.sh
field() { sed -n "s/^$1 //p" "$release/BUILDINFO"; }
commit=$(field commit) epoch=$(field source-date-epoch) version=$(field version)
[ -n "$commit" ] && [ -n "$epoch" ] && [ -n "$version" ] || die "BUILDINFO in $release lacks the commit, source-date-epoch or version"

differs=0 after_signing=()
say() { printf '%-8s %s\n' "$1" "$2"; }
# changed_after_signing FILE: FILE carries a signature that no longer matches its content.
# Debian 12's osslsigncode says MISMATCH; otherwise the verification fails with the signature's
# own certificates trusted. (The whole output is read first: grep -q would stop it early, and
# pipefail count that a failure.)
changed_after_signing() {
  local out status=0
  osslsigncode extract-signature -in "$1" -out "$work/check.sig" >/dev/null 2>&1 || return 1
  { cat /etc/ssl/certs/ca-certificates.crt 2>/dev/null; openssl pkcs7 -inform DER -in "$work/check.sig" -print_certs 2>/dev/null; } >"$work/check.pem" || true
  out=$(osslsigncode verify -CAfile "$work/check.pem" -in "$1" 2>&1) || status=$?
  rm -f "$work/check.sig" "$work/check.pem"
  [[ $out == *MISMATCH* ]] || [ $status -ne 0 ]
}

# --- 1. The published files against SHA256SUMS ------------------------------------------------
if sums=$(cd "$release" && sha256sum -c --quiet SHA256SUMS 2>&1); then
  echo "SHA256SUMS: every file it lists is as listed"
else
  printf '%s\n' "$sums" | sed 's/^/SHA256SUMS: /'
  differs=1
fi

# --- 2. The toolchain -------------------------------------------------------------------------
toolchain_differs=0 count=0
while read -r _ name recorded; do
  count=$((count + 1))
  here=$(package_version "$name")
  [ "$here" = "$recorded" ] && continue
  echo "toolchain: $name is $here here, $recorded in the release"
  toolchain_differs=1
done < <(grep '^package ' "$release/BUILDINFO")
[ $toolchain_differs -eq 1 ] || echo "toolchain: the release's $count Debian packages, in the same versions here"

# --- 3. The source, in a clean tree -----------------------------------------------------------
rm -rf "$work"
mkdir -p "$work"
tree=$work/source
copy_tree() {  # FROM TO: the files git would commit, or the whole tree but for build/ and .git
  mkdir -p "$2"
  if [ "$(git -C "$1" rev-parse --show-toplevel 2>/dev/null)" = "$1" ]; then
    (cd "$1" && git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
      [ ! -e "$f" ] || printf '%s\0' "$f"
    done | tar --null -T - -cf -) | tar -xf - -C "$2"
  else
    (cd "$1" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$2"
  fi
}
if [ -n "$source" ]; then
  echo "source: a copy of $source, as commit $commit"
  copy_tree "$source" "$tree"
else
  case $commit in
    *-modified | unknown) die "the release was built from a tree with changes not committed ($commit): give that tree with --source DIR" ;;
  esac
  git cat-file -e "$commit^{commit}" 2>/dev/null || die "the release's commit $commit is not in $root: fetch it first"
  echo "source: commit $commit, cloned into $tree"
  git clone -q --no-checkout "$root" "$tree"
  git -C "$tree" checkout -q --detach "$commit"
fi

# --- 4. The build -----------------------------------------------------------------------------
package() {  # LOG ARGS...: tools/package.sh of the clean tree, unsigned here
  local log=$1; shift
  (cd "$tree" && env -u CORVANE_SIGN_CERT -u CORVANE_SIGN_KEY -u CORVANE_SIGN_PASS -u CORVANE_SIGN_PASS_FILE \
     SOURCE_DATE_EPOCH="$epoch" CORVANE_COMMIT="$commit" setsid bash tools/package.sh "$@") >"$log" 2>&1 </dev/null ||
    { tail -n 30 "$log" >&2; die "tools/package.sh $* failed in $tree ($log)"; }
}
echo "build: building and staging the binaries (output in $work/stage.log)"
package "$work/stage.log" --stage-only --work "$work/package"
stage=$work/package/stage
. "$tree/packaging/architectures.sh"

# --- 5. The published files, unpacked, and their signatures ----------------------------------
published=$work/published
# unpack_msi MSI DIR: the files of the MSI's cabinets into DIR, each named by its Source in the
# package's WiX source (x64/Corvane.dll, LICENSE, ...).
unpack_msi() {
  local msi=$1 dir=$2 package cab
  package=${msi##*-} package=${package%.msi}
  mkdir -p "$dir/cabinet" "$dir/files"
  msiinfo export "$msi" Media | awk -F'\t' 'NR > 3 && substr($4, 1, 1) == "#" { print substr($4, 2) }' |
    while read -r cab; do
      msiinfo extract "$msi" "$cab" >"$dir/$cab"
      gcab -x -C "$dir/cabinet" "$dir/$cab" >/dev/null
    done
  sed -n 's/.*<File Id="\([^"]*\)".* Source="\([^"]*\)".*/\1 \2/p' "$tree/packaging/corvane-$package.wxs.in" |
    while read -r id file; do
      [ -f "$dir/cabinet/$id" ] || continue
      # One source installed twice (LICENSE beside each DLL): the second by its identifier too.
      [ ! -e "$dir/files/$file" ] || file="$file ($id)"
      mkdir -p "$dir/files/$(dirname "$file")"
      mv "$dir/cabinet/$id" "$dir/files/$file"
    done
  # A cabinet file that no File element names stays under its own name.
  (cd "$dir/cabinet" && find . -type f -exec mv {} ../files/ \;)
}
mkdir -p "$published"
sdk_zip=Corvane-$version-sdk.zip msis=()
for package in "${msi_packages[@]}"; do msis+=("Corvane-$version-$package.msi"); done
[ ! -f "$release/$sdk_zip" ] || unzip -q "$release/$sdk_zip" -d "$published/sdk"
for msi in "${msis[@]}"; do
  [ ! -f "$release/$msi" ] || unpack_msi "$release/$msi" "$published/$msi"
done
# The published copies of a staged file: the SDK's first.
copies_of() {  # ARCH/NAME
  local msi
  echo "$published/sdk/Corvane-$version-sdk/bin/$1"
  for msi in "${msis[@]}"; do echo "$published/$msi/files/$1"; done
}
signed=0
for arch in "${release_architectures[@]}"; do
  for f in "$stage/$arch"/*; do
    name=$arch/$(basename "$f")
    while read -r copy; do
      [ -f "$copy" ] && osslsigncode extract-signature -in "$copy" -out "$work/signature" >/dev/null 2>&1 || continue
      # A signature of other bytes does not attach: the rebuilt file stays unsigned, and the
      # comparison below shows it.
      if attach_signature "$work/signature" "$f" "$f.signed"; then
        mv "$f.signed" "$f"
        signed=$((signed + 1))
      else
        echo "signatures: the published signature of $name does not attach to its rebuild:"
        sed 's/^/  /' "$f.signed.log"
        rm -f "$f.signed" "$f.signed.log"
      fi
      break
    done < <(copies_of "$name")
    rm -f "$work/signature"
  done
done
mkdir -p "$work/msi-signatures"
for msi in "${msis[@]}"; do
  [ ! -f "$release/$msi" ] ||
    osslsigncode extract-signature -in "$release/$msi" -out "$work/msi-signatures/$msi.sig" >/dev/null 2>&1 ||
    rm -f "$work/msi-signatures/$msi.sig"
done
echo "signatures: $signed binaries and $(ls "$work/msi-signatures" | wc -l) MSIs signed in the release, attached to the rebuild"

# --- 6. The packing ---------------------------------------------------------------------------
echo "pack: the MSIs and the SDK, as the release did (output in $work/pack.log)"
package "$work/pack.log" --from-stage --work "$work/package" --out "$work/rebuilt" --msi-signatures "$work/msi-signatures"
rebuilt=$work/rebuilt
unzip -q "$rebuilt/$sdk_zip" -d "$work/rebuilt-sdk"
for msi in "${msis[@]}"; do unpack_msi "$rebuilt/$msi" "$work/rebuilt-msi/$msi"; done

# --- 7. File for file -------------------------------------------------------------------------
# compare PUBLISHED REBUILT NAME [INDENT]
compare() {
  local indent=${4:-}
  if [ ! -f "$1" ]; then say differs "$indent$3 (not in the release)"
  elif [ ! -f "$2" ]; then say differs "$indent$3 (not in the rebuild)"
  elif cmp -s "$1" "$2"; then say same "$indent$3"; return 0
  else
    say differs "$indent$3"
    ! changed_after_signing "$1" || after_signing+=("$3")
  fi
  differs=1
  return 1
}
# compare_members PUBLISHED_DIR REBUILT_DIR PACKAGE: every file of both, by its path inside.
compare_members() {
  local f
  while read -r f; do
    compare "$1/$f" "$2/$f" "$3: $f" "  " || true
  done < <({ (cd "$1" && find . -type f); (cd "$2" && find . -type f); } | sed 's|^\./||' | LC_ALL=C sort -u)
}
while read -r f; do
  status=0
  compare "$release/$f" "$rebuilt/$f" "$f" || status=1
  case $f in
    "$sdk_zip") [ ! -d "$published/sdk" ] || compare_members "$published/sdk" "$work/rebuilt-sdk" "$f" ;;
    *.msi)
      [ -d "$published/$f" ] || continue
      before=$differs differs=0
      compare_members "$published/$f/files" "$work/rebuilt-msi/$f/files" "$f"
      [ $status -eq 0 ] || [ $differs -eq 1 ] || echo "           $f: its cabinet's files are the same; its tables, summary or signature differ"
      differs=$((before | differs | status)) ;;
  esac
done < <({ ls "$release"; ls "$rebuilt"; } | LC_ALL=C sort -u)

if [ $differs -eq 0 ]; then
  echo "verify-release: every file is the same: the release is commit $commit, rebuilt"
  exit 0
fi
echo "verify-release: the release differs from its rebuild"
if [ ${#after_signing[@]} -gt 0 ]; then
  echo "  look at the published files: changed after they were signed (the signature no longer matches the content):"
  printf '    %s\n' "${after_signing[@]}"
fi
if [ $toolchain_differs -eq 1 ]; then
  echo "  look at the toolchain first: the Debian packages named above are not the release's"
elif [ ${#after_signing[@]} -eq 0 ]; then
  echo "  look at the source: with the release's toolchain, commit $commit builds other bytes"
fi
exit 1
