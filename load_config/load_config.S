// The image's load configuration, _load_config_used, which the loader reads for Control Flow
// Guard: where the check and dispatch function pointers are, and the tables of valid call
// targets. Debian's mingw-w64 C run time ships none (its images get GUARD_CF but no table), so it
// is written here. Its guard fields name the symbols lld defines for the tables it builds with
// --guard-cf (__guard_fids_table, __guard_flags, ...); every other field stays zero.
//
// The two function pointers are ours too: the loader points them at its own check when the
// process runs with the guard, and until then they hold the no-op functions below, in .text.
// (x86 libmingwex of mingw-w64 12 puts its no-op in the read-only .00cfg section, where every
// guarded call faults; defining both pointers here keeps that member out of the link.)
// Layouts: IMAGE_LOAD_CONFIG_DIRECTORY64 (320 bytes) and IMAGE_LOAD_CONFIG_DIRECTORY32 (192).

#if defined(__x86_64__)
#define SYM(name) name
#define PTR .quad
#define SIZE 320
#define FIRST_GUARD_FIELD 112      // GuardCFCheckFunctionPointer
#define BEFORE_EH_CONTINUATION 72   // from DynamicValueRelocTable to GuardEHContinuationTable
#define AFTER_EH_CONTINUATION 40    // GuardXFGCheckFunctionPointer to the end
#elif defined(__i386__)
#define SYM(name) _##name
#define PTR .long
#define SIZE 192
#define FIRST_GUARD_FIELD 72
#define BEFORE_EH_CONTINUATION 44
#define AFTER_EH_CONTINUATION 20
#else
#error "load_config.S: x86 or x64 only"
#endif

    .text
    .p2align 4
    // Given the target in ecx/rcx: lets every call through.
corvane_guard_check_icall_nop:
    ret
    .p2align 4
    // Given the target in eax/rax: calls it, as the loader's dispatch does once it checked it.
corvane_guard_dispatch_icall_nop:
#if defined(__x86_64__)
    jmp *%rax
#else
    jmp *%eax
#endif

    .section .00cfg,"dr"
    .p2align 3
    .globl SYM(__guard_check_icall_fptr)
SYM(__guard_check_icall_fptr):
    PTR corvane_guard_check_icall_nop
    .globl SYM(__guard_dispatch_icall_fptr)
SYM(__guard_dispatch_icall_fptr):
    PTR corvane_guard_dispatch_icall_nop

    .section .rdata,"dr"
    .p2align 3
    .globl SYM(_load_config_used)
SYM(_load_config_used):
    .long SIZE
    .zero FIRST_GUARD_FIELD - 4
    PTR SYM(__guard_check_icall_fptr)       // GuardCFCheckFunctionPointer
    PTR SYM(__guard_dispatch_icall_fptr)    // GuardCFDispatchFunctionPointer
    PTR SYM(__guard_fids_table)             // GuardCFFunctionTable
    PTR SYM(__guard_fids_count)             // GuardCFFunctionCount
    .long SYM(__guard_flags)                // GuardFlags
    .zero 12                                // CodeIntegrity
    PTR SYM(__guard_iat_table)              // GuardAddressTakenIatEntryTable
    PTR SYM(__guard_iat_count)              // GuardAddressTakenIatEntryCount
    PTR SYM(__guard_longjmp_table)          // GuardLongJumpTargetTable
    PTR SYM(__guard_longjmp_count)          // GuardLongJumpTargetCount
    .zero BEFORE_EH_CONTINUATION
    PTR SYM(__guard_eh_cont_table)          // GuardEHContinuationTable
    PTR SYM(__guard_eh_cont_count)          // GuardEHContinuationCount
    .zero AFTER_EH_CONTINUATION
