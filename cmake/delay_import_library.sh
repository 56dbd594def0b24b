#!/bin/sh
# Writes a short-form import library of DLL, as lld can delay-load it, with every function
# that mingw-w64's import library of it names: lld delay-loads only from short-form import
# libraries, and mingw-w64's are GNU dlltool's long form. Names and (on x86) the stdcall
# decorations are read from mingw-w64's library, so none is typed in here.
#   delay_import_library.sh NM DLLTOOL MACHINE MINGW_LIBRARY DLL OUTPUT
nm=$1 dlltool=$2 machine=$3 library=$4 dll=$5 output=$6
def=$output.def
{
  echo "LIBRARY $dll"
  echo "EXPORTS"
  # x86 symbols carry one more leading underscore (__imp__Name@8), x64 ones none (__imp_Name).
  "$nm" --defined-only "$library" | awk -v x86="$([ "$machine" = i386 ] && echo 1)" '
    $3 ~ /^__imp_/ { name = substr($3, 7); if (x86) name = substr(name, 2); print name }' | LC_ALL=C sort -u
} >"$def" || exit 1
[ "$(wc -l <"$def")" -gt 2 ] || { echo "delay_import_library.sh: no functions in $library" >&2; exit 1; }
"$dlltool" -m "$machine" -k -d "$def" -l "$output"
