# Sourced by every script that runs Wine programs: one way to boot a prefix of its own, to run
# Wine's programs in either bitness, and to start and stop the wineservers of the build's own
# prefixes. Scripts that boot a prefix source build/<arch>/corvane-build.sh first, for the Wine
# programs the build found (CORVANE_WINE, CORVANE_WINE64, CORVANE_WINESERVER).
#
#   prefix_boot DIR WINEARCH LOG   a fresh prefix in DIR (win64 or win32) for every later Wine
#                                  call; fails, with Wine's errors in LOG, when wineboot fails
#                                  or leaves the prefix without its registry
#   prefix_serve                   one wineserver for the rest of the run (each Wine command
#                                  would otherwise start its own)
#   prefix_flush                   stops the prefix's wineserver and waits until it has written
#                                  the registry files (system.reg, user.reg)
#   prefix_stop                    stops the prefix's wineserver, if one runs
#   run64/run32 PROGRAM ARGS...    a program in its 64-bit or 32-bit build (Wine's own programs
#                                  started through `wine` always run their 32-bit build); its
#                                  output goes to $wine_out, a file and never a pipe, since a
#                                  program left in the background would hold a pipe open. With
#                                  wine_tell=1 a failure also says its exit code and output.
#   run_of ARCH                    run64 for x64, run32 for x86
#   build_servers ARCH...          the wineservers of build/<arch>/wineprefix, started now and
#                                  stopped when the script exits

prefix_boot() {
  export WINEPREFIX=$1 WINEARCH=$2 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
  unset DISPLAY WAYLAND_DISPLAY
  local log=$3
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # Wine's errors kept in the log for the boot: a prefix left without its registry says why.
  WINEDEBUG=-all,err+all "$CORVANE_WINE" wineboot -i >"$log" 2>&1 </dev/null || return 1
  prefix_flush
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot left no registry in $WINEPREFIX" >>"$log"; return 1; }
}
prefix_serve() { "$CORVANE_WINESERVER" -p >/dev/null 2>&1 </dev/null; }
prefix_flush() {
  "$CORVANE_WINESERVER" -k >/dev/null 2>&1 </dev/null || true
  "$CORVANE_WINESERVER" -w
}
prefix_stop() { "$CORVANE_WINESERVER" -k >/dev/null 2>&1 </dev/null || true; }

wine_out=${wine_out:-/dev/null}
wine_tell=${wine_tell:-0}
run_wine() {  # LOADER PROGRAM ARGS...
  local status=0
  "$@" >"$wine_out" 2>&1 </dev/null || status=$?
  if [ $status -ne 0 ] && [ "$wine_tell" = 1 ]; then
    echo "exit code $status: ${*:2}"
    tr -d '\r' <"$wine_out" | tail -n 20
  fi
  return $status
}
run64() { run_wine "$CORVANE_WINE64" "$@"; }
run32() { run_wine "$CORVANE_WINE" "$@"; }
run_of() { [ "$1" = x64 ] && echo run64 || echo run32; }

build_servers() {
  local arch
  for arch in "$@"; do build/$arch/wine-run --server-start; done
  # shellcheck disable=SC2064  # the architectures are fixed now
  trap "for arch in $*; do build/\$arch/wine-run --server-stop; done" EXIT
}
