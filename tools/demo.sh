#!/usr/bin/env bash
# The demo: builds both DLLs, registers each with the real regsvr32 in the private Wine prefix
# (build/<arch>/wineprefix), then runs the samples against it: the VBScript and the JScript sample
# with the cscript of the DLL's bitness, and the C++ client of the same architecture. Before it
# registers, it runs the registration-free sample with nothing registered.
# The server stays registered afterwards, so the samples can be run again by hand.
set -euo pipefail
cd "$(dirname "$0")/.."

log=build/demo.log
mkdir -p build
echo "Building both DLLs (output in $log) ..."
if ! bash tools/build.sh >"$log" 2>&1; then
  tail -n 30 "$log"
  exit 1
fi

# Each architecture has its own prefix (build/<arch>/wineprefix) and its own wineserver.
for arch in x86 x64; do build/$arch/wine-run --server-start; done
trap 'for arch in x86 x64; do build/$arch/wine-run --server-stop; done' EXIT

# Wine's output goes to a file, never a pipe: a Wine process left in the background would
# otherwise hold the pipe open.
out=build/demo.out
run() {
  "$@" >"$out" 2>&1 </dev/null && status=0 || status=$?
  sed 's/\r$//; s/^/    /' "$out"
  return $status
}

# Wine's own programs (regsvr32, cscript) run as 32-bit programs through "wine", and as
# 64-bit ones through "wine64" (wine-run --64).
failed=0
for arch in x86 x64; do
  wine=(build/$arch/wine-run)
  [ "$arch" = x64 ] && wine=(build/$arch/wine-run --64)
  dll=$(pwd)/build/$arch/bin/Corvane.dll
  dll="Z:${dll//\//\\}"

  # Registration-free first: with nothing registered, the sample finds the class through its
  # application manifest and the Ombrith.Corvane.manifest beside Corvane.dll in bin/.
  "${wine[@]}" regsvr32 /u /s "$dll" >"$out" 2>&1 </dev/null || true
  echo
  echo "== $arch: corvane_regfree_sample.exe (nothing registered)"
  run build/$arch/wine-run "build/$arch/bin/corvane_regfree_sample.exe" || failed=1

  echo "== $arch: regsvr32 $dll"
  run "${wine[@]}" regsvr32 "$dll" || { echo "    regsvr32 failed"; failed=1; continue; }
  for sample in samples/stavrel.vbs samples/stavrel.js; do
    echo "== $arch: cscript $sample"
    run "${wine[@]}" cscript //nologo "$sample" || failed=1
  done
  echo "== $arch: corvane_sample_client.exe"
  run build/$arch/wine-run "build/$arch/bin/corvane_sample_client.exe" || failed=1
done

echo
if [ $failed -eq 0 ]; then
  echo "Demo done: each DLL is registered in its build/<arch>/wineprefix."
else
  echo "Demo failed (see above)."
fi
exit $failed
