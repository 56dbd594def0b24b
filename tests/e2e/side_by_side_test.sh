#!/usr/bin/env bash
# Both bitnesses side by side in one 64-bit Wine prefix: the x64 DLL registered by the 64-bit
# regsvr32 (its entries land in the 64-bit registry view), the x86 DLL by the 32-bit one (the
# 32-bit view), each from a folder of its own. Unregistering one leaves the other working and
# takes only its own view's entries; unregistering the last one, or the only one, leaves no key
# of the class in either view; a per-user unregistration looks for the other view among the
# user's classes only. Both DLLs registered and removed per user, in every order, leave the
# machine's classes of both views as they were, with and without a machine-wide registration. The DLLs are build/<arch>/bin/Corvane.dll, or
# $CORVANE_DLL_DIR/<arch>/Corvane.dll when that is set. Ends with "N passed, N failed"; exits 1
# on any failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
t=$root/build/side-by-side
rm -rf "$t"
mkdir -p "$t"

. "$root/tests/support/checks.sh"

# The identifiers and the Wine programs, as the build found them.
. "$root/build/x64/corvane-build.sh"
. "$root/tools/wine-prefix.sh"
clsid={$CORVANE_CLSID} libid={$CORVANE_LIBID} iid={$CORVANE_IID}

# --- A 64-bit prefix of our own, each DLL in a folder of its own ------------------------------
wine_out=$t/wine.out
trap prefix_stop EXIT
if ! prefix_boot "$t/prefix" win64 "$t/wineboot.log"; then fail "64-bit prefix" "$t/wineboot.log"; finish; fi
prefix_serve
for arch in x86 x64; do
  dll=${CORVANE_DLL_DIR:+$CORVANE_DLL_DIR/$arch/Corvane.dll}
  mkdir -p "$WINEPREFIX/drive_c/Corvane/$arch"
  cp "${dll:-$root/build/$arch/bin/Corvane.dll}" "$WINEPREFIX/drive_c/Corvane/$arch/"
done

last_line_is() { tr -d '\r' <"$t/wine.out" | tail -n 1 | grep -qxF -- "$1" || { tr -d '\r' <"$t/wine.out"; return 1; }; }

# register/unregister ARCH: regsvr32 of the DLL's own bitness.
register() { $(run_of "$1") regsvr32 /s "C:\\Corvane\\$1\\Corvane.dll" || { echo "exit code $?"; return 1; }; }
unregister() { $(run_of "$1") regsvr32 /u /s "C:\\Corvane\\$1\\Corvane.dll" || { echo "exit code $?"; return 1; }; }
# cscript of ARCH's bitness creates the class by both ProgIDs and round-trips a value.
roundtrip() {
  local arch=$([ "$1" = x64 ] && echo AMD64 || echo x86)
  $(run_of "$1") cscript //nologo 'Z:'"${root//\//\\}"'\tests\package\roundtrip.vbs' "side by side" ||
    { tr -d '\r' <"$t/wine.out"; return 1; }
  last_line_is "roundtrip ok $arch"
}
# cscript of ARCH's bitness finds no class to create (error 429).
no_class() {
  $(run_of "$1") cscript //nologo 'Z:'"${root//\//\\}"'\tests\package\roundtrip.vbs' "side by side" || true
  last_line_is 'failed: CreateObject("Ombrith.Stavrel") (error 429)'
}

# keys ARCH NAME...: exactly these keys of the class are in ARCH's registry view below $classes
# (HKEY_CLASSES_ROOT unless set), as seen by reg.exe of that bitness. The names are those of the
# table below.
key_path() {
  case $1 in
    clsid) echo "CLSID\\$clsid" ;;
    progid) echo "Ombrith.Stavrel" ;;
    progid1) echo "Ombrith.Stavrel.1" ;;
    typelib) echo "TypeLib\\$libid" ;;
    win32|win64) echo "TypeLib\\$libid\\1.0\\0\\$1" ;;
    interface) echo "Interface\\$iid" ;;
  esac
}
# Names in $unchecked are left out of both lists.
keys() {
  local arch=$1 name found="" expected="" key status; shift
  for name in "$@"; do expected="$expected $name"; done
  for name in clsid progid progid1 typelib win32 win64 interface; do
    case " ${unchecked:-} " in *" $name "*) continue ;; esac
    # reg answers 0 for a key that is there and 1 for one it cannot find; any other end (reg did
    # not start, or Wine failed otherwise) says nothing of the key and fails the check as such.
    key="${classes:-HKCR}\\$(key_path $name)" status=0
    $(run_of "$arch") reg query "$key" || status=$?
    case $status in
      0) found="$found $name" ;;
      1) ;;
      *) echo "reg query $key ($arch) ended with exit code $status:"; tr -d '\r' <"$wine_out"; return 1 ;;
    esac
  done
  [ "$found" = "$expected" ] || { echo "expected:$expected"; echo "found:   $found"; return 1; }
}
all="clsid progid progid1 typelib win32 win64 interface"
shared="progid progid1 typelib"

# --- Both registered ---------------------------------------------------------------------------
check "register x64 with the 64-bit regsvr32" register x64
check "register x86 with the 32-bit regsvr32" register x86
check "64-bit view: the class, both ProgIDs, the type library for both, the interface" keys x64 $all
check "32-bit view: the class, both ProgIDs, the type library for both, the interface" keys x86 $all
check "both registered: 64-bit cscript round-trips a value" roundtrip x64
check "both registered: 32-bit cscript round-trips a value" roundtrip x86

