#!/usr/bin/env bash
# No shipped program or DLL takes a library from its own folder or the current one. Beside each
# shipped file of one architecture (corvane-check.exe, and Corvane.dll as regsvr32 and a host in
# another folder load it), a stand-in is planted for every library it imports that is not a
# known DLL of Windows, and for every library named "planted" in system_dlls.txt (those that
# the programs, or builds before them, load by name). Each runs with native libraries before
# Wine's own for those names (WINEDLLOVERRIDES name=n,b), which is what Windows does for a
# library that is not a known DLL. A stand-in that is loaded leaves "<its path>.ran" and ends
# the process with exit code 86 (tests/e2e/planted_dll.c). Wine's loader trace must show no
# library loaded from the planted folders but Corvane.dll.
#   planted_dll_test.sh ARCH BIN_DIR CC OBJDUMP SYSTEM_DLLS WORK_DIR [CHECK_EXE]
# CHECK_EXE: another corvane-check.exe to test in place of BIN_DIR's (an older build, say).
# Runs in the build's own prefix (build/ARCH/wineprefix, its wineserver started); registers the
# DLL machine-wide while it runs, so ctest gives it the registration lock.
set -uo pipefail
arch=$1 bin=$2 cc=$3 objdump=$4 system_dlls=$5 work=$6 check_exe=${7:-$2/corvane-check.exe}
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/support/checks.sh"
. "$root/build/$arch/corvane-build.sh"
export WINEPREFIX=$root/build/$arch/wineprefix WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
wine=$([ "$arch" = x64 ] && echo "$CORVANE_WINE64" || echo "$CORVANE_WINE")
drive=$WINEPREFIX/drive_c
top=$drive/planted-$arch
rm -rf "$work" "$top"
mkdir -p "$work" "$top/check" "$top/dll" "$top/host"
work=$(cd "$work" && pwd) bin=$(cd "$bin" && pwd) check_exe=$(cd "$(dirname "$check_exe")" && pwd)/$(basename "$check_exe")
t=$work
trap 'rm -rf "$top"' EXIT

# The libraries a PE file imports, lower case, one a line.
imports() { "$objdump" -p "$1" | awk '/DLL Name:/ { print tolower($3) }' | sort -u; }
listed() { awk -v kind="$1" '$1 == kind { print tolower($2) }' "$system_dlls"; }
# The names to plant beside a file: its imports that are no known DLL, and the planted list.
to_plant() { { imports "$1" | grep -vxF -f <(listed known); listed planted; } | sort -u; }

# stand_in NAME FOLDER PE: a stand-in for NAME in FOLDER, exporting what PE imports from it.
stand_in() {
  local name=$1 folder=$2 pe=$3 def=$work/$1.def
  { echo "LIBRARY $name"; echo EXPORTS
    "$objdump" -p "$pe" | awk -v lib="$name" '
      /DLL Name:/ { on = tolower($3) == lib; entries = 0; next }
      on && /^[ \t]*vma:/ { entries = 1; next }
      NF == 0 { entries = 0; next }
      on && entries && $1 ~ /^[0-9a-f]+$/ { n = ($2 == "<none>" || NF >= 4) ? $4 : $3; print n "=planted_stub" }'
  } >"$def"
  local entry=DllMain
  [ "$arch" = x86 ] && entry=_DllMain@12
  "$cc" -shared -nostartfiles -Wl,--entry,$entry -o "$folder/$name" "$root/tests/e2e/planted_dll.c" "$def" -lkernel32 \
    >"$work/cc-$name.log" 2>&1 || { cat "$work/cc-$name.log"; return 1; }
}
# plant FOLDER PE: every stand-in for PE into FOLDER; their names in $work/planted-<folder>.
plant() {
  local folder=$1 pe=$2 name list=$work/planted-$(basename "$1")
  to_plant "$pe" >"$list"
  while read -r name; do stand_in "$name" "$folder" "$pe" || return 1; done <"$list"
  [ -s "$list" ] || { echo "nothing to plant for $pe"; return 1; }
}
# The overrides: native first for every planted name, Wine's usual ones kept.
overrides() { cat "$work"/planted-* | sed 's/\.dll$//' | sort -u | awk '{ printf "%s=n,b;", $1 }'; }

