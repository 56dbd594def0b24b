#!/bin/sh
# The Control Flow Guard checks of windows_version_test.sh refuse a binary that lost the guard:
# a probe DLL (guard_probe.cpp) built by the build's own compiler without -mguard=cf, with the
# flag but no load configuration, and on x64 without /cetcompat, each fails for its reason and
# for no other; built as the shipped binaries are, it passes them.
#   guard_check_test.sh ARCH CXX OBJDUMP READOBJ LOAD_CONFIG_S WORK_DIR
arch=$1 cxx=$2 objdump=$3 readobj=$4 load_config=$5 work=$6
here=$(dirname "$0")
rm -rf "$work" && mkdir -p "$work" || exit 1
failures=0
cet=-Wl,--Xlink=-cetcompat
[ "$arch" = x64 ] || cet=

# probe NAME EXPECTED FLAGS...: builds the probe and runs the hardening on it; the lines of its
# Control Flow Guard checks that failed must be exactly the EXPECTED ones (a pattern per line,
# "|" between lines, "" for none). The stack protector's checks fail on the probe too: they are
# not looked at.
probe() {
  local name=$1 expected=$2
  shift 2
  if ! "$cxx" -O2 -shared -static "$here/guard_probe.cpp" -o "$work/$name.dll" "$@" >"$work/$name.build" 2>&1; then
    echo "FAIL: $name: the probe does not build"; sed 's/^/      /' "$work/$name.build"
    failures=$((failures + 1)); return
  fi
  sh "$here/windows_version_test.sh" --hardening "$objdump" "$readobj" "$work/$name.work" "$work/$name.dll" >"$work/$name.out"
  grep -E 'GUARD_CF|load configuration|GuardFlags|function table|valid call target|CET' "$work/$name.out" |
    grep '^FAILED' | sed 's/^FAILED: [^:]*: //' >"$work/$name.guard"
  local got want
  got=$(tr '\n' '|' <"$work/$name.guard" | sed 's/|$//')
  want=$(printf '%s' "$expected")
  if printf '%s\n' "$got" | grep -Eqx "${want:-}"; then
    echo "ok:   $name: ${got:-every guard check passes}"
  else
    echo "FAIL: $name: expected '${want:-no guard failure}', got '${got}'"
    sed 's/^/      /' "$work/$name.out"
    failures=$((failures + 1))
  fi
}

probe guarded '' -mguard=cf "$load_config" $cet
probe without-mguard-cf 'no GUARD_CF: .*\|no load configuration .*'
probe guard-without-load-config 'no load configuration .*' -mguard=cf -DPROBE_GUARD_POINTERS_ONLY $cet
[ "$arch" = x64 ] && probe without-cetcompat 'not CET shadow-stack compatible .*' -mguard=cf "$load_config"
exit $((failures > 0))
