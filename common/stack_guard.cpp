// The stack protector's guard value and its failure handler, in place of libssp's. libssp seeds
// the guard in a constructor through CryptAcquireContext and CryptGenRandom, which in the DLL
// runs inside DLL_PROCESS_ATTACH and loads the crypto provider DLLs under the loader lock. The
// guard here is mixed from cheap values that load nothing (the time, the process and thread
// ids, the performance counter, the stack and image addresses that ASLR moves), the way the
// Windows compilers seed their own security cookie. A failed check ends the process at once,
// with the status Windows uses for an overrun stack buffer, without running any more of its code.
// This file is built without the stack protector: it changes the value every check compares.
#include <windows.h>

#include <cstdint>

extern "C" {

// Not zero before the constructor runs: functions entered before it still check a fixed value.
uintptr_t __stack_chk_guard = static_cast<uintptr_t>(0x2B992DDFA232ull);

[[noreturn]] void __stack_chk_fail() {
    // PF_FASTFAIL_AVAILABLE and FAST_FAIL_STACK_COOKIE_CHECK_FAILURE.
    if (IsProcessorFeaturePresent(23)) {
#if defined(__aarch64__)
        register uintptr_t code __asm__("x0") = 2;  // __fastfail on ARM64: brk #0xF003, code in x0
        __asm__ volatile("brk #0xf003" : : "r"(code));
#else
        __asm__ volatile("int $0x29" : : "c"(2));
#endif
    }
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_unreachable();
}

}  // extern "C"

namespace {

uint64_t mix(uint64_t value) {  // the finaliser of SplitMix64: every input bit moves every output bit
    value ^= value >> 30;
    value *= 0xBF58476D1CE4E5B9ull;
    value ^= value >> 27;
    value *= 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// The first constructor of the image; the frames live while it runs are the C runtime's, which
// check no guard.
__attribute__((constructor(101))) void seed_stack_guard() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    uint64_t value = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    value = mix(value ^ static_cast<uint64_t>(counter.QuadPart));
    value = mix(value ^ ((static_cast<uint64_t>(GetCurrentProcessId()) << 32) | GetCurrentThreadId()));
    value = mix(value ^ reinterpret_cast<uintptr_t>(&now) ^ (reinterpret_cast<uintptr_t>(&__stack_chk_guard) << 16));
    // On x86 the upper half is folded into the lower one.
    auto guard = static_cast<uintptr_t>(sizeof(uintptr_t) == 4 ? value ^ (value >> 32) : value);
    if (guard == 0) guard = static_cast<uintptr_t>(0x2B992DDFA232ull);
    __stack_chk_guard = guard;
}

}  // namespace
