#!/bin/sh
# The oldest Windows the DLL (or corvane-check.exe) supports, as its PE header states it: the OS
# and subsystem version fields name VERSION, and VERSION is the newest of the versions that its
# imports need (dll_imports.txt lists every import with the version that brought it). And every
# library it imports is one that no one can plant beside it (system_dlls.txt, beside
# IMPORTS_TXT).
#   windows_version_test.sh OBJDUMP DLL VERSION IMPORTS_TXT WORK_DIR
objdump=$1 dll=$2 version=$3 table=$4 work=$5
mkdir -p "$work" || exit 1
failures=0
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }

"$objdump" -p "$dll" >"$work/headers" || { echo "FAILED: $objdump -p $dll"; exit 1; }
field() { awk -v name="$1" '$1 == name { print $2; exit }' "$work/headers"; }
os="$(field MajorOSystemVersion).$(field MinorOSystemVersion)"
subsystem="$(field MajorSubsystemVersion).$(field MinorSubsystemVersion)"
[ "$os" = "$version" ] || fail "OS version in the PE header is $os, not $version"
[ "$subsystem" = "$version" ] || fail "subsystem version in the PE header is $subsystem, not $version"

# The imports: "DLL FUNCTION" per line, from the import tables. binutils up to 2.43 print
# "vma hint name", later ones "vma ordinal hint name" (the ordinal "<none>" for an import by name).
sed -n '/^The Import Tables/,/^The Export Tables/p' "$work/headers" |
  awk '/DLL Name:/ { dll = $3; next }
       dll != "" && /^[ \t]*vma:/ { entries = 1; next }
       NF == 0 { entries = 0; next }
       entries && $1 ~ /^[0-9a-f]+$/ { print dll, ($2 == "<none>" || NF >= 4) ? $4 : $3 }' >"$work/imports"
count=$(wc -l <"$work/imports")
[ "$count" -ge 20 ] || fail "only $count imports read from $dll"
newest=0.0
while read -r lib function; do
  needed=$(awk -v lib="$lib" -v fn="$function" 'tolower($1) == tolower(lib) && $2 == fn { print $3; exit }' "$table")
  if [ -z "$needed" ]; then
    fail "$lib $function is not in $(basename "$table"): add it with the Windows version that has it"
    continue
  fi
  newest=$(printf '%s\n%s\n' "$newest" "$needed" | sort -t. -k1,1n -k2,2n | tail -n 1)
done <"$work/imports"
[ "$newest" = "$version" ] || fail "the newest import needs Windows $newest, the header says $version"

# --- The imported libraries: known DLLs, or tested with a stand-in planted beside the file -------
# Each library the import tables name is a known DLL of every supported Windows, which the
# loader takes from the system folder only, or a "planted" one of system_dlls.txt, which
# tests/e2e/planted_dll_test.sh plants beside the file. A new library cannot come in unnoticed.
check_libraries() {
  local list lib kind
  list="$(dirname "$table")/system_dlls.txt"
  [ -f "$list" ] || { fail "no $list"; return; }
  for lib in $(awk '{ print tolower($1) }' "$work/imports" | sort -u); do
    kind=$(awk -v lib="$lib" '($1 == "known" || $1 == "planted") && tolower($2) == lib { print $1; exit }' "$list")
    [ -n "$kind" ] || fail "$lib is imported but is neither a known DLL nor planted in $(basename "$list")"
  done
}
check_libraries

[ $failures -eq 0 ] && echo "ok: $count imports, the newest needs Windows $newest; OS and subsystem versions $os, $subsystem"
exit $((failures > 0))
