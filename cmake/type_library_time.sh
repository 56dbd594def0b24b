#!/bin/sh
# Writes the build's time into a type library from widl, which records the time it ran:
# "Created by WIDL version V at <date and time>", the date and time as ctime gives them
# ("Sat Jan  2 02:18:36 2027"). They are replaced in place, same length, by the time
# SOURCE_DATE_EPOCH names (UTC), so two builds of one commit give the same library.
#   type_library_time.sh TLB EPOCH
set -eu
tlb=$1 epoch=$2
prefix=$(LC_ALL=C grep -abo 'Created by WIDL version [0-9.]* at ' "$tlb" || true)
[ "$(printf '%s\n' "$prefix" | grep -c .)" -eq 1 ] || { echo "type_library_time: no one widl time in $tlb" >&2; exit 1; }
match=${prefix#*:}
offset=$(( ${prefix%%:*} + ${#match} ))
old=$(dd if="$tlb" bs=1 skip="$offset" count=24 2>/dev/null)
printf '%s\n' "$old" | LC_ALL=C grep -Eqx '[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}' ||
  { echo "type_library_time: '$old' in $tlb is not a widl time" >&2; exit 1; }
new=$(LC_ALL=C TZ=UTC date -u -d "@$epoch" '+%a %b %e %H:%M:%S %Y')
[ ${#new} -eq 24 ] || { echo "type_library_time: $epoch gives '$new', not 24 characters" >&2; exit 1; }
printf '%s' "$new" | dd of="$tlb" bs=1 seek="$offset" conv=notrunc 2>/dev/null
