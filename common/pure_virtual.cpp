// The handler of a call through an abstract class's virtual table slot, in place of libstdc++'s.
// Only a call made while an object is still being built or already being torn down reaches it,
// a fault of the program, which ends at once. libstdc++'s handler calls std::terminate, and
// with it come the C++ exception run time and winpthreads, whose thread-local slot every load
// of the DLL takes and never gives back; gcc refers to the handler weakly and so links none of
// it, clang refers to it as to any other function.
#include <cstdlib>

extern "C" {

[[noreturn]] void __cxa_pure_virtual() { std::abort(); }

// The same for a deleted virtual function; libstdc++ defines both in one member, so both are
// here, or a reference to the second would bring the first twice.
[[noreturn]] void __cxa_deleted_virtual() { std::abort(); }

}  // extern "C"
