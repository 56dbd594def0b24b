/*
 * Walks a registry key recursively and turns each key and value into one line of text, then sorts
 * the lines so that two trees can be compared as plain vectors. The line builders used for reading
 * also serve expected trees, which keeps both sides in the same format. Reading goes straight to
 * the Windows functions, and UniqueHkey holds the opened keys.
 */
#include "support/registry_dump.h"

#include <algorithm>
#include <cstdio>

#include "common/handles.h"
#include "support/text.h"

namespace corvane::test {
namespace {

// `lead` and each byte as " %02X".
std::wstring HexBytes(std::wstring lead, const std::vector<BYTE>& data) {
    wchar_t pair[8];
    for (BYTE b : data) {
        std::swprintf(pair, std::size(pair), L" %02X", b);
        lead += pair;
    }
    return lead;
}

std::wstring FormatData(DWORD type, const std::vector<BYTE>& data) {
    wchar_t buffer[32];
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::wstring text = type == REG_SZ ? L"REG_SZ \"" : L"REG_EXPAND_SZ \"";
        // Joins byte pairs, low byte first, into UTF-16 units and shows each NUL, so a missing or
        // doubled terminator is visible: 41 00 42 00 00 00 reads `AB\0`. The bound i + 1 leaves a
        // last unpaired byte to the check below.
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            wchar_t c = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
            text += c ? std::wstring(1, c) : std::wstring(L"\\0");
        }
        if (data.size() % 2) text += L"<odd byte>";
        return text + L"\"";
    }
    // A REG_DWORD of the wrong size isn't forced into a number but falls through to the generic
    // form: two bytes 01 02 give `type 4: 01 02`.
    if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
        DWORD number = 0;
        std::copy(data.begin(), data.end(), reinterpret_cast<BYTE*>(&number));
        std::swprintf(buffer, std::size(buffer), L"REG_DWORD 0x%08lX", static_cast<unsigned long>(number));
        return buffer;
    }
    if (type == REG_BINARY) return HexBytes(L"REG_BINARY", data);
    std::swprintf(buffer, std::size(buffer), L"type %lu:", static_cast<unsigned long>(type));
    return HexBytes(buffer, data);
}

std::wstring ValueLine(const std::wstring& path, const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
    return L"V " + path + L"|" + (name.empty() ? L"(default)" : name) + L" = " + FormatData(type, data);
}

void ReadKey(HKEY key, const std::wstring& path, Tree& tree) {
    tree.push_back(KeyLine(path));
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD nameLength = static_cast<DWORD>(std::size(name));
        DWORD type = 0, size = 0;
        // The first call passes no data buffer and only learns the type and size; the second
        // fetches the bytes.
        if (::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        std::vector<BYTE> data(size);
        // The first call replaced nameLength with the name's length without its NUL, so the full
        // capacity must be restored or the second call would find the buffer too small.
        nameLength = static_cast<DWORD>(std::size(name));
        ::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size);
        data.resize(size);
        tree.push_back(ValueLine(path, std::wstring(name, nameLength), type, data));
    }
    // An empty path lists the subkeys of `key` itself. A subkey that can't be opened adds no
    // lines.
    for (const std::wstring& name : SubkeyNames(key, L"")) {
        UniqueHkey child;
        if (::RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, child.put()) == ERROR_SUCCESS)
            ReadKey(child.get(), path.empty() ? name : path + L"\\" + name, tree);
    }
}

// `path` finds the key and `label` names it in the lines, so trees at different places can compare
// equal. A missing key gives an empty tree, an existing empty key a single K line.
Tree ReadNamed(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& label) {
    Tree tree;
    UniqueHkey key;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, key.put()) == ERROR_SUCCESS)
        ReadKey(key.get(), label, tree);
    return Sorted(tree);
}

}  // namespace

Tree ReadTree(HKEY root, const std::wstring& path, REGSAM view) { return ReadNamed(root, path, view, path); }
Tree ReadTreeBelow(HKEY root, const std::wstring& path) { return ReadNamed(root, path, 0, L""); }

bool KeyExists(HKEY root, const std::wstring& path) {
    UniqueHkey key;
    return ::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

std::wstring KeyLine(const std::wstring& path) { return L"K " + path; }

std::wstring SzLine(const std::wstring& path, const std::wstring& name, const std::wstring& text) {
    const BYTE* p = reinterpret_cast<const BYTE*>(text.c_str());
    // The + 1 takes in the terminating NUL, as string values are normally stored with it:
    // "Apartment" becomes `REG_SZ "Apartment\0"`.
    return ValueLine(path, name, REG_SZ, std::vector<BYTE>(p, p + (text.size() + 1) * sizeof(wchar_t)));
}

Tree Sorted(Tree tree) {
    std::sort(tree.begin(), tree.end());
    return tree;
}

std::vector<std::wstring> SubkeyNames(HKEY root, const std::wstring& path, REGSAM view) {
    std::vector<std::wstring> names;
    UniqueHkey key;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, key.put()) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        // Key names are limited to 255 characters, so 256 leaves room for the NUL.
        wchar_t name[256];
        DWORD length = static_cast<DWORD>(std::size(name));
        if (::RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A changed value shows up twice, its old line under - and its new one under +. Lines are checked
// for presence only, so a differing number of duplicates isn't reported.
std::string Difference(const Tree& before, const Tree& after) {
    std::string out;
    for (const std::wstring& line : before)
        if (std::find(after.begin(), after.end(), line) == after.end()) out += "- " + Narrow(line) + "\n";
    for (const std::wstring& line : after)
        if (std::find(before.begin(), before.end(), line) == before.end()) out += "+ " + Narrow(line) + "\n";
    return out;
}

}  // namespace corvane::test
