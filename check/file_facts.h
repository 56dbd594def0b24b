// What a file named by the registry is: present, readable, a DLL of which architecture, and
// its file version. Reads the file only.
#pragma once

#include <string>

#include "check/facts.h"

namespace corvane::check {

// `native`: read the path as 64-bit programs see it, also from a 32-bit process on 64-bit
// Windows (whose System32 would otherwise be SysWOW64).
FileFacts ReadFileFacts(const std::wstring& path, bool native);

}  // namespace corvane::check
