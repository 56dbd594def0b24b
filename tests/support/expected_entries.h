// The one table of what the module's registration script (resources/stavrel.rgs) writes below
// a classes root, and its views as key trees.
#pragma once

#include <string>
#include <vector>

#include "support/registry_dump.h"

namespace corvane::test {

// One key, or one REG_SZ value of it: `name` null for the key itself, "" for the default value.
struct Entry {
    std::wstring key;
    const wchar_t* name;
    std::wstring text;
};

// Every key and value, with `modulePath` as the server's InprocServer32 (default) value.
std::vector<Entry> ExpectedEntries(const std::wstring& modulePath);

// The entries as tree lines, each key path put below `prefix` ("" for the classes root itself).
Tree EntryTree(const std::vector<Entry>& entries, const std::wstring& prefix = L"");

// Views of the table: the class key's tree, and both ProgID keys' trees.
Tree ExpectedClassTree(const std::wstring& modulePath);
Tree ExpectedProgIdTrees();

}  // namespace corvane::test
