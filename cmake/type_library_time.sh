#!/bin/sh
# Writes the build's time into a type library from widl, which records the time it ran:
# "Created by WIDL version V at <date and time>" in its custom data, the date and time as ctime
# gives them ("Sat Jan  2 02:18:36 2027", local time), and beside it the same time as a number
# (a VT_UI4: 13 00, then the seconds since 1970, little-endian). Both are replaced in place, same
# length, by EPOCH (seconds since 1970; the text in UTC), so two builds of one commit give the
# same library.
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
# The number: the text's time, or a second either side should the clock have ticked between them.
le32() { printf '%02x %02x %02x %02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
old_time=$(LC_ALL=C date -d "$old" +%s)
number=$(od -An -v -tx1 "$tlb" | tr -s ' \n' '  ' |
  awk -v a="13 00 $(le32 $((old_time - 1)))" -v b="13 00 $(le32 "$old_time")" -v c="13 00 $(le32 $((old_time + 1)))" '
    { for (i = 1; i <= 3; i++) { p = i == 1 ? a : i == 2 ? b : c; text = $0; base = 0
        while ((at = index(text, " " p " ")) > 0) { found[++n] = (base + at - 1) / 3 + 2; base += at + 2; text = substr(text, at + 3) } }
      if (n == 1) print found[1] }')
[ -n "$number" ] || { echo "type_library_time: not one widl time number ($old) in $tlb" >&2; exit 1; }
printf '%s' "$new" | dd of="$tlb" bs=1 seek="$offset" conv=notrunc 2>/dev/null
for byte in $(le32 "$epoch"); do
  printf "\\$(printf '%03o' "0x$byte")" | dd of="$tlb" bs=1 seek="$number" conv=notrunc 2>/dev/null
  number=$((number + 1))
done
