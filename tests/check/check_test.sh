#!/usr/bin/env bash
# corvane-check against the broken installations users meet, each made the way it happens to
# them (the real regsvr32 of each bitness, a DLL deleted or replaced after registration, keys
# removed or changed by hand, a per-user registration), in a fresh 64-bit Wine prefix. In each
# state both builds of the check (x64 and x86, from a folder beside their DLL) must name the
# problem and its fix; the fix the report gives is then run, and both checks must exit 0. The
# last check compares the registry before and after both checks ran. The programs are
# build/<arch>/bin/{Corvane.dll,corvane-check.exe}. Ends with "N passed, N failed"; exits 1 on
# any failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
t=$root/build/check-test
rm -rf "$t"
mkdir -p "$t"

. "$root/tests/support/checks.sh"

# The identifiers and the Wine programs, as the build found them.
. "$root/build/x64/corvane-build.sh"
. "$root/tools/wine-prefix.sh"
version=$CORVANE_VERSION clsid={$CORVANE_CLSID} libid={$CORVANE_LIBID}

# --- One 64-bit prefix, its fresh registry kept to start each state from -----------------------
wine_out=$t/wine.out
trap prefix_stop EXIT
if ! prefix_boot "$t/prefix" win64 "$t/wineboot.log"; then fail "64-bit prefix" "$t/wineboot.log"; finish; fi
mkdir -p "$t/fresh"
cp "$WINEPREFIX"/*.reg "$t/fresh/"
drive=$WINEPREFIX/drive_c

# fresh: the registry as wineboot left it, and in C:\Corvane\<arch> each DLL with its check.
fresh() {
  prefix_flush
  cp "$t/fresh"/*.reg "$WINEPREFIX/"
  rm -rf "$drive/Corvane" "$drive/Deploy"
  local a
  for a in x86 x64; do
    mkdir -p "$drive/Corvane/$a" "$drive/Deploy/$a"
    cp "$root/build/$a/bin/Corvane.dll" "$root/build/$a/bin/corvane-check.exe" "$drive/Corvane/$a/"
  done
}

# register ARCH [FOLDER] [FLAGS]: the DLL in C:\FOLDER\ARCH (Corvane by default), regsvr32 of its bitness.
register() {
  $(run_of "$1") regsvr32 /s ${3:-} "C:\\${2:-Corvane}\\$1\\Corvane.dll" || { echo "regsvr32: exit code $?"; return 1; }
}
deploy() { cp "$root/build/$1/bin/Corvane.dll" "$drive/Deploy/$1/"; register "$1" Deploy; }

# report ARCH [ARGS]: runs the check of ARCH from its folder; the report in $t/report-ARCH.
report() {
  local arch=$1 status=0; shift
  $(run_of "$arch") "C:\\Corvane\\$arch\\corvane-check.exe" "$@" || status=$?
  tr -d '\r' <"$t/wine.out" >"$t/report-$arch"
  echo "$status" >"$t/status-$arch"
}
# says ARCH CODE LINE...: the check of ARCH exits with CODE and prints each LINE whole.
says() {
  local arch=$1 code=$2 line; shift 2
  report "$arch"
  [ "$(cat "$t/status-$arch")" = "$code" ] || { echo "exit code $(cat "$t/status-$arch"), expected $code"; cat "$t/report-$arch"; return 1; }
  for line in "$@"; do
    grep -qxF -- "$line" "$t/report-$arch" || { echo "no line: $line"; cat "$t/report-$arch"; return 1; }
  done
}
# host ARCH BITS STATE: the line of BITS-bit hosts starts with "BITS-bit hosts: STATE (...)".
host() {
  grep -q "^$2-bit hosts: $3 (" "$t/report-$1" || { echo "no $2-bit line saying $3"; cat "$t/report-$1"; return 1; }
}
# both CODE LINE...: both checks say it.
both() { says x64 "$@" && says x86 "$@"; }
# fix_commands: the commands of every fix in the x64 check's report, one a line: after "as
# administrator:" or "as the current user, without administrator rights:", on the same line or
# on the indented lines that follow.
fix_commands() {
  awk '/^[0-9]+\. / { on = 0; line = $0
         if (sub(/, as (administrator|the current user, without administrator rights): /, "\n", line)) {
           sub(/^.*\n/, "", line); print line; next }
         if (/, as (administrator|the current user, without administrator rights):$/) on = 1
         next }
       on && /^   / { sub(/^   /, ""); print; next }
       { on = 0 }' "$t/report-x64"
}
# fixes: runs every fix the x64 check's report gives (regsvr32 of the bitness it names, with /s
# added to spare the message box; reg delete, where a key that is not there is no failure), then
# both checks find nothing wrong.
fixes() {
  local program dll
  fix_commands >"$t/fixes"
  [ -s "$t/fixes" ] || { echo "no fix in the report"; return 1; }
  while read -r program dll; do
    case $program in
      'C:\windows\System32\regsvr32.exe') dll=${dll#\"} dll=${dll%\"}; run64 "$program" /s "$dll" ;;
      'C:\windows\SysWOW64\regsvr32.exe') dll=${dll#\"} dll=${dll%\"}; run32 "$program" /s "$dll" ;;
      reg) run64 reg $dll || grep -qi 'unable to find' "$t/wine.out" ;;
      *) echo "not a regsvr32 or reg fix: $program $dll"; return 1 ;;
    esac || { echo "fix failed: $program $dll"; cat "$t/wine.out"; return 1; }
  done <"$t/fixes"
  both 0 "No problem found: hosts of every bitness create Ombrith.Stavrel and call it by name."
}

as_admin=', as administrator:'
regsvr64='C:\windows\System32\regsvr32.exe' regsvr32='C:\windows\SysWOW64\regsvr32.exe'
fix_x64="$as_admin $regsvr64 \"C:\\Corvane\\x64\\Corvane.dll\""
fix_x86="$as_admin $regsvr32 \"C:\\Corvane\\x86\\Corvane.dll\""
fix_of() { [ "$1" = x64 ] && echo "$fix_x64" || echo "$fix_x86"; }
bits() { [ "$1" = x64 ] && echo 64 || echo 32; }
other() { [ "$1" = x64 ] && echo x86 || echo x64; }

# --- Nothing registered ------------------------------------------------------------------------
# As unpacked from the SDK: each check beside its DLL, the other build's folder beside its own.
nothing_line="1. Corvane is not registered on this machine: no entry of the class, its ProgIDs or its type library in any registry view, for the machine or the current user;"
fresh
check "nothing registered: both checks say so and register the DLLs at hand" both 2 \
  "$nothing_line register Corvane's DLLs$as_admin" "   $regsvr64 \"C:\\Corvane\\x64\\Corvane.dll\"" \
  "   $regsvr32 \"C:\\Corvane\\x86\\Corvane.dll\""
check "nothing registered: no host works; each check tried its own bitness" \
  eval 'host x64 32 "NOT WORKING" && grep -qx "64-bit hosts: NOT WORKING (tried here)" "$t/report-x64" && grep -qx "32-bit hosts: NOT WORKING (tried here)" "$t/report-x86"'
check "nothing registered: the fix works" fixes
# A check with no DLL at hand names the MSI, in words that say it installs.
fresh
mkdir -p "$drive/Lone"
cp "$root/build/x64/bin/corvane-check.exe" "$drive/Lone/"
lone() { run64 'C:\Lone\corvane-check.exe'; [ $? = 2 ] && tr -d '\r' <"$t/wine.out" >"$t/report-lone"; }
check "nothing registered, no DLL beside the check: it names the MSI to install" eval 'lone &&
  grep -qxF "$nothing_line install Corvane from Corvane-$version-x64.msi$as_admin msiexec /i Corvane-$version-x64.msi" "$t/report-lone" ||
  { cat "$t/wine.out"; false; }'

# --- One bitness registered: hosts of the other find no class -----------------------------------
for arch in x86 x64; do
  missing=$(other $arch)
  fresh
  check "only $arch registered" register $arch
  check "only $arch registered: both checks name the missing $missing registration" both 3 \
    "1. $(bits $missing)-bit hosts find no class: Corvane is not registered in the $(bits $missing)-bit registry view; register the $missing DLL$(fix_of $missing)"
  check "only $arch registered: $(bits $arch)-bit hosts work, $(bits $missing)-bit ones do not" \
    eval "host x64 $(bits $arch) working && host x64 $(bits $missing) 'NOT WORKING' && host x86 $(bits $arch) working"
  check "only $arch registered: the fix works" fixes
done
check "both registered: the x64 check tried 64-bit hosts, the x86 check 32-bit ones" \
  eval 'host x64 64 working && host x64 32 working && grep -q "^64-bit hosts: working (tried here): C:.Corvane.x64.Corvane.dll, x64, version '"$version"'$" "$t/report-x64" && grep -q "^32-bit hosts: working (tried here): " "$t/report-x86"'

# --- The registered DLL deleted, or replaced by the other architecture's -------------------------
for arch in x64 x86; do
  fresh
  deploy_both() { deploy $arch && register $(other $arch); }
  check "$arch from C:\\Deploy, then its DLL deleted" eval 'deploy_both && rm "$drive/Deploy/$arch/Corvane.dll"'
  check "$arch DLL deleted: both checks name the missing file and the DLL beside them" both 4 \
    "1. $(bits $arch)-bit hosts cannot load Corvane: the DLL registered for them, C:\\Deploy\\$arch\\Corvane.dll, does not exist (the DLL was moved or deleted after it was registered); register the $arch DLL$(fix_of $arch)"
  check "$arch DLL deleted: the fix works" fixes

  fresh
  check "$arch from C:\\Deploy, then the $(other $arch) DLL copied over it" \
    eval 'deploy_both && cp "$root/build/$(other $arch)/bin/Corvane.dll" "$drive/Deploy/$arch/Corvane.dll"'
  check "$arch view holds a $(other $arch) DLL: both checks name the wrong build" both 5 \
    "1. $(bits $arch)-bit hosts cannot load Corvane: the DLL registered for them, C:\\Deploy\\$arch\\Corvane.dll, is not the $arch build (it is $([ $arch = x64 ] && echo 'the 32-bit x86 build' || echo 'the 64-bit x64 build')); register the $arch DLL$(fix_of $arch)"
  check "$arch view holds a $(other $arch) DLL: the fix works" fixes
done

# --- The type library's registration removed; a ProgID taken by another class --------------------
fresh
check "both registered, then the type library's key deleted" eval 'register x64 && register x86 && run64 reg delete "HKCR\\TypeLib\\$libid" /f'
typelib_line() {
  echo "$1. $2-bit hosts create the object but cannot call it by name (late binding): the type library $libid 1.0 is not registered for $2-bit hosts; register the DLL again$3"
}
check "type library gone: both checks name it for both bitnesses" both 8 \
  "$(typelib_line 1 32 "$fix_x86")" "$(typelib_line 2 64 "$fix_x64")"
check "type library gone: the fixes work" fixes

fresh
other_class='{0D5C4B8A-7E21-4F36-9A0B-3C8E1F6D2A47}'
check "both registered, then Ombrith.Stavrel pointed at another class" \
  eval 'register x64 && register x86 && run64 reg add "HKCR\\Ombrith.Stavrel\\CLSID" /ve /d "$other_class" /f'
progid_line="1. Scripts cannot create Ombrith.Stavrel: the ProgID Ombrith.Stavrel names the class $other_class, not Corvane's $clsid; register Corvane again"
check "ProgID of another class: the x64 check names it" says x64 7 "$progid_line$fix_x64"
check "ProgID of another class: the x86 check names it" says x86 7 "$progid_line$fix_x86"
check "ProgID of another class: no host works" eval 'host x64 32 "NOT WORKING" && host x64 64 "NOT WORKING"'
check "ProgID of another class: the fix works" fixes

# --- Registered for the current user only -------------------------------------------------------
# Wine reads only the machine's classes (Windows reads the user's too, except for programs run
# as administrator): the check reports what the hosts here find.
fresh
check "both registered for the current user only" eval 'register x64 Corvane "/n /i:user" && register x86 Corvane "/n /i:user"'
user_line() {
  echo "$1. $2-bit hosts find no class: Corvane is registered for the current user only (HKEY_CURRENT_USER\\Software\\Classes), and Wine reads only the machine's classes; register it for the machine$3"
}
check "per user only: both checks name it for both bitnesses" both 6 \
  "$(user_line 1 32 "$fix_x86")" "$(user_line 2 64 "$fix_x64")"
check "per user only: the fixes work" fixes

# --- A per-user registration whose DLL is gone (registered for the user, then uninstalled) ------
# On Windows the user's entry comes before the machine's: registering for the machine does not
# help, the user's entries must go first. The stale entry is the first problem and gives the exit
# code, as it does over a working machine-wide registration; the fixes run in the order listed.
# Wine keeps one HKEY_CURRENT_USER\Software\Classes\CLSID for both bitnesses, so the x64 DLL
# registered there is the one both views name.
fresh
check "x64 registered for the current user from C:\\Deploy, then its DLL deleted" \
  eval 'cp "$root/build/x64/bin/Corvane.dll" "$drive/Deploy/x64/" && register x64 Deploy "/n /i:user" && rm "$drive/Deploy/x64/Corvane.dll"'
as_user=', as the current user, without administrator rights:'
stale_line="1. Corvane's registration for the current user (HKEY_CURRENT_USER\\Software\\Classes) names C:\\Deploy\\x64\\Corvane.dll, which does not exist (the DLL was removed after it was registered for this user); on Windows this user's hosts read it before the machine's registration and fail, whatever the machine has; remove that registration$as_user"
machine_line="2. Corvane is not registered for the machine: no entry of the class, its ProgIDs or its type library in any registry view of the machine's classes; register Corvane's DLLs$as_admin"
check "stale per-user entry: both checks name it first with the cleanup, then the machine's registration" both 10 \
  "$stale_line" "$machine_line" \
  "   reg delete HKCU\\Software\\Classes\\CLSID\\$clsid /f" \
  "   reg delete HKCU\\Software\\Classes\\TypeLib\\$libid /f"
check "stale per-user entry: no line denies the user's entry it reports" \
  eval '! grep -q "for the machine or the current user" "$t/report-x64" "$t/report-x86"'
check "stale per-user entry: it is not called a registration for the user only" \
  eval '! grep -q "registered for the current user only" "$t/report-x64" "$t/report-x86"'
check "stale per-user entry over a working machine-wide registration: the same exit code, first in the list" \
  eval 'register x64 && register x86 && both 10 "$stale_line" && ! grep -q "^2\\. " "$t/report-x64"'
check "stale per-user entry: the machine's registration undone again, the stale entry still first" \
  eval 'run64 regsvr32 /u /s "C:\\Corvane\\x64\\Corvane.dll" && run32 regsvr32 /u /s "C:\\Corvane\\x86\\Corvane.dll" &&
    both 10 "$stale_line" "$machine_line"'
check "stale per-user entry: the fixes work" fixes
check "stale per-user entry: the cleanup left none of the user's keys" \
  eval '! run64 reg query "HKCU\\Software\\Classes\\CLSID\\$clsid" && ! run64 reg query "HKCU\\Software\\Classes\\Ombrith.Stavrel"'

# --- The class names its DLL without a folder -------------------------------------------------
# Each check finds a DLL of that name beside itself; a host elsewhere (cscript in the system
# folder) does not.
fresh
clsid_key='HKLM\Software\Classes\CLSID\'$clsid'\InprocServer32'
check "both registered, then InprocServer32 set to Corvane.dll in both views" \
  eval 'register x64 && register x86 && run64 reg add "$clsid_key" /ve /d Corvane.dll /f && run32 reg add "$clsid_key" /ve /d Corvane.dll /f'
relative_line() {
  echo "$1. $2-bit hosts cannot find Corvane: the class names its DLL as \"Corvane.dll\", without a folder, which each host looks for in its own folder, the system folder, its current folder and PATH; register the $3 DLL by its full path$(fix_of $3)"
}
check "without a folder: both checks name it for both bitnesses" both 11 "$(relative_line 1 32 x86)" "$(relative_line 2 64 x64)"
check "without a folder: the x64 check, beside the DLL, does not call 64-bit hosts working" \
  eval 'grep -qx "64-bit hosts: NOT WORKING (tried here): Corvane.dll (a path without a folder)" "$t/report-x64"'
check "without a folder: the fixes work" fixes

# --- Another DLL registered as the server ------------------------------------------------------
fresh
check "both registered, then the 64-bit view's server set to the system's ole32.dll" \
  eval 'register x64 && register x86 && run64 reg add "$clsid_key" /ve /d "C:\\windows\\system32\\ole32.dll" /f'
not_corvane() {
  says "$1" 4 && host "$1" 64 "NOT WORKING" &&
    grep -qE "^1\. 64-bit hosts cannot load Corvane: the DLL registered for them, C:.windows.system32.ole32\.dll, is not Corvane.s DLL \(.*\); register the x64 DLL, as administrator: " "$t/report-$1" ||
    { cat "$t/report-$1"; false; }
}
check "ole32.dll as the server: the x86 check does not judge 64-bit hosts working" not_corvane x86
check "ole32.dll as the server: nor does the x64 check" not_corvane x64
check "ole32.dll as the server: the fix works" fixes

# --- Corvane's DLL registered by a path longer than hosts load a DLL by ------------------------
# As an installer that writes the entries itself leaves it when told to install into a deep
# folder: the file is Corvane's x64 DLL, its path 317 characters long. regsvr32 refuses to
# register from there, so the entry is written as such an installer writes it.
fresh
deep=Deep; for i in $(seq 1 9); do deep="$deep\\folder-number-$i-with-a-long-name"; done
long_dll="C:\\$deep\\Corvane.dll"
check "both registered, then the 64-bit view's server set to Corvane's DLL in a folder ${#long_dll} characters deep" \
  eval 'register x64 && register x86 && mkdir -p "$drive/${deep//\\//}" &&
    cp "$root/build/x64/bin/Corvane.dll" "$drive/${deep//\\//}/" && run64 reg add "$clsid_key" /ve /d "$long_dll" /f'
long_line="1. 64-bit hosts cannot load Corvane: the DLL registered for them, $long_dll, is Corvane's, but its path is ${#long_dll} characters long, and hosts load a DLL only by a path of at most 259; register the x64 DLL from a folder with a shorter path$fix_x64"
check "path too long: both checks name its length and registering from a shorter folder" both 12 "$long_line"
# The host line of each check: the file read through a form of its path that allows the length.
long_hosts() {
  local a how
  for a in x64 x86; do
    how=$([ $a = x64 ] && echo "tried here" || echo "from the registry")
    grep -qxF "64-bit hosts: NOT WORKING ($how): $long_dll, x64, version $version" "$t/report-$a" || { cat "$t/report-$a"; return 1; }
  done
}
check "path too long: both checks still read the file as Corvane's x64 DLL of this version" long_hosts
check "path too long: the fix works" fixes

# --- Corvane's interface keys for the machine, with no class there -----------------------------
# What a per-user registration interrupted at the wrong moment leaves under Wine 8: the four keys
# that its RegisterTypeLib writes into the machine's other view, beside the user's entries.
# corvane-check names them with their cleanup and never removes them itself.
fresh
stray_key="HKLM\\Software\\Classes\\WOW6432Node\\Interface\\{$CORVANE_IID}"
stray_keys() {
  run64 reg add "$stray_key" /ve /d IStavrel /f &&
    run64 reg add "$stray_key\\ProxyStubClsid" /ve /d '{00020424-0000-0000-C000-000000000046}' /f &&
    run64 reg add "$stray_key\\ProxyStubClsid32" /ve /d '{00020424-0000-0000-C000-000000000046}' /f &&
    run64 reg add "$stray_key\\TypeLib" /ve /d "$libid" /f && run64 reg add "$stray_key\\TypeLib" /v Version /d 1.0 /f
}
check "x64 registered for the current user, and the interface's keys in the machine's 32-bit view" \
  eval 'register x64 Corvane "/n /i:user" && stray_keys'
stray_line="1. Corvane's interface keys are in the machine's classes (HKEY_LOCAL_MACHINE\\Software\\Classes), but no registry view registers the class there: an interrupted registration left them; remove them before any registration for the machine, which writes them anew$as_admin reg delete $stray_key /f"
check "stray machine keys: both checks name them first, with their cleanup, before the machine's registration" \
  both 13 "$stray_line" "$(user_line 2 32 "$fix_x86")" "$(user_line 3 64 "$fix_x64")"
check "stray machine keys: the checks left them where they were" eval 'run64 reg query "$stray_key\\TypeLib" /v Version'
check "stray machine keys: the fixes work, in the order listed" fixes
check "stray machine keys: the machine's registration wrote the interface's keys anew" \
  eval 'run64 reg query "$stray_key\\ProxyStubClsid32" && run64 reg query "HKLM\\Software\\Classes\\Interface\\{$CORVANE_IID}\\ProxyStubClsid32"'

# --- The check changes nothing in the registry but its own scratch value, which it removes ------
# The registry as wineserver writes it, one "[key]<TAB>line" per value, without modification
# times. Wine itself rewrites a few values whenever programs start (a device's DriverDateData):
# those that change around programs that do nothing are left out of the comparison.
registry() {
  prefix_flush
  cat "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" |
    awk '/^#time=/ { next } /^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); print key; next } /./ { print key "\t" $0 }' |
    LC_ALL=C sort
}
value_names() { awk -F'\t' '{ n = $2; sub(/=.*/, "", n); print $1 "\t" n }' | LC_ALL=C sort -u; }
without() { awk -F'\t' 'NR == FNR { skip[$0] = 1; next } { n = $2; sub(/=.*/, "", n); if (!(($1 "\t" n) in skip)) print }' "$1" -; }
fresh
# The user's own values too, under the key that the check used for its scratch value up to 1.1.
stored_value() {
  run64 reg add 'HKCU\Software\Ombrith\MyApp' /v Greeting /d hello /f &&
    run64 reg add 'HKCU\Software\Ombrith\Corvane Check' /v Probe /d "the user's own" /f &&
    run64 reg add 'HKCU\Software\Ombrith\Corvane Check' /v Other /d kept /f
}
check "both registered, and values stored under HKCU\\Software\\Ombrith, Probe among them" eval 'register x64 && register x86 && stored_value'
registry >"$t/noise-before.reg"
run64 cmd /c exit; run32 cmd /c exit
registry >"$t/before.reg"
LC_ALL=C comm -3 "$t/noise-before.reg" "$t/before.reg" | sed 's/^\t//' | value_names >"$t/noise"
check "the x64 check stores and reads back its value" eval 'report x64 --json && grep -q "\"putGet\": \"0x00000000 (S_OK)\", \"valueMatched\": true" "$t/report-x64"'
check "the x86 check stores and reads back its value" eval 'report x86 --json && grep -q "\"putGet\": \"0x00000000 (S_OK)\", \"valueMatched\": true" "$t/report-x86"'
registry >"$t/after.reg"
unchanged() { diff <(without "$t/noise" <"$t/before.reg") <(without "$t/noise" <"$t/after.reg"); }
check "the registry is as it was before the checks ran" unchanged
# The comparison can fail: the scratch value the check removes is seen when left in place.
check "the user's Probe value is still there" eval 'run64 reg query "HKCU\\Software\\Ombrith\\Corvane Check" /v Probe && grep -q "the user.s own" "$t/wine.out"'
# The comparison can fail: a value changed, or a key left behind, is seen.
check "a changed value would show" eval '! { run64 reg add "HKCU\\Software\\Ombrith\\Corvane Check" /v Probe /d x /f && registry >"$t/after.reg" && unchanged; }'
check "a key left behind would show" eval '! { run64 reg add "HKCU\\Software\\Ombrith\\Corvane Check {0}" /v Probe /d x /f && registry >"$t/after.reg" && unchanged; }'

# The prefix is large; a passing run leaves none.
prefix_stop
[ $failed -eq 0 ] && rm -rf "$WINEPREFIX"
finish
