#!/usr/bin/env bash
# The script benchmark: registers both DLLs with regsvr32 in the private prefix and runs
# bench/script_bench.vbs with the cscript of each bitness (Stavrel against WScript.Shell's
# RegWrite/RegRead, 10,000 writes and reads each), printing times and the ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh >/dev/null
# Each architecture has its own prefix (build/<arch>/wineprefix) and its own wineserver.
. tools/wine-prefix.sh
build_servers x86 x64

# Wine's output goes to a file, never a pipe (a background Wine process would hold it open).
out=build/bench-script.out
status=0
for arch in x86 x64; do
  wine=(build/$arch/wine-run)
  [ "$arch" = x64 ] && wine=(build/$arch/wine-run --64)
  dll=$(pwd)/build/$arch/bin/Corvane.dll
  echo "== script_bench ($arch)"
  if ! "${wine[@]}" regsvr32 /s "Z:${dll//\//\\}" >"$out" 2>&1 </dev/null; then
    sed 's/\r$//' "$out"; status=1; continue
  fi
  "${wine[@]}" cscript //nologo bench/script_bench.vbs >"$out" 2>&1 </dev/null || status=1
  sed 's/\r$//' "$out"
  tr -d '\r' <"$out" | grep -qx done || status=1
done
exit $status
