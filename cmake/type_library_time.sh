#!/bin/sh
# Runs widl so that the time recorded in the type library is the build's:
#   type_library_time.sh TLB EPOCH WIDL ARGS...
# widl writes "Created by WIDL version V at <date and time>" into the library's custom data, the
# date and time as ctime gives them, in local time, and the same time as a number (a VT_UI4: 13 00,
# then the seconds since 1970, little-endian). It runs under faketime with the clock stopped at
# EPOCH and with TZ=UTC, so a widl that reads the clock (Wine 8's) records EPOCH itself. A widl
# that records a fixed time instead (Wine 10's writes 2038-01-19 03:14:07) has it replaced by
# EPOCH, text and number, same length: the text is UTC, so it is read back without guessing, and
# the number must be that very time.
set -eu
tlb=$1 epoch=$2
shift 2
command -v faketime >/dev/null || { echo "type_library_time: faketime is needed (tools/setup.sh installs it)" >&2; exit 1; }
fail() { echo "type_library_time: $*" >&2; rm -f "$tlb"; exit 1; }
utc() { LC_ALL=C TZ=UTC date -u "$@"; }
# A time with no "@" in front is frozen: every call to the clock answers it. Its format is given,
# so that a FAKETIME_FMT from outside cannot change how it is read.
TZ=UTC FAKETIME_FMT='%Y-%m-%d %H:%M:%S' faketime -f "$(utc -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" "$@"

prefix=$(LC_ALL=C grep -abo 'Created by WIDL version [0-9.]* at ' "$tlb" || true)
[ "$(printf '%s\n' "$prefix" | grep -c .)" -eq 1 ] || fail "no one widl time in $tlb"
match=${prefix#*:}
offset=$(( ${prefix%%:*} + ${#match} ))
text=$(dd if="$tlb" bs=1 skip="$offset" count=24 2>/dev/null)
recorded=$(utc -d "$text" +%s 2>/dev/null) || fail "'$text' in $tlb is not a widl time"
le32() { printf '%02x %02x %02x %02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# le32_octal N: the same four bytes as printf's octal escapes (sh's printf has no \x).
le32_octal() { printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# The number's offset: the one place of 13 00 and the recorded time.
number=$(od -An -v -tx1 "$tlb" | tr -s ' \n' '  ' | awk -v p=" 13 00 $(le32 "$recorded") " '
  { text = $0; base = 0
    while ((at = index(text, p)) > 0) { found[++n] = (base + at - 1) / 3 + 2; base += at + 2; text = substr(text, at + 3) }
    if (n == 1) print found[1] }')
[ -n "$number" ] || fail "not one widl time number ($text) in $tlb"
[ "$recorded" -ne "$epoch" ] || exit 0
new=$(utc -d "@$epoch" '+%a %b %e %H:%M:%S %Y')
[ ${#new} -eq 24 ] || fail "$epoch gives '$new', not 24 characters"
printf '%s' "$new" | dd of="$tlb" bs=1 seek="$offset" conv=notrunc 2>/dev/null
printf "$(le32_octal "$epoch")" | dd of="$tlb" bs=1 seek="$number" conv=notrunc 2>/dev/null
