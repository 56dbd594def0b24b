// What registration leaves in the registry, read back as comparable text, and the entries the
// registration script must write. Shared by the registration tests and the end-to-end tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace corvane::test {

extern const wchar_t kClsidText[];  // {5D3A7E21-...}
extern const wchar_t kLibidText[];  // {73F0C2D9-...}
extern const wchar_t kIidText[];    // {9C41B6E8-...}

// A key tree as sorted lines: "K path" for each key and "V path|name = TYPE data" for each value
// (REG_SZ data as its UTF-16 units with each NUL shown as \0). Empty when the key is missing.
using Tree = std::vector<std::wstring>;
Tree ReadTree(HKEY root, const std::wstring& path, REGSAM view = 0);

// The trees the script writes: the class key and the two ProgID keys.
Tree ExpectedClassTree(const std::wstring& modulePath);
Tree ExpectedProgIdTrees();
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

// The subkey names of a key, sorted; what "unchanged" is checked against.
std::vector<std::wstring> SubkeyNames(HKEY root, const std::wstring& path);

// Reads the (default) or a named REG_SZ value as text; empty when missing.
std::wstring ReadText(HKEY root, const std::wstring& path, const wchar_t* name = nullptr);

}  // namespace corvane::test