# The per-user walk looks for the other view among the user's classes: the machine-wide x86
# registration does not keep the user's x64 one from going whole.
# register_user/unregister_user ARCH: regsvr32 of the DLL's own bitness, for the current user.
register_user() { $(run_of "$1") regsvr32 /s /n /i:user "C:\\Corvane\\$1\\Corvane.dll" || { echo "exit code $?"; return 1; }; }
unregister_user() { $(run_of "$1") regsvr32 /u /s /n /i:user "C:\\Corvane\\$1\\Corvane.dll" || { echo "exit code $?"; return 1; }; }
check "per user: register x64 for the current user as well" register_user x64
user_keys() { classes='HKCU\Software\Classes' keys "$@"; }
check "per user: the user's classes hold the class" user_keys x64 clsid progid progid1 typelib win64 interface
check "per user: unregister x64 for the current user" unregister_user x64
check "per user: nothing of the class left in the user's classes" user_keys x64
check "per user: the machine-wide 64-bit view is untouched" keys x64 $all
check "per user: the machine-wide 32-bit view keeps the class, both ProgIDs, both type libraries, the interface" \
  keys x86 $all
for arch in x64 x86; do
  check "per user gone: $arch cscript still round-trips a value" roundtrip $arch
done
check "register x64 machine-wide again" register x64
check "both views whole again" keys x86 $all

# --- Unregister x86: x64 keeps working ---------------------------------------------------------
check "unregister x86" unregister x86
check "x86 gone: 64-bit cscript still round-trips a value" roundtrip x64
check "x86 gone: 32-bit cscript finds no class" no_class x86
check "x86 gone: the 64-bit view keeps all but the win32 type library" keys x64 clsid $shared win64 interface
check "x86 gone: the 32-bit view loses its class and the win32 type library" keys x86 $shared win64 interface

# --- Register x86 again, unregister x64: x86 keeps working -------------------------------------
check "register x86 again" register x86
check "x86 back: 32-bit cscript round-trips a value" roundtrip x86
check "unregister x64" unregister x64
check "x64 gone: 32-bit cscript still round-trips a value" roundtrip x86
check "x64 gone: 64-bit cscript finds no class" no_class x64
check "x64 gone: the 32-bit view keeps all but the win64 type library" keys x86 clsid $shared win32 interface
check "x64 gone: the 64-bit view loses its class and the win64 type library" keys x64 $shared win32 interface

# --- Unregister the last one: nothing left -----------------------------------------------------
check "unregister x86, the last one" unregister x86
check "none registered: 32-bit cscript finds no class" no_class x86
for arch in x64 x86; do
  check "none registered: no key of the class in the $arch view" keys $arch
done

# --- One bitness alone: registers and unregisters whole, as before ------------------------------
for arch in x64 x86; do
  check "$arch alone: registers" register $arch
  check "$arch alone: its cscript round-trips a value" roundtrip $arch
  check "$arch alone: unregisters" unregister $arch
  for view in x64 x86; do
    check "$arch alone, unregistered: no key of the class in the $view view" keys $view
  done
done

# --- Both DLLs per user, in every order: the machine's classes as they were --------------------
# machine_classes: every machine-wide key of the class with its values and subkeys, as reg.exe
# of each bitness shows it in its view.
# A reg that ends otherwise than with 0 (shown) or 1 (not found) did not answer: that line says so,
# and so the comparison fails as that, not as a missing key.
machine_classes() {
  local arch name status
  for arch in x64 x86; do
    for name in clsid progid progid1 typelib interface; do
      echo "== $arch view: $(key_path $name)"
      status=0
      $(run_of $arch) reg query "HKLM\\Software\\Classes\\$(key_path $name)" /s || status=$?
      case $status in
        0) tr -d '\r' <"$t/wine.out" ;;
        1) echo "(none)" ;;
        *) echo "(reg did not answer: exit code $status)"; tr -d '\r' <"$t/wine.out" ;;
      esac
    done
  done
}
machine_as_before() { machine_classes >"$t/machine.now"; diff "$t/machine.before" "$t/machine.now"; }
# per_user_orders LABEL: for either DLL registered first and either removed first, the machine's
# classes are as before after every step, and nothing of the class is left in the user's.
per_user_orders() {
  local label=$1 first second gone last
  machine_classes >"$t/machine.before"
  for first in x64 x86; do
    second=$([ $first = x64 ] && echo x86 || echo x64)
    for gone in x64 x86; do
      last=$([ $gone = x64 ] && echo x86 || echo x64)
      local order="$label, $first registered first, $gone removed first"
      check "$order: register $first per user" register_user $first
      check "$order: the machine's classes as before" machine_as_before
      check "$order: register $second per user" register_user $second
      check "$order: the machine's classes as before, both registered" machine_as_before
      check "$order: remove $gone per user" unregister_user $gone
      check "$order: the machine's classes as before, $gone removed" machine_as_before
      check "$order: remove $last per user" unregister_user $last
      check "$order: the machine's classes as before, both removed" machine_as_before
      for view in x64 x86; do
        check "$order: nothing of the class left in the user's classes ($view view)" user_keys $view
      done
    done
  done
}
per_user_orders "nothing machine-wide"
check "nothing machine-wide: still no key of the class in the 64-bit view" keys x64
check "register x64 machine-wide for the per-user orders" register x64
check "register x86 machine-wide for the per-user orders" register x86
per_user_orders "both machine-wide"
for arch in x64 x86; do
  check "both machine-wide, per user gone: $arch cscript still round-trips a value" roundtrip $arch
done
check "unregister x64 machine-wide after the per-user orders" unregister x64
check "unregister x86 machine-wide after the per-user orders" unregister x86
for view in x64 x86; do
  check "after the per-user orders: no key of the class in the $view view" keys $view
done

# The prefix is large; a passing run leaves none.
prefix_stop
[ $failed -eq 0 ] && rm -rf "$WINEPREFIX"
finish
