#!/usr/bin/env bash
# Writes the WiX source of one package from its template and the harvested registrations.
#   packaging/wxs.sh PACKAGE VERSION HARVEST_DIR OUT.wxs
# PACKAGE is x64 (both DLLs), x86 (the x86 DLL) or arm64 (the ARM64 and the x86 DLL); HARVEST_DIR
# holds x64.reg and x86.reg from packaging/harvest.sh. The ARM64 DLL's entries are the x64 DLL's
# (packaging/architectures.sh), with the ARM64 DLL's file in its path. The harvested paths of the
# DLL and its folder become the installed file ([#fileid]) and folder ([DIRECTORY]).
set -euo pipefail
package=$1 version=$2 harvest=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/guid.sh"

# Windows Installer versions: major.minor.build[.revision], at most 255.255.65535; only the
# first three fields count when versions are compared.
IFS=. read -r major minor build revision rest <<<"$version"
if ! [[ $major =~ ^[0-9]+$ && $minor =~ ^[0-9]+$ && $build =~ ^[0-9]+$ && ${revision:-0} =~ ^[0-9]+$ && -z ${rest:-} ]] ||
   ((major > 255 || minor > 255 || build >= 65535)); then
  echo "wxs: $version is not a Windows Installer version" >&2
  exit 1
fi
next_version="$major.$minor.$((build + 1))"

# The product code changes with every version and package (a major upgrade needs a new one) and
# is the same for every build of one: a name-based GUID.
product_code=$(name_guid "Ombrith Corvane $package $version")

# entries ARCH FILE_ID DIRECTORY: the harvested entries of one DLL, its paths replaced.
entries() {
  awk -f "$here/reg-entries.awk" "$harvest/$1.reg" |
  STAGE_FILE="C:\\stage\\$1\\Corvane.dll" STAGE_DIR="C:\\stage\\$1\\" FILE_ID="[#$2]" DIR_ID="[$3]" \
  awk -F'\t' -v OFS='\t' '
    BEGIN { file = tolower(ENVIRON["STAGE_FILE"]); dir = tolower(ENVIRON["STAGE_DIR"]) }
    {
      if (tolower($4) == file) $4 = ENVIRON["FILE_ID"]
      else if (tolower($4) == dir) $4 = ENVIRON["DIR_ID"]
      else if (index(tolower($4), "c:\\stage\\") || $4 ~ /[][]/ || substr($4, 1, 1) == "#") {
        print "wxs: harvested value the package cannot carry as it is: " $0 > "/dev/stderr"; exit 1
      }
      print
    }'
}

# x64 package: the x64 DLL's entries in the 64-bit view. From the x86 DLL's, in the 32-bit view:
# its CLSID and Interface keys (Windows keeps them apart per view) and whatever the shared keys
# get from it alone (its win32 type-library path); a shared value both write is taken once,
# from the x64 DLL.
only_own_view() {  # x64 entries, x86 entries
  awk -F'\t' '
    NR == FNR { seen[tolower($1) "\t" tolower($2)] = 1; next }
    tolower($1) ~ /^(clsid|interface)\\/ || !((tolower($1) "\t" tolower($2)) in seen)
  ' "$1" "$2"
}

to_xml() {  # entries on stdin -> RegistryValue elements
  awk -F'\t' '
    function xml(s) { gsub(/&/, "\\&amp;", s); gsub(/</, "\\&lt;", s); gsub(/>/, "\\&gt;", s); gsub(/"/, "\\&quot;", s); return s }
    {
      name = $2 == "" ? "" : " Name=\"" xml($2) "\""
      if ($3 == "key") { name = " Name=\"*\""; type = "string" } else type = $3
      printf "              <RegistryValue Root=\"HKCR\" Key=\"%s\"%s Type=\"%s\" Value=\"%s\"/>\n", xml($1), name, type, xml($4)
    }'
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
case $package in
  x64)
    entries x64 Corvane.dll.x64 INSTALLDIR64 >"$tmp/x64"
    entries x86 Corvane.dll.x86 INSTALLDIR32 >"$tmp/x86-all"
    only_own_view "$tmp/x64" "$tmp/x86-all" >"$tmp/x86"
    ;;
  x86)
    entries x86 Corvane.dll.x86 INSTALLDIR >"$tmp/x86"
    ;;
  arm64)
    # The x64 package's x86 half, as it is; the ARM64 DLL in the 64-bit view.
    entries x64 Corvane.dll.arm64 INSTALLDIR64 >"$tmp/arm64"
    entries x64 Corvane.dll.x64 INSTALLDIR64 >"$tmp/x64"
    entries x86 Corvane.dll.x86 INSTALLDIR32 >"$tmp/x86-all"
    only_own_view "$tmp/x64" "$tmp/x86-all" >"$tmp/x86"
    ;;
  *) echo "wxs: unknown package $package" >&2; exit 1 ;;
esac
for arch in x64 x86 arm64; do
  [ -f "$tmp/$arch" ] && to_xml <"$tmp/$arch" >"$tmp/$arch.xml"
done

awk -v version="$version" -v next_version="$next_version" -v product_code="$product_code" -v tmp="$tmp" '
  /^@REGISTRY_(X64|X86|ARM64)@$/ {
    file = tmp "/" tolower(substr($0, 11, length($0) - 11)) ".xml"
    while ((getline line < file) > 0) print line
    close(file)
    next
  }
  { gsub(/@VERSION@/, version); gsub(/@NEXT_VERSION@/, next_version); gsub(/@PRODUCT_CODE@/, product_code); print }
' "$here/corvane-$package.wxs.in" >"$out"
