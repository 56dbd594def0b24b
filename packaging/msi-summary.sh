#!/usr/bin/env bash
# Gives an MSI from wixl the summary information of a reproducible build, in place:
#   packaging/msi-summary.sh MSI EPOCH
# The package code (the revision number), which wixl makes anew on every run, becomes a
# name-based GUID of the package's content, every stream but the summary information: it
# changes whenever the content does, as Windows Installer requires, and only then. The creation
# and last-saved times become EPOCH (seconds since 1970, UTC).
set -euo pipefail
msi=$1 epoch=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/guid.sh"
bytes() { od -An -v -tu1 "$msi"; }
digest=$(bytes | awk -v mode=digest -f "$here/msi-summary.awk" | sha256sum | cut -d' ' -f1)
[ ${#digest} -eq 64 ] || exit 1
code="{$(name_guid "Ombrith Corvane package $digest")}"
# A FILETIME counts 100 ns from 1601; little-endian bytes.
filetime=$(( (epoch + 11644473600) * 10000000 ))
time_bytes=$(for i in 0 1 2 3 4 5 6 7; do printf '%d ' $(( (filetime >> (8 * i)) & 255 )); done)
bytes | awk -v mode=patch -v revision="$code" -v filetime="$time_bytes" -f "$here/msi-summary.awk" >"$msi.patch"
while read -r offset value; do
  printf "\\$(printf '%03o' "$value")" | dd of="$msi" bs=1 seek="$offset" conv=notrunc status=none
done <"$msi.patch"
rm -f "$msi.patch"
