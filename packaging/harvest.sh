#!/usr/bin/env bash
# Harvests the class's registry entries from the DLL's own registration, for the MSI tables.
#   packaging/harvest.sh ARCH DLL OUT.reg WORKDIR
# Boots a scratch Wine prefix in WORKDIR (x64 and arm64: a 64-bit one, x86: a 32-bit one; arm64
# in the ARM64 root of tools/test-arm64.sh, with WORKDIR inside the checkout), copies DLL to
# C:\stage\ARCH\Corvane.dll, registers it with regsvr32 of its bitness and exports, with
# regedit of that bitness, the class's keys: its CLSID, both ProgIDs (read from the CLSID key),
# the type library and the interface. Fails when the registration wrote a key outside these,
# so that a new entry cannot be left out of the packages unnoticed. The prefix is removed after.
set -euo pipefail
arch=$1 dll=$2 out=$3
mkdir -p "$4"
work=$(cd "$4" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)

[[ $arch == x64 || $arch == x86 || $arch == arm64 ]] || { echo "harvest: unknown architecture $arch" >&2; exit 1; }
# The identifiers and the Wine programs, as the build of that architecture found them.
. "$root/build/$arch/corvane-build.sh"
. "$root/tools/wine-prefix.sh"
clsid=$CORVANE_CLSID libid=$CORVANE_LIBID iid=$CORVANE_IID
if [ "$arch" = x86 ]; then winearch=win32 wine=$CORVANE_WINE; else winearch=win64 wine=$CORVANE_WINE64; fi
log="$work/harvest-$arch.log"
trap 'prefix_stop; rm -rf "$WINEPREFIX"' EXIT
if ! prefix_boot "$work/prefix-$arch" $winearch "$log"; then
  echo "harvest: the $arch prefix did not boot:" >&2
  cat "$log" >&2
  exit 1
fi

# Wine's output goes to a file, never a pipe: a program left in the background would hold it.
wine_do() { "$wine" "$@" >>"$log" 2>&1 </dev/null; }
# The keys of the machine's classes (lower case) before and after, from the registry file Wine
# writes when its server exits.
class_keys() { grep -o '^\[Software\\\\Classes\\\\[^]]*\]' "$WINEPREFIX/system.reg" | tr '[:upper:]' '[:lower:]' | LC_ALL=C sort; }
class_keys >"$work/keys-before-$arch"

mkdir -p "$WINEPREFIX/drive_c/stage/$arch"
cp "$dll" "$WINEPREFIX/drive_c/stage/$arch/Corvane.dll"
wine_do regsvr32 /s "C:\\stage\\$arch\\Corvane.dll" || { echo "harvest: regsvr32 failed ($arch)" >&2; cat "$log" >&2; exit 1; }

export_key() {  # appends the export of HKEY_CLASSES_ROOT\$1 (UTF-8, without its header line)
  local file="$WINEPREFIX/drive_c/export.reg"
  rm -f "$file"
  wine_do regedit /e 'C:\export.reg' "HKEY_CLASSES_ROOT\\$1"
  [ -s "$file" ] || { echo "harvest: HKEY_CLASSES_ROOT\\$1 not registered ($arch)" >&2; exit 1; }
  iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r' | sed '1{/^Windows Registry Editor/d}' >>"$out.tmp"
}
value_of() {  # the default value of a key in the export so far
  awk -v key="[HKEY_CLASSES_ROOT\\$1]" '$0 == key { getline; sub(/^@="/, ""); sub(/"$/, ""); print; exit }' "$out.tmp"
}
: >"$out.tmp"
export_key "CLSID\\{$clsid}"
progid=$(value_of "CLSID\\{$clsid}\\ProgID")
vi_progid=$(value_of "CLSID\\{$clsid}\\VersionIndependentProgID")
[ -n "$progid" ] && [ -n "$vi_progid" ] || { echo "harvest: the class key names no ProgID ($arch)" >&2; exit 1; }
for key in "$progid" "$vi_progid" "TypeLib\\{$libid}" "Interface\\{$iid}"; do
  export_key "$key"
done

prefix_flush
class_keys >"$work/keys-after-$arch"
# Every key the registration added lies below one of the exported keys (in either view).
export HARVEST_ROOTS="CLSID\\{$clsid}
TypeLib\\{$libid}
Interface\\{$iid}
$progid
$vi_progid"
stray=$(comm -13 "$work/keys-before-$arch" "$work/keys-after-$arch" | awk '
  BEGIN { n = split(tolower(ENVIRON["HARVEST_ROOTS"]), roots, "\n") }
  {
    key = $0; gsub(/\\\\/, "\\", key); sub(/^\[software\\classes\\/, "", key); sub(/\]$/, "", key)
    sub(/^wow6432node\\/, "", key)
    for (i = 1; i <= n; i++)
      if (key == roots[i] || index(key, roots[i] "\\") == 1) next
    print key
  }')
if [ -n "$stray" ]; then
  echo "harvest: the registration wrote keys the packages would not carry ($arch):" >&2
  echo "$stray" >&2
  exit 1
fi
mv "$out.tmp" "$out"
