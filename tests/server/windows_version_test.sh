#!/bin/sh
# The oldest Windows the DLL (or corvane-check.exe) supports, as its PE header states it: the OS
# and subsystem version fields name VERSION, and VERSION is the newest of the versions that its
# imports need (dll_imports.txt lists every import with the version that brought it). Every
# library it imports is one that no one can plant beside it (system_dlls.txt, beside
# IMPORTS_TXT). Then the hardening every shipped binary carries (see "Hardening" below), for the
# file and for each further BINARY given. With --hardening, only the hardening of each BINARY.
# With --first-windows=X.Y first, the first Windows for the processor (10.0 for ARM64): the
# header then names the newer of it and the imports' newest.
#   windows_version_test.sh [--first-windows=X.Y] OBJDUMP READOBJ DLL VERSION IMPORTS_TXT WORK_DIR [BINARY...]
#   windows_version_test.sh --hardening OBJDUMP READOBJ WORK_DIR BINARY...
# READOBJ is llvm-readobj, which reads the load configuration and the debug directory.
first=0.0
case $1 in --first-windows=*) first=${1#*=}; shift ;; esac
only_hardening=0
if [ "$1" = --hardening ]; then
  only_hardening=1 objdump=$2 readobj=$3 work=$4
  shift 4
else
  objdump=$1 readobj=$2 dll=$3 version=$4 table=$5 work=$6
  shift 6
fi
mkdir -p "$work" || exit 1
failures=0
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }

imports_and_version() {
"$objdump" -p "$dll" >"$work/headers" || { echo "FAILED: $objdump -p $dll"; exit 1; }
field() { awk -v name="$1" '$1 == name { print $2; exit }' "$work/headers"; }
os="$(field MajorOSystemVersion).$(field MinorOSystemVersion)"
subsystem="$(field MajorSubsystemVersion).$(field MinorSubsystemVersion)"
[ "$os" = "$version" ] || fail "OS version in the PE header is $os, not $version"
[ "$subsystem" = "$version" ] || fail "subsystem version in the PE header is $subsystem, not $version"

# The imports: "DLL FUNCTION" per line, from the import tables. binutils up to 2.43 print
# "vma hint name", later ones "vma ordinal hint name" (the ordinal "<none>" for an import by name);
# llvm-objdump (ARM64, which Debian's mingw-w64 binutils cannot read) prints "hint name".
sed -En '/^The Import Tables/,/^(The Export Tables|Export Table:)/p' "$work/headers" |
  awk '/DLL Name:/ { dll = $3; next }
       dll != "" && /^[ \t]*vma:/ { entries = 1; next }
       dll != "" && /^[ \t]*Hint\/Ord[ \t]+Name[ \t]*$/ { entries = 2; next }
       NF == 0 { entries = 0; next }
       entries == 2 && NF == 2 && $1 ~ /^[0-9]+$/ { print dll, $2; next }
       entries == 1 && $1 ~ /^[0-9a-f]+$/ { print dll, ($2 == "<none>" || NF >= 4) ? $4 : $3 }' >"$work/imports"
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
newest=$(printf '%s\n%s\n' "$newest" "$first" | sort -t. -k1,1n -k2,2n | tail -n 1)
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
}

