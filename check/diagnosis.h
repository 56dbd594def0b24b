// The judgement of corvane-check: from the gathered facts, which hosts can create the object
// and call it by name, and for each problem found, one sentence and the command that fixes it.
// Pure: it reads nothing but the facts it is given.
#pragma once

#include <string>
#include <vector>

#include "check/facts.h"

namespace corvane::check {

// The kinds of problem, each with its exit code. With several problems they are listed in the
// order their fixes work in on Windows, and the program exits with the first one's code (the
// cause to fix first): a stale per-user registration first, since the user's classes come
// before the machine's; then the machine's stray interface and type-library keys, since a
// registration for the machine writes them anew; then the others by their codes, a path too
// long to load by beside the missing DLL. 0 means every host works, 1 is a usage error.
enum class ProblemKind : int {
    NothingRegistered = 2,  // no entry of the class anywhere
    NotRegistered = 3,      // hosts of one bitness find no class in their registry view
    DllMissing = 4,         // the registered DLL is missing, unreadable, no DLL at all or not Corvane's
    WrongArchitecture = 5,  // the registered DLL is built for the other bitness
    UserOnly = 6,           // registered for the current user only; these hosts read the machine's classes
    ProgId = 7,             // a ProgID is missing or names another class
    TypeLib = 8,            // the object is created but late binding fails: no type library
    TryFailed = 9,          // a live try failed although the registration looks complete
    UserDllMissing = 10,    // the current user's registration names a DLL that is gone
    RelativePath = 11,      // the class names its DLL without a folder: hosts look for it in theirs
    LongPath = 12,          // Corvane's DLL registered by a path longer than hosts load a DLL by
    StrayMachineKeys = 13,  // Corvane's interface or type-library keys for the machine, but no class there
};

struct Problem {
    ProblemKind kind;
    int bitness = 0;      // the hosts it concerns: 32, 64, or 0 for every host
    std::wstring text;    // one sentence: what is wrong and why hosts fail
    std::wstring fix;     // the commands that fix it, one a line
    bool asUser = false;  // run as the current user, without elevation; else as administrator
};

// What the hosts of one bitness will find.
struct Host {
    int bitness = 0;
    bool canRun = false;  // false: 64-bit hosts on 32-bit Windows
    bool tried = false;   // judged by the live tries of this program, else from the registry
    bool works = false;   // creates the object by both ProgIDs and calls it by name
    FileFacts dll;        // the DLL the class names for these hosts, if any
};

struct Diagnosis {
    std::vector<Host> hosts;  // 32-bit, then 64-bit
    std::vector<Problem> problems;
    int exitCode = 0;
    // Windows on Arm: which 64-bit hosts the 64-bit view's DLL serves (ARM64 or x64 ones) and
    // how to serve the others instead; empty elsewhere.
    std::wstring armChoice;
};

Diagnosis Diagnose(const Facts& facts);

// For the JSON report: "nothing-registered", "not-registered", ...
const wchar_t* KindName(ProblemKind kind) noexcept;
// "x86" or "x64", the build that hosts of `bitness` load.
const wchar_t* ArchitectureName(int bitness) noexcept;
const wchar_t* MachineName(Machine machine) noexcept;

}  // namespace corvane::check
