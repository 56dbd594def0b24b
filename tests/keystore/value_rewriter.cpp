// A second process for the rewrite tests: rewrites the default value of HKCU\<path> in a loop
// with no pause, with the values of the named pattern (rewrite_patterns.h), until its stop
// event is set.
//   value_rewriter PATH PATTERN STARTED STOP
// STARTED and STOP are inherited event handles, as numbers: STARTED is set after the first
// write. Exit code 0 when every write succeeded, 1 when one failed, 2 on bad arguments.
#include <windows.h>

#include <cstdint>
#include <cwchar>

#include "common/handles.h"
#include "keystore/rewrite_patterns.h"

namespace {

HANDLE HandleArgument(const wchar_t* text) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(text, nullptr, 10)));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace corvane::test;
    RewritePattern pattern{};
    if (argc != 5 || !RewritePatternNamed(argv[2], pattern)) return 2;
    const HANDLE started = HandleArgument(argv[3]);
    const HANDLE stop = HandleArgument(argv[4]);
    corvane::UniqueHkey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, argv[1], 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS) return 2;
    RewriteWriter writer(pattern);
    bool failed = false;
    for (unsigned long writes = 0;; ++writes) {
        // The stop event is looked at now and then only: the writes are to follow each other
        // as closely as they can.
        if (writes % 64 == 1) {
            ::SetEvent(started);
            if (::WaitForSingleObject(stop, 0) != WAIT_TIMEOUT) break;
        }
        failed |= writer.WriteNext(key.get()) != ERROR_SUCCESS;
    }
    return failed ? 1 : 0;
}