# run FOLDER PROGRAM ARGS: from FOLDER as the current folder too, the loader traced.
run() {
  local folder=$1; shift
  find "$top" -name '*.ran' -delete
  (cd "$folder" && WINEDLLOVERRIDES="$(overrides)mscoree,mshtml=" WINEDEBUG=+loaddll "$wine" "$@" \
    >"$work/out" 2>"$work/err" </dev/null)
  echo $? >"$work/status"
}
# untouched WHAT: no stand-in ran, the process did not end with 86, and the trace shows loads,
# none of them from the planted folders but Corvane.dll's.
untouched() {
  local ran
  ran=$(find "$top" -name '*.ran' | sed "s|^$drive/||")
  [ -z "$ran" ] || { echo "$1 loaded a stand-in: $ran (exit code $(cat "$work/status"))"; return 1; }
  [ "$(cat "$work/status")" != 86 ] || { echo "$1 ended with the stand-in's exit code 86"; return 1; }
  grep -q 'Loaded L"' "$work/err" || { echo "no loader trace from $1"; head -n 20 "$work/err"; return 1; }
  local foreign
  foreign=$(grep -i 'Loaded L"C:\\\\planted-' "$work/err" | grep -vi 'corvane\.dll"\|\.exe"' || true)
  [ -z "$foreign" ] || { echo "$1 loaded from a planted folder: $foreign"; return 1; }
}

check "the system library list has known DLLs and planted ones" eval '[ -n "$(listed known)" ] && [ -n "$(listed planted)" ]'

# --- corvane-check, as unpacked from the SDK: beside its DLL, run from its own folder -----------
cp "$check_exe" "$top/check/corvane-check.exe"
cp "$bin/Corvane.dll" "$top/check/"
check "$arch corvane-check: stand-ins planted beside it ($(to_plant "$check_exe" | tr '\n' ' '))" plant "$top/check" "$check_exe"
run "$top/check" 'C:\planted-'$arch'\check\corvane-check.exe'
check "$arch corvane-check: no stand-in loaded" untouched corvane-check
check "$arch corvane-check: it ran to its report" grep -q '^corvane-check ' "$work/out"
run "$top/check" 'C:\planted-'$arch'\check\corvane-check.exe' --json
check "$arch corvane-check --json: no stand-in loaded" untouched "corvane-check --json"

# --- Corvane.dll: registered by regsvr32, created by a host in another folder -----------------
cp "$bin/Corvane.dll" "$top/dll/"
cp "$bin/corvane_e2e_client.exe" "$top/host/"
check "$arch Corvane.dll: stand-ins planted beside it" plant "$top/dll" "$bin/Corvane.dll"
dll='C:\planted-'$arch'\dll\Corvane.dll'
run "$top/dll" regsvr32 /s "$dll"
check "$arch Corvane.dll: regsvr32 registers it, no stand-in loaded" eval 'untouched regsvr32 && [ "$(cat "$work/status")" = 0 ]'
run "$top/host" 'C:\planted-'$arch'\host\corvane_e2e_client.exe' late PlantedDllTest
check "$arch Corvane.dll: a host elsewhere creates it, no stand-in loaded" untouched "the host"
check "$arch Corvane.dll: the host created the object from the planted folder" \
  eval 'grep -q "^done" "$work/out" || { cat "$work/out"; false; }'
run "$top/dll" regsvr32 /s /u "$dll"
check "$arch Corvane.dll: regsvr32 /u removes it, no stand-in loaded" untouched "regsvr32 /u"
WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" reg delete 'HKCU\Software\Ombrith\PlantedDllTest' /f >/dev/null 2>&1 </dev/null

# The detection can fail: a stand-in loaded by its full path is seen.
seen() {
  stand_in version.dll "$top/host" "$check_exe" || return 1
  run "$top/host" rundll32 'C:\planted-'$arch'\host\version.dll,planted_stub'
  ! untouched rundll32 >/dev/null
}
check "a stand-in that is loaded is seen" seen
finish
