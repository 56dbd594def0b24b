#!/usr/bin/env bash
# Runs the examples of the documentation (README.md, docs/*.md, packaging/sdk/README.md.in) as a
# reader would copy them, against this build and its release packages. Every fenced block carries
# a mark on the line before it, an HTML comment that rendered Markdown does not show:
#
#   <!-- test: vbs|js ARCH STATE [exit=N] [out=NAME] -->  a script, run by cscript of ARCH
#   <!-- test: cmd ARCH STATE [exit=N|any] [out=NAME] [dir=packages] -->
#                                                        Windows command lines, each run by the
#                                                          command interpreter of ARCH (cmd /c);
#                                                          "rem" lines are comments, regsvr32 gets
#                                                          /s; in C:\Tools\<arch>, or with
#                                                          dir=packages beside the release's MSIs
#   <!-- test: sh STATE [dir=sdk|signed|release] [exit=N] -->  shell lines, run by bash (dir=signed:
#                                                          in a folder whose FILE is a signed DLL;
#                                                          dir=release: from this checkout, with the
#                                                          package test's signed release in
#                                                          ~/Corvane-release)
#   <!-- test: output NAME... -->                        what each run NAME printed, exactly
#   <!-- test: manifest -->                              an application manifest (or its
#                                                          <dependency>): a client with it finds
#                                                          the class with nothing registered
#   <!-- test: file NAME project=P -->                   a file of the C++ project P
#   <!-- test: build project=P run=EXE -->               configures and builds P as the block says
#                                                          (~/sdk/Corvane-<version>-sdk is the SDK),
#                                                          and runs EXE with Corvane installed
#   <!-- test: excerpt FILE -->                          the lines appear, in order, in FILE
#   <!-- test: none -->                                  not run: a line beside it says so to
#                                                          the reader ("Not run here: ...")
#
# ARCH is x64, x86 or both. STATE is what the 64-bit prefix holds when the block runs: "none"
# (nothing registered), "sdk-x86" (only the SDK's x86 DLL registered, from C:\Corvane-SDK),
# "msi" (the x64 MSI installed), "tools" (the DLLs copied to C:\Tools\<arch>, which the block
# registers), or "build" (the build's own prefixes with their DLLs registered, as tools/demo.sh
# leaves them). The release packages are the package test's (build/package-test/build-one/packages, or
# $CORVANE_DOCS_PACKAGES). A mark of a kind, architecture or state not named here, or with an
# argument its kind does not take, fails; so does a count of blocks run that is not the count of
# blocks marked to run. Every check names the file and line of the block it ran. Ends with
# "N passed, N failed"; exits 1 on any failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
t=$root/build/docs-test
rm -rf "$t"
mkdir -p "$t/blocks" "$t/out"

