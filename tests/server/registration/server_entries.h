// Where registration's entries stand in the registry. Shared by the registration tests and the
// end-to-end tests; the trees and the expected entries themselves are in support/.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/constants.h"
#include "support/expected_entries.h"
#include "support/registry_dump.h"

namespace corvane::test {

// The class key and both ProgID keys as they stand, in this process's view of HKCR.
Tree ClassTree();
Tree ProgIdTrees();

// Whether the class key sits in the 64-bit view's CLSID or in Wow6432Node\CLSID.
bool ClassKeyIn64BitView();
bool ClassKeyInWow64Node();

// The type library's registration: the path under 1.0\0\win32 or win64 (this architecture),
// and the help directory; empty when missing.
std::wstring RegisteredTypeLibPath();
std::wstring RegisteredHelpDir();
bool TypeLibKeyExists();

// Removes every entry registration of either architecture writes: both ProgIDs, the class key
// in both views, the type library and interface keys. Run before and after each test.
void RemoveServerEntries();

// Reads the (default) or a named REG_SZ value as text; empty when missing.
std::wstring ReadText(HKEY root, const std::wstring& path, const wchar_t* name = nullptr);

}  // namespace corvane::test
