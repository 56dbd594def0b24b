#!/usr/bin/env bash
# Gives an MSI from wixl the package code of a reproducible build, in place, and checks its times:
#   packaging/msi-summary.sh MSI EPOCH
# wixl makes a new package code (the summary information's revision number) on every run, and
# takes neither Package/@Id for it nor SOURCE_DATE_EPOCH for the creation and last-saved times.
# tools/package.sh runs wixl with the clock stopped at the build's time (faketime), which gives
# the times; this sets the code. It becomes a name-based GUID of the package's bytes with a
# fixed code in its place, so it changes whenever the content does, as Windows Installer
# requires, and only then. msibuild -s writes the subject, author, template and package code
# together: the first three are written back as wixl made them.
set -euo pipefail
msi=$1 epoch=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/guid.sh"
summary() { TZ=UTC LC_ALL=C msiinfo suminfo "$msi"; }
field() { summary | sed -n "s/^$1: //p"; }
subject=$(field Subject) author=$(field Author) template=$(field Template)
[ -n "$template" ] || { echo "msi-summary: no summary information in $msi" >&2; exit 1; }
set_code() { msibuild "$msi" -s "$subject" "$author" "$template" "$1"; }
set_code "{00000000-0000-0000-0000-000000000000}"
digest=$(sha256sum "$msi" | cut -d' ' -f1)
set_code "{$(name_guid "Ombrith Corvane package $digest")}"
time=$(LC_ALL=C TZ=UTC date -u -d "@$epoch" '+%a %b %e %H:%M:%S %Y')
for f in Created "Last saved"; do
  [ "$(field "$f")" = "$time" ] || { echo "msi-summary: $f in $msi is $(field "$f"), not the build's time $time" >&2; exit 1; }
done
