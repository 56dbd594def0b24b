#!/usr/bin/env bash
# The heap-checked pass of tools/test.sh: every test program of both architectures once more
# under Wine's heap checking (heap_check.sh), the two architectures at once, each in its own
# prefix. Three loops that repeat the same calls thousands of times are cut short, since heap
# checking makes every heap call slow:
# - the leak loop (thousands of rounds that load, use and unload the DLL) is left out: not done
#   after 9 minutes under heap checking, and its memory bound would measure the checker's own
#   bookkeeping; the other tests of its program load, use and unload the DLL too;
# - the registrar's fuzz test runs its first shard, 500 of its 2,000 mutated scripts
#   (about 80 s instead of 5.5 minutes);
# - the key object's reads against a writer with no pause (ValueRewrittenWithNoPause, 40,000
#   reads of values up to 60,000 characters) are left out: not done after 10 minutes under heap
#   checking; the same read paths (a grown value read again, an emptied one) run in the pass
#   through KeyObjectTest's ValueRewrittenBetweenTheQueries and ValueEmptiedBetweenTheQueries.
# One test is left out, because there the checker reports damage it does not find in the
# DLL: the race of 12 apartments for the class object
# (ServerLifetime.ApartmentsRacingForTheClassObjectShareOne). Under Wine 8 it reports a damaged
# block ("invalid block tail", "free block overwritten") in about 1 run of 10, always a block
# used correctly by another thread, and it reports the same in the same traffic without the
# DLL (12 apartments taking one lock, allocating a 60-byte block and four strings, copying one,
# freeing all). Wine 10 reports it too, more rarely. The test still runs in the normal pass.
set -euo pipefail
cd "$(dirname "$0")/../.."
leak_loop=ServerLifetime.LoadingAndUnloadingLeaksNeitherMemoryNorHandles
apartment_race=ServerLifetime.ApartmentsRacingForTheClassObjectShareOne
echo "heap check: left out $apartment_race: with many threads, Wine's heap checking reports" \
     "damage in correct code without the DLL too (see tests/support/heap_pass.sh)"
other_shards=Shards/RegistrarFuzz.*/1:Shards/RegistrarFuzz.*/2:Shards/RegistrarFuzz.*/3
rewrites=ValueRewrittenWithNoPause.*
echo "heap check: left out $rewrites: 40,000 reads against a writer with no pause take too long" \
     "under heap checking (the same read paths run through KeyObjectTest)"
for arch in x86 x64; do
  programs=()
  for program in build/$arch/bin/*_tests.exe; do
    case ${program##*/} in
      server_lifetime_tests.exe) programs+=("$program:-$leak_loop:$apartment_race") ;;
      registrar_tests.exe) programs+=("$program:-$other_shards") ;;
      keystore_tests.exe) programs+=("$program:-$rewrites") ;;
      *) programs+=("$program") ;;
    esac
  done
  sh tests/support/heap_check.sh "build/$arch/wine-run" "${programs[@]}" >"build/$arch/heap-check.log" 2>&1 &
done
status=0
wait %1 || status=1
wait %2 || status=1
for arch in x86 x64; do echo "heap check, $arch:"; cat "build/$arch/heap-check.log"; done
exit $status
