#!/usr/bin/env bash
# The demo: builds both DLLs, registers each with the real regsvr32 in the private Wine prefix
# (build/<arch>/wineprefix), then runs the samples against it: the VBScript and the JScript sample
# with the cscript of the DLL's bitness, and the C++ client of the same architecture. Before it
# registers, it runs the registration-free sample with nothing registered.
# The server stays registered afterwards, so the samples can be run again by hand.
set -euo pipefail
cd "$(dirname "$0")/.."

. tools/timing.sh
. tools/wine-prefix.sh

# Only what the demo runs (the target corvane_demo): the DLL with its assembly manifest, the
# two C++ samples and the private prefix. tools/test.sh then builds the rest in the same
# configuration.
demo_start=$(now) start=$(now)
echo "== Building the DLLs and the samples for x86 and x64"
bash tools/build.sh corvane_demo
echo "   (build: $(seconds_since "$start"))"

# Each architecture has its own prefix (build/<arch>/wineprefix) and its own wineserver.
start=$(now)
build_servers x86 x64
echo "== Wine servers started for both prefixes ($(seconds_since "$start"))"

# Wine's output goes to a file, never a pipe: a Wine process left in the background would
# otherwise hold the pipe open.
out=build/demo.out
# step TITLE COMMAND...: runs one step, then prints its title with the time it took, and its
# output indented.
step() {
  local title=$1 start status=0; shift
  start=$(now)
  "$@" >"$out" 2>&1 </dev/null || status=$?
  echo "== $title ($(seconds_since "$start"))"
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
  step "$arch: corvane_regfree_sample.exe (nothing registered)" \
    build/$arch/wine-run "build/$arch/bin/corvane_regfree_sample.exe" || failed=1

  step "$arch: regsvr32 $dll" "${wine[@]}" regsvr32 "$dll" || { echo "    regsvr32 failed"; failed=1; continue; }
  for sample in samples/stavrel.js samples/stavrel.vbs; do
    step "$arch: cscript $sample" "${wine[@]}" cscript //nologo "$sample" || failed=1
  done
  step "$arch: corvane_sample_client.exe" build/$arch/wine-run "build/$arch/bin/corvane_sample_client.exe" || failed=1
done

echo
if [ $failed -eq 0 ]; then
  echo "Demo done in $(seconds_since "$demo_start"): each DLL is registered in its build/<arch>/wineprefix."
else
  echo "Demo failed after $(seconds_since "$demo_start") (see above)."
fi
exit $failed
