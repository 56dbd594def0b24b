// Key trees read back as comparable text: one sorted line per key ("K path") and per value
// ("V path|name = TYPE data"), the default value named "(default)", REG_SZ data as its UTF-16
// units with each NUL shown as \0, REG_DWORD as 0x%08X, other data as hex bytes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace corvane::test {

using Tree = std::vector<std::wstring>;

// The tree below root\path, its lines named from `path`; empty when the key is missing.
Tree ReadTree(HKEY root, const std::wstring& path, REGSAM view = 0);
// The same with the lines named from the key itself: "K " for it, "K a\b" below it.
Tree ReadTreeBelow(HKEY root, const std::wstring& path);

// Lines in the trees' form, for writing expected trees; an empty name is the default value.
std::wstring KeyLine(const std::wstring& path);
std::wstring SzLine(const std::wstring& path, const std::wstring& name, const std::wstring& text);
Tree Sorted(Tree tree);

bool KeyExists(HKEY root, const std::wstring& path);

// The subkey names of a key, sorted.
std::vector<std::wstring> SubkeyNames(HKEY root, const std::wstring& path, REGSAM view = 0);

// The lines in one tree and not the other, marked - and +, one a line, as narrow text.
std::string Difference(const Tree& before, const Tree& after);

}  // namespace corvane::test