# --- Hardening ---------------------------------------------------------------------------------
# From the PE headers: ASLR (DYNAMIC_BASE) with its relocations present, DEP (NX_COMPAT),
# high-entropy ASLR on x64 and ARM64 and NO_SEH on x86 (the images register no SEH handler), no section
# both writable and executable, and Control Flow Guard (control_flow_guard below). From the symbols of the unstripped build (the shipped files are
# its stripped copies): functions that check the stack protector's guard, and the guard seeded by
# corvane_common's stack_guard.cpp, not libssp's, which loads crypto providers under the loader lock.
u32() { od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '; }
u16() { od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '; }
hardening() {  # BINARY
  local binary=$1 name before=$failures headers=$work/hardening-headers
  name=$(basename "$1")
  "$objdump" -p "$binary" >"$headers" || { fail "$objdump -p $binary"; return; }
  local flags magic
  flags=$(awk '$1 == "DllCharacteristics" { print $2; exit }' "$headers")
  magic=$(awk '$1 == "Magic" { print $2; exit }' "$headers")
  has() { [ $((0x$flags & $1)) -ne 0 ]; }
  has 0x40 || fail "$name: no DYNAMIC_BASE (ASLR)"
  has 0x100 || fail "$name: no NX_COMPAT (DEP)"
  if [ "$magic" = 020b ]; then
    has 0x20 || fail "$name: no HIGH_ENTROPY_VA (64-bit ASLR)"
  else
    has 0x400 || fail "$name: no NO_SEH"
  fi
  awk '/Base Relocation Directory/ { if ($4 != "00000000") found = 1 } END { exit !found }' "$headers" ||
    fail "$name: no base relocations, so ASLR cannot move it"
  # The section table, 40 bytes a section, its characteristics at 36: MEM_EXECUTE 0x20000000,
  # MEM_WRITE 0x80000000.
  local pe sections table i at characteristics
  pe=$(u32 "$binary" 60)
  sections=$(u16 "$binary" $((pe + 6)))
  table=$((pe + 24 + $(u16 "$binary" $((pe + 20)))))
  i=0
  while [ $i -lt "$sections" ]; do
    at=$((table + 40 * i))
    characteristics=$(u32 "$binary" $((at + 36)))
    [ $((characteristics & 0xA0000000)) -ne $((0xA0000000)) ] ||
      fail "$name: section $(dd if="$binary" bs=1 skip=$at count=8 2>/dev/null | tr -d '\0') is writable and executable"
    i=$((i + 1))
  done
  local checks
  # x86 and x64 call, ARM64 branches with link (bl).
  checks=$("$objdump" -d "$binary" | grep -Ec '(call|bl)[[:space:]].*<_*__stack_chk_fail>')
  [ "$checks" -ge 10 ] || fail "$name: $checks calls to __stack_chk_fail: built without the stack protector"
  "$objdump" -t "$binary" | grep -q 'seed_stack_guard' || fail "$name: the stack guard is not seeded by stack_guard.cpp"
  grep -q 'CryptGenRandom' "$headers" && fail "$name: imports CryptGenRandom (libssp's guard)"
  control_flow_guard "$binary" "$name" "$flags" "$magic"
  [ $failures -eq "$before" ] &&
    echo "ok: $name: DllCharacteristics $flags, relocations, no writable code, $checks guard checks, $targets call targets"
}

# Control Flow Guard: GUARD_CF in the header, and the load configuration that makes it work, which
# the loader reads: large enough to hold the guard fields, the pointer through which guarded calls
# go, the table of valid call targets with the flags saying the code is instrumented and the table
# is there, and every export in that table (a host calls the exports through a pointer it got
# from GetProcAddress). On x64 (not ARM64) also CET shadow-stack compatibility, from the debug directory.
control_flow_guard() {  # BINARY NAME DLLCHARACTERISTICS MAGIC
  local binary=$1 name=$2 flags=$3 magic=$4 info=$work/hardening-readobj
  targets=0
  has 0x4000 || fail "$name: no GUARD_CF: built without Control Flow Guard (-mguard=cf)"
  "$readobj" --file-headers --coff-load-config --coff-exports --coff-debug-directory "$binary" >"$info" ||
    { fail "$readobj $binary"; return; }
  local size guard_flags check_pointer count
  size=$(awk '/^LoadConfig \[/ { inside = 1 } inside && $1 == "Size:" { print $2; exit }' "$info")
  guard_flags=$(awk '$1 == "GuardFlags" { gsub(/[()]/, "", $3); print $3; exit }' "$info")
  check_pointer=$(awk '$1 == "GuardCFCheckFunction:" { print $2; exit }' "$info")
  count=$(awk '$1 == "GuardCFFunctionCount:" { print $2; exit }' "$info")
  local needed=$([ "$magic" = 020b ] && echo 148 || echo 92)  # the end of GuardFlags
  if [ -z "$size" ]; then
    fail "$name: no load configuration (_load_config_used): the guard is never set up"
    return
  fi
  [ $((size)) -ge "$needed" ] || fail "$name: load configuration of $((size)) bytes ends before the guard fields"
  [ -n "$check_pointer" ] && [ $((check_pointer)) -ne 0 ] ||
    fail "$name: the load configuration names no guard check function pointer"
  [ -n "$guard_flags" ] && [ $((guard_flags & 0x100)) -ne 0 ] ||
    fail "$name: GuardFlags ${guard_flags:-missing} lack CF_INSTRUMENTED (0x100)"
  [ -n "$guard_flags" ] && [ $((guard_flags & 0x400)) -ne 0 ] ||
    fail "$name: GuardFlags ${guard_flags:-missing} lack CF_FUNCTION_TABLE_PRESENT (0x400)"
  [ "${count:-0}" -gt 0 ] || fail "$name: the guard's function table is empty"
  # The table's addresses, and each export's (image base + RVA) that is not among them.
  local missing
  missing=$(awk 'function hex(text,  i, value) {  # mawk reads no hexadecimal
      text = tolower(text); sub(/^0x/, "", text); value = 0
      for (i = 1; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
      return sprintf("%.0f", value) }
    $1 == "ImageBase:" { base = hex($2) }
    /^GuardFidTable \[/ { table = 1; next } table && /^\]/ { table = 0 }
    table && $1 ~ /^0x/ { valid[hex($1)] = 1; n++ }
    /^Export \{/ { export = 1 } export && $1 == "Name:" { export_name = $2 }
    export && $1 == "RVA:" { names[sprintf("%.0f", hex($2) + base)] = export_name; export = 0 }
    END { for (a in names) if (!(a in valid)) printf "%s ", names[a]; print ""; print n + 0 > "/dev/stderr" }' \
    "$info" 2>"$info.count")
  targets=$(cat "$info.count")
  [ "$targets" = "${count:-0}" ] || fail "$name: $targets addresses in the guard's function table, GuardCFFunctionCount $count"
  [ -z "${missing% }" ] || fail "$name: exports that are no valid call target: ${missing% }"
  # CET is x64's: ARM64 images (also PE32+) have no shadow-stack flag.
  if [ "$magic" = 020b ] && ! grep -q 'IMAGE_FILE_MACHINE_ARM64' "$info"; then
    grep -q 'IMAGE_DLL_CHARACTERISTICS_EX_CET_COMPAT' "$info" || fail "$name: not CET shadow-stack compatible (/cetcompat)"
  fi
}

if [ $only_hardening -eq 0 ]; then
  imports_and_version
  hardening "$dll"
fi
for binary in "$@"; do hardening "$binary"; done
exit $((failures > 0))
