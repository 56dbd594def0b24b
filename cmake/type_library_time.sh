#!/bin/sh
# Runs widl so that the time it records in the type library is the build's:
#   type_library_time.sh TLB EPOCH WIDL ARGS...
# widl writes "Created by WIDL version V at <date and time>" into the library's custom data, the
# date and time as ctime gives them in local time, and the same time as a number (a VT_UI4: 13 00,
# then the seconds since 1970, little-endian). Under faketime with a frozen clock at EPOCH and
# TZ=UTC both are EPOCH, so nothing has to be read back or guessed. The library is checked for
# that one time afterwards: a widl that read the clock some other way would fail here, not ship
# a library that differs from build to build.
set -eu
tlb=$1 epoch=$2
shift 2
command -v faketime >/dev/null || { echo "type_library_time: faketime is needed (tools/setup.sh installs it)" >&2; exit 1; }
# A time with no "@" in front is frozen: every call to the clock answers it. Its format is given,
# so that a FAKETIME_FMT from outside cannot change how it is read.
TZ=UTC FAKETIME_FMT='%Y-%m-%d %H:%M:%S' faketime -f "$(TZ=UTC date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" "$@"
text=$(LC_ALL=C TZ=UTC date -u -d "@$epoch" '+%a %b %e %H:%M:%S %Y')
le32() { printf '%02x %02x %02x %02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
[ "$(LC_ALL=C grep -ac "Created by WIDL version [0-9.]* at $text" "$tlb")" -eq 1 ] &&
  od -An -v -tx1 "$tlb" | tr -s ' \n' '  ' | grep -q " 13 00 $(le32 "$epoch") " ||
  { echo "type_library_time: $tlb does not record the build's time $epoch ($text)" >&2; rm -f "$tlb"; exit 1; }