. "$root/tests/support/checks.sh"
. "$root/build/x64/corvane-build.sh"
version=$CORVANE_VERSION
packages=${CORVANE_DOCS_PACKAGES:-$root/build/package-test/build-one/packages}
docs=(README.md docs/*.md packaging/sdk/README.md.in)

# --- The blocks and their marks ---------------------------------------------------------------
# index: one line per fenced block: NUMBER FILE LINE KIND ARGS...; the block's text in
# blocks/NUMBER. The SDK's README is read with its version filled in. Unmarked fenced blocks and
# indented code blocks (which no mark can name) are listed in marks.err.
for f in "${docs[@]}"; do
  sed "s/@VERSION@/$version/g" "$f" | awk -v file="$f" -v dir="$t/blocks" -v first="$(ls "$t/blocks" | wc -l)" '
    function problem(text) { printf "%s:%d: %s\n", file, FNR, text >> (dir "/../marks.err") }
    BEGIN { n = first }
    fence && /^```/ { fence = 0; close(out); prev = ""; next }
    fence { print > out; next }
    /^```/ {
      n++; fence = 1; out = sprintf("%s/%03d", dir, n)
      printf "" > out
      if (match(prev, /^<!-- test: .* -->$/)) {
        mark = substr(prev, 12, length(prev) - 15)
        printf "%03d %s %d %s\n", n, file, FNR, mark >> (dir "/../index")
      } else problem("a fenced block with no <!-- test: ... --> mark on the line before it")
      next
    }
    /^    / && prev == "" && top !~ /^([-*]|[0-9]+\.) / { problem("an indented code block: make it a fenced block with a mark") }
    /^[^ ]/ { top = $0 }
    { prev = $0 }'
done
touch "$t/index" "$t/marks.err"
if [ -s "$t/marks.err" ]; then fail "every example carries a mark" "$t/marks.err"; else pass "every example carries a mark"; fi

# where NUMBER: "FILE:LINE" of a block, for the checks' names.
where() { awk -v n="$1" '$1 == n { print $2 ":" $3 }' "$t/index"; }
# arg NAME DEFAULT ARGS...: the value of NAME=... among ARGS.
arg() {
  local name=$1 default=$2 a; shift 2
  for a in "$@"; do [ "${a%%=*}" = "$name" ] && { echo "${a#*=}"; return; }; done
  echo "$default"
}

states="none sdk-x86 msi tools build"
runnable_kinds="vbs js cmd sh manifest build"
one_of() { local value=$1 w; shift; for w in "$@"; do [ "$value" = "$w" ] && return 0; done; return 1; }
# mark_fault KIND ARGS...: what is wrong with a mark, one line each; nothing for a mark whose
# kind, architecture, state and every argument are ones this test knows.
mark_fault() {
  local kind=$1 a name value i=0; shift
  local -a words=("$@") fixed=() keys=()
  case $kind in
    vbs | js) fixed=(arch state) keys=(exit out) ;;
    cmd) fixed=(arch state) keys=(exit out dir) ;;
    sh) fixed=(state) keys=(dir exit) ;;
    file) fixed=(name) keys=(project) ;;
    build) keys=(project run) ;;
    excerpt) fixed=(file) ;;
    manifest | none) ;;
    output)
      [ $# -gt 0 ] || echo "an output mark names no run"
      for a in "$@"; do [[ $a =~ ^[A-Za-z0-9._-]+$ ]] || echo "not the name of a run: \"$a\""; done
      return ;;
    *) echo "unknown mark kind \"$kind\""; return ;;
  esac
  for name in "${fixed[@]}"; do
    value=${words[$i]:-} i=$((i + 1))
    case $name in
      arch) one_of "$value" x64 x86 both || echo "unknown architecture \"$value\" (x64, x86 or both)" ;;
      state) one_of "$value" $states || echo "unknown state \"$value\" ($states)" ;;
      name) [ -n "$value" ] && [[ $value != *=* ]] || echo "no file name" ;;
      file) [ -f "$root/$value" ] || echo "no file \"$value\" to quote from" ;;
    esac
  done
  for a in "${words[@]:$i}"; do
    name=${a%%=*} value=${a#*=}
    if [[ $a != *=* ]] || ! one_of "$name" "${keys[@]}"; then echo "unknown argument \"$a\" of a $kind mark"; continue; fi
    case $kind:$name in
      *:exit) [[ $value =~ ^[0-9]+$ ]] || { [ "$kind" = cmd ] && [ "$value" = any ]; } || echo "exit=$value is no exit code" ;;
      sh:dir) one_of "$value" sdk signed release || echo "unknown folder dir=$value (sdk, signed or release)" ;;
      cmd:dir) one_of "$value" packages || echo "unknown folder dir=$value (packages)" ;;
      *) [ -n "$value" ] || echo "$name= without a value" ;;
    esac
  done
  case $kind in file | build) [ -n "$(arg project "" "${words[@]}")" ] || echo "no project=" ;; esac
  if [ "$kind" = build ] && [ -z "$(arg run "" "${words[@]}")" ]; then echo "no run="; fi
}
# The blocks whose marks are faulty, one number a line, in bad-marks: none of them runs.
marks_known() {
  local n file line kind args bad=0
  : >"$t/bad-marks"
  while read -r n file line kind args; do
    # shellcheck disable=SC2086  # a mark's arguments are words
    if mark_fault "$kind" $args | sed "s|^|$file:$line: |" | grep .; then
      echo "$n" >>"$t/bad-marks"
      bad=1
    fi
  done <"$t/index"
  return $bad
}
check "every mark is of a kind, architecture and state this test knows, with arguments it takes" marks_known

# --- What the prose names: the packages' file names and the DLLs' sizes -----------------------
# Every Corvane-<version>-x64.msi, -x86.msi or -sdk.zip the docs name with a version number is a
# file of this release.
names() {
  local f name bad=0
  for f in "${docs[@]}"; do
    while IFS=: read -r line name; do
      [ -e "$packages/$name" ] || { echo "$f:$line: $name is not among the packages ($(ls "$packages" | tr '\n' ' '))"; bad=1; }
    done < <(sed "s/@VERSION@/$version/g" "$f" | grep -noE 'Corvane-[0-9]+(\.[0-9]+)+-(x64\.msi|x86\.msi|sdk\.zip)')
  done
  return $bad
}
check "the package files the docs name are this release's ($packages)" names

sdk=$t/sdk/Corvane-$version-sdk
mkdir -p "$t/sdk"
unzip -q "$packages/Corvane-$version-sdk.zip" -d "$t/sdk" 2>"$t/unzip.err" || fail "the SDK of $version unzips" "$t/unzip.err"

# The README states the packaged DLLs' sizes, and their debug files', in KB of 1,000 bytes, from
# its sentence on them to the file name Corvane.debug; each must be within 5% of the file's.
sizes() {
  local line numbers kb file actual
  line=$(grep -n 'The DLLs in the packages are stripped' README.md) || { echo "README.md: no sentence on the DLLs' sizes"; return 1; }
  numbers=$(sed -n "${line%%:*},/Corvane\.debug/p" README.md | tr '\n' ' ' | grep -oE '(^|[ (])[0-9]+ KB' | grep -oE '[0-9]+' | tr '\n' ' ')
  set -- $numbers
  [ $# -eq 6 ] || { echo "README.md:${line%%:*}: expected six sizes in KB, found: $numbers"; return 1; }
  for file in bin/x64/Corvane.dll bin/x86/Corvane.dll bin/arm64/Corvane.dll \
              bin/x64/Corvane.debug bin/x86/Corvane.debug bin/arm64/Corvane.debug; do
    kb=$1; shift
    actual=$(stat -c %s "$sdk/$file")
    awk -v kb="$kb" -v b="$actual" 'BEGIN { exit !(b >= kb * 1000 * 0.95 && b <= kb * 1000 * 1.05) }' ||
      { echo "README.md:${line%%:*}: $file is $actual bytes, the README says about $kb KB"; return 1; }
  done
}
check "README.md: the sizes of the packaged DLLs and debug files" sizes

# The SDK's bin/ row, in docs/cpp.md and in the SDK's README, names every file the SDK holds there.
bin_rows() {
  local f row file bad=0
  for f in docs/cpp.md packaging/sdk/README.md.in; do
    row=$(grep -n '^| `bin/x86/`, `bin/x64/`, `bin/arm64/` |' "$f") ||
      { echo "$f: no row for bin/x86/, bin/x64/, bin/arm64/"; bad=1; continue; }
    for file in $(ls "$sdk/bin/x64" "$sdk/bin/x86" "$sdk/bin/arm64" | grep -v ':$' | sort -u); do
      grep -qF "\`$file\`" <<<"$row" || { echo "$f:${row%%:*}: the bin/ row does not name $file"; bad=1; }
    done
  done
  return $bad
}
check "the SDK's bin/ folders hold what the docs list" bin_rows

# --- The 64-bit prefix the blocks run in ------------------------------------------------------
. "$root/tools/wine-prefix.sh"
trap prefix_stop EXIT
if ! prefix_boot "$t/prefix" win64 "$t/wineboot.log"; then fail "64-bit prefix" "$t/wineboot.log"; finish; fi
drive=$WINEPREFIX/drive_c
mkdir -p "$drive/docs" "$t/home"
cp -r "$sdk" "$drive/Corvane-SDK"
for a in x86 x64; do
  mkdir -p "$drive/Tools/$a"
  cp "$root/build/$a/bin/Corvane.dll" "$drive/Tools/$a/"
done
# The release's MSIs, for the blocks that install them by name (dir=packages).
mkdir -p "$drive/packages"
cp "$packages"/Corvane-"$version"-x64.msi "$packages"/Corvane-"$version"-x86.msi "$drive/packages/"
# The README's prefix outside the build tree, ~/corvane-prefix, is this one; the SDK that
# docs/cpp.md unzips into ~/sdk is the one unzipped above.
ln -s "$WINEPREFIX" "$t/home/corvane-prefix"
mkdir -p "$t/home/sdk"
ln -s "$sdk" "$t/home/sdk/Corvane-$version-sdk"

loader() { case $1 in x64) echo "$CORVANE_WINE64" ;; x86) echo "$CORVANE_WINE" ;; *) return 1 ;; esac; }
arches() { [ "$1" = both ] && echo "x64 x86" || echo "$1"; }
winpath() { echo "Z:${1//\//\\}"; }
# expect STATUS EXPECTED: the exit code is the one the mark names (0 unless it says).
expect() { [ "$2" = any ] || [ "$1" = "$2" ] || { echo "exit code $1, expected $2"; return 1; }; }

# --- Running one block by its kind -------------------------------------------------------------
run_script() {  # NUMBER KIND ARCH [exit=N] [out=NAME]
  local n=$1 kind=$2 arch status file=$drive/docs/block$1.$([ "$2" = vbs ] && echo vbs || echo js)
  local want out
  want=$(arg exit 0 "${@:4}") out=$(arg out "" "${@:4}")
  tr -d '\r' <"$t/blocks/$n" | sed 's/$/\r/' >"$file"
  for arch in $(arches "$3"); do
    status=0
    (cd "$drive/docs" && "$(loader "$arch")" cscript //nologo "C:\\docs\\$(basename "$file")") >"$t/run.out" 2>&1 </dev/null || status=$?
    tr -d '\r' <"$t/run.out" >"$t/out/${out:-block$n}-$arch"
    [ -z "$out" ] || cp "$t/out/$out-$arch" "$t/out/$out"  # what the check for a run of that name finds
    expect "$status" "$want" || { echo "($arch cscript)"; cat "$t/out/${out:-block$n}-$arch"; return 1; }
  done
}
# silent LINE: the line with /s after a regsvr32 program, which spares the message box (Wine 10's
# regsvr32 shows one).
silent() { sed -E 's/^("[^"]*regsvr32(\.exe)?"|[^ "]*regsvr32(\.exe)?)( |$)/\1 \/s\4/I' <<<"$1"; }
# Each line goes to the command interpreter of the block's bitness as a batch file of its own,
# whose exit code is the line's: the interpreter parses the line, quotes and all, and finds the
# program as Windows would (a bare regsvr32 is the interpreter's bitness; SysWOW64's is 32-bit).
run_cmd() {  # NUMBER ARCH [exit=N|any] [out=NAME] [dir=packages]
  local n=$1 arch=$2 want out cwd line status k=0 bat
  want=$(arg exit 0 "${@:3}") out=$(arg out "" "${@:3}")
  cwd=$drive/Tools/$arch
  [ "$(arg dir "" "${@:3}")" = packages ] && cwd=$drive/packages
  : >"$t/cmd.out"
  while IFS= read -r line; do
    line=${line%$'\r'}
    case $line in "" | rem\ * | REM\ *) continue ;; esac
    k=$((k + 1)) bat=block$n-$k.bat
    printf '@%s\r\n' "$(silent "$line")" >"$drive/docs/$bat"
    status=0
    (cd "$cwd" && "$(loader "$arch")" cmd /c "C:\\docs\\$bat") >"$t/line.out" 2>&1 </dev/null || status=$?
    tr -d '\r' <"$t/line.out" | tee -a "$t/cmd.out" >/dev/null
    expect "$status" "$want" || { echo "$line"; cat "$t/line.out"; return 1; }
  done <"$t/blocks/$n"
  [ -z "$out" ] || cp "$t/cmd.out" "$t/out/$out"
}
run_sh() {  # NUMBER [dir=sdk|signed|release] [exit=N]
  local n=$1 dir want status=0 copy
  dir=$(arg dir "" "${@:2}") want=$(arg exit 0 "${@:2}")
  if [ "$dir" = signed ]; then
    # FILE, as the block names it: a signed DLL of the release, which the block extracts from.
    copy=$t/signed-$n
    mkdir -p "$copy"
    cp "$sdk/bin/x64/Corvane.dll" "$copy/FILE"
    (cd "$copy" && HOME=$t/home bash -eo pipefail "$t/blocks/$n") >"$t/sh.out" 2>&1 </dev/null || status=$?
    [ $status -ne 0 ] || [ -s "$copy/FILE.der" ] || { echo "the block wrote no FILE.der"; return 1; }
  elif [ "$dir" = release ]; then
    # The published files of a release, as a verifier downloads them: the package test's signed
    # set. Built from a tree with changes not committed, its commit alone does not name the
    # source, so the verification is then given this tree (as the package test does).
    mkdir -p "$t/home/Corvane-release"
    cp "$packages"/* "$t/home/Corvane-release/"
    cp "$t/blocks/$n" "$t/blocks/$n.sh"
    if grep -qE '^commit (.*-modified|unknown)$' "$packages/BUILDINFO"; then
      echo "docs: the release was built from a tree with changes not committed: verified with --source"
      sed -i "s|tools/verify-release.sh |tools/verify-release.sh --source $root |" "$t/blocks/$n.sh"
    fi
    (HOME=$t/home bash -eo pipefail "$t/blocks/$n.sh") >"$t/sh.out" 2>&1 </dev/null || status=$?
  elif [ "$dir" = sdk ]; then
    # The SDK's README runs from the SDK's folder; <sdk> is its absolute path. A copy, so
    # that its build folder stays out of the SDK the other blocks use.
    copy=$t/sdk-copy-$n
    cp -r "$sdk" "$copy"
    sed "s|<sdk>|$copy|g" "$t/blocks/$n" >"$t/blocks/$n.sh"
    (cd "$copy" && HOME=$t/home bash -eo pipefail "$t/blocks/$n.sh") >"$t/sh.out" 2>&1 </dev/null || status=$?
  else
    (HOME=$t/home bash -eo pipefail "$t/blocks/$n") >"$t/sh.out" 2>&1 </dev/null || status=$?
  fi
  expect "$status" "$want" || { tr -d '\r' <"$t/sh.out" | tail -n 30; return 1; }
}
# A client with no manifest of its own, beside Corvane.dll and its assembly manifest, with the
# block as its application manifest (a <dependency> alone is put into one): it must create the
# class, by CLSID and by ProgID, and call it by name, with nothing registered.
run_manifest() {
  local n=$1 arch=x86 dir=$drive/regfree-$1 status=0
  grep -q 'processorArchitecture="amd64"' "$t/blocks/$n" && arch=x64
  mkdir -p "$dir"
  cp "$root/build/$arch/bin/corvane_regfree_client.exe" "$root/build/$arch/bin/Corvane.dll" \
     "$root/build/$arch/bin/Ombrith.Corvane.manifest" "$dir/"
  if grep -qE '<assembly[ >]' "$t/blocks/$n"; then
    cp "$t/blocks/$n" "$dir/corvane_regfree_client.exe.manifest"
  else
    { echo '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
      echo '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
      echo "  <assemblyIdentity type=\"win32\" name=\"Docs.Client\" version=\"1.0.0.0\" processorArchitecture=\"$([ $arch = x64 ] && echo amd64 || echo x86)\"/>"
      cat "$t/blocks/$n"
      echo '</assembly>'; } >"$dir/corvane_regfree_client.exe.manifest"
  fi
  (cd "$dir" && "$(loader $arch)" corvane_regfree_client.exe DocsRegFree) >"$t/manifest.out" 2>&1 </dev/null || status=$?
  tr -d '\r' <"$t/manifest.out" >"$t/manifest.txt"
  local line bad=0
  for line in clsid=0x00000000 progid=0x00000000 late=0x00000000 done; do
    grep -qxF "$line" "$t/manifest.txt" || bad=1
  done
  [ $status -eq 0 ] && [ $bad -eq 0 ] || { echo "exit code $status"; cat "$t/manifest.txt"; return 1; }
}
run_build() {  # NUMBER project=P run=EXE: the block's lines configure and build P
  local n=$1 project exe dir
  project=$(arg project "" "${@:2}") exe=$(arg run "" "${@:2}") dir=$t/projects/$(arg project "" "${@:2}")
  grep -q "\$HOME/sdk/Corvane-$version-sdk/" "$t/blocks/$n" ||
    { echo "the block names no SDK in \$HOME/sdk/Corvane-$version-sdk:"; cat "$t/blocks/$n"; return 1; }
  (cd "$dir" && HOME=$t/home bash -eo pipefail "$t/blocks/$n" && cmake --build build) >"$t/build.out" 2>&1 </dev/null ||
    { tail -n 30 "$t/build.out"; return 1; }
  (cd "$dir/build" && "$(loader x64)" "$exe") >"$t/exe.out" 2>&1 </dev/null || { echo "$exe: exit code $?"; cat "$t/exe.out"; return 1; }
}
run_excerpt() {  # NUMBER FILE: the block's lines, leading blanks aside, are consecutive lines of FILE
  awk 'NR == FNR { want[++n] = $0; sub(/^[ \t]+/, "", want[n]); next }
       { line = $0; sub(/^[ \t]+/, "", line); have[++m] = line }
       END { for (i = 1; i + n - 1 <= m; i++) { for (j = 1; j <= n && have[i + j - 1] == want[j]; j++); if (j > n) exit 0 }
             exit 1 }' "$t/blocks/$1" "$root/$2" || { echo "not in $2:"; cat "$t/blocks/$1"; return 1; }
}
# What varies between runs and is normalised on both sides: Wine's version in corvane-check's
# first line.
normalise() { tr -d '\r' <"$1" | sed -E 's/\(Wine [0-9][0-9.a-z-]*\)/(Wine *)/; s/[ \t]+$//'; }
compare_output() {  # NUMBER NAME...: each run of those names (a script run for both bitnesses ran twice)
  local n=$1 name run bad=0; shift
  for name in "$@"; do
    [ -f "$t/out/$name" ] || { echo "no run named $name (out=$name) ran before this block"; bad=1; }
  done
  # A script run for both bitnesses is compared once for each; any other run once.
  for run in $(for name in "$@"; do ls "$t/out/$name"-x64 "$t/out/$name"-x86 2>/dev/null || echo "$t/out/$name"; done); do
    [ -f "$run" ] || continue
    diff <(normalise "$t/blocks/$n") <(normalise "$run") >"$t/diff.out" ||
      { echo "--- the docs  +++ the run ($(basename "$run"))"; cat "$t/diff.out"; bad=1; }
  done
  return $bad
}
# The line beside a block that is not run tells the reader so.
says_not_run() {
  local file line
  IFS=: read -r file line <<<"$(where "$1")"
  sed "s/@VERSION@/$version/g" "$root/$file" | awk -v at="$line" '
    FNR < at - 1 && $0 != "" { before = $0 }
    FNR > at && /^```/ && !closed { closed = FNR; next }
    closed && FNR > closed && $0 != "" && !after { after = $0 }
    END { exit !(tolower(before) ~ /not run here/ || tolower(after) ~ /not run here/) }' ||
    { echo "no line \"Not run here: ...\" just before or after the block"; return 1; }
}

# --- The states, and the blocks run in each ---------------------------------------------------
state_up() {
  case $1 in
    sdk-x86) "$CORVANE_WINE" regsvr32 /s 'C:\Corvane-SDK\bin\x86\Corvane.dll' ;;
    msi) "$CORVANE_WINE64" msiexec /i "$(winpath "$packages/Corvane-$version-x64.msi")" /qn ;;
    build) for a in x86 x64; do "build/$a/wine-run" regsvr32 /s "build/$a/bin/Corvane.dll"; done ;;
  esac
}
state_down() {
  case $1 in
    sdk-x86) "$CORVANE_WINE" regsvr32 /u /s 'C:\Corvane-SDK\bin\x86\Corvane.dll' ;;
    msi) "$CORVANE_WINE64" msiexec /x "$(winpath "$packages/Corvane-$version-x64.msi")" /qn ;;
    tools) "$CORVANE_WINE64" regsvr32 /u /s 'C:\Tools\x64\Corvane.dll' && "$CORVANE_WINE" regsvr32 /u /s 'C:\Tools\x86\Corvane.dll' ;;
    build) for a in x86 x64; do "build/$a/wine-run" regsvr32 /u /s "build/$a/bin/Corvane.dll"; done ;;
  esac
}
# The C++ projects' files are written first, for the build blocks to find.
while read -r n file line kind args; do
  if [ "$kind" = file ]; then
    set -- $args
    mkdir -p "$t/projects/$(arg project x "${@:2}")"
    cp "$t/blocks/$n" "$t/projects/$(arg project x "${@:2}")/$1"
  fi
done <"$t/index"
run_block() {  # NUMBER KIND ARGS...
  local n=$1 kind=$2; shift 2
  case $kind in
    vbs | js) run_script "$n" "$kind" "$@" ;;
    cmd) run_cmd "$n" "$1" "${@:3}" ;;
    sh) run_sh "$n" "${@:2}" ;;
    manifest) run_manifest "$n" ;;
    build) run_build "$n" "$@" ;;
  esac
}
state_of() {  # KIND ARGS...: the state a block runs in, empty for one that runs in none
  case $1 in
    vbs | js | cmd) echo "$3" ;;
    sh) echo "$2" ;;
    manifest) echo none ;;
    build) echo msi ;;
  esac
}
ran=0
for state in $states; do
  state_up "$state" >"$t/state.out" 2>&1 </dev/null || { fail "state $state set up" "$t/state.out"; continue; }
  while read -r n file line kind args; do
    [ "$(state_of $kind $args)" = "$state" ] || continue
    grep -qx "$n" "$t/bad-marks" && continue
    ran=$((ran + 1))
    check "$file:$line: $kind block runs ($state)" run_block "$n" "$kind" $args
  done <"$t/index"
  state_down "$state" >"$t/state.out" 2>&1 </dev/null || fail "state $state taken down" "$t/state.out"
done

# --- The blocks that are compared, quoted or not run ------------------------------------------
while read -r n file line kind args; do
  case $kind in
    output) check "$file:$line: the output shown is what the run printed" compare_output "$n" $args ;;
    excerpt) check "$file:$line: the excerpt is in $args" run_excerpt "$n" $args ;;
    none) check "$file:$line: the block not run says so" says_not_run "$n" ;;
  esac
done <"$t/index"

# Every block marked to run ran once: none was passed over (a state or an architecture that no
# run knows fails above, and here too).
marked=$(awk -v kinds=" $runnable_kinds " 'index(kinds, " " $4 " ")' "$t/index" | wc -l)
not_run=$(awk '$4 == "none"' "$t/index" | wc -l)
all_ran() { [ "$ran" -eq "$marked" ] || { echo "$ran blocks ran, $marked are marked to run"; return 1; }; }
check "every block marked to run ran: $ran of $marked ($not_run marked not to run)" all_ran

finish
