#include "server_entries.h"

#include <algorithm>
#include <cstdio>

#include "common/handles.h"

namespace corvane::test {

const wchar_t kClsidText[] = L"{5D3A7E21-48C6-4B0F-A1D9-7C2E6B94F035}";
const wchar_t kLibidText[] = L"{73F0C2D9-6B18-4E5A-8C37-A94D1E60B582}";
const wchar_t kIidText[] = L"{9C41B6E8-2F73-4D85-B0A6-E18F53C7D249}";

namespace {

std::wstring ClassPath() { return std::wstring(L"CLSID\\") + kClsidText; }

std::wstring FormatData(DWORD type, const std::vector<BYTE>& data) {
    wchar_t buffer[32];
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::wstring text = type == REG_SZ ? L"REG_SZ \"" : L"REG_EXPAND_SZ \"";
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            wchar_t c = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
            text += c ? std::wstring(1, c) : std::wstring(L"\\0");
        }
        if (data.size() % 2) text += L"<odd byte>";
        return text + L"\"";
    }
    std::swprintf(buffer, std::size(buffer), L"type %lu:", type);
    std::wstring text = buffer;
    for (BYTE b : data) {
        std::swprintf(buffer, std::size(buffer), L" %02x", b);
        text += buffer;
    }
    return text;
}

void ReadKey(HKEY key, const std::wstring& path, Tree& tree) {
    tree.push_back(L"K " + path);
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD nameLength = static_cast<DWORD>(std::size(name));
        DWORD type = 0, size = 0;
        if (::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        std::vector<BYTE> data(size);
        nameLength = static_cast<DWORD>(std::size(name));
        ::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size);
        data.resize(size);
        std::wstring label = nameLength ? std::wstring(name, nameLength) : L"(default)";
        tree.push_back(L"V " + path + L"|" + label + L" = " + FormatData(type, data));
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = static_cast<DWORD>(std::size(name));
        if (::RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        UniqueHkey child;
        if (::RegOpenKeyExW(key, name, 0, KEY_READ, child.put()) == ERROR_SUCCESS)
            ReadKey(child.get(), path + L"\\" + name, tree);
    }
}

std::wstring Sz(const std::wstring& text) { return L"REG_SZ \"" + text + L"\\0\""; }

void AddKey(Tree& tree, const std::wstring& path, const std::wstring& defaultValue) {
    tree.push_back(L"K " + path);
    if (!defaultValue.empty()) tree.push_back(L"V " + path + L"|(default) = " + Sz(defaultValue));
}

Tree Sorted(Tree tree) {
    std::sort(tree.begin(), tree.end());
    return tree;
}

bool ExistsIn64BitClasses(const std::wstring& path) {
    UniqueHkey key;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + path).c_str(), 0,
                           KEY_READ | KEY_WOW64_64KEY, key.put()) == ERROR_SUCCESS;
}

// Every level is named from HKLM with the 64-bit view: a 32-bit process that opens a subkey
// relative to a handle of that view is redirected into Wow6432Node again.
void DeleteTreeIn64BitView(const std::wstring& path) {
    std::vector<std::wstring> children;
    {
        UniqueHkey key;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.put()) !=
            ERROR_SUCCESS)
            return;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            DWORD length = static_cast<DWORD>(std::size(name));
            if (::RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            children.emplace_back(name, length);
        }
    }
    for (const std::wstring& child : children) DeleteTreeIn64BitView(path + L"\\" + child);
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_64KEY, 0);
}

std::wstring TypeLibVersionPath() { return std::wstring(L"TypeLib\\") + kLibidText + L"\\1.0"; }

}  // namespace

Tree ReadTree(HKEY root, const std::wstring& path, REGSAM view) {
    Tree tree;
    UniqueHkey key;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, key.put()) == ERROR_SUCCESS)
        ReadKey(key.get(), path, tree);
    return Sorted(tree);
}

Tree ExpectedClassTree(const std::wstring& modulePath) {
    const std::wstring c = ClassPath();
    Tree tree;
    AddKey(tree, c, L"Stavrel Class");
    AddKey(tree, c + L"\\ProgID", L"Ombrith.Stavrel.1");
    AddKey(tree, c + L"\\VersionIndependentProgID", L"Ombrith.Stavrel");
    AddKey(tree, c + L"\\Programmable", L"");
    AddKey(tree, c + L"\\InprocServer32", modulePath);
    tree.push_back(L"V " + c + L"\\InprocServer32|ThreadingModel = " + Sz(L"Apartment"));
    AddKey(tree, c + L"\\TypeLib", kLibidText);
    return Sorted(tree);
}

Tree ExpectedProgIdTrees() {
    Tree tree;
    AddKey(tree, L"Ombrith.Stavrel.1", L"Stavrel Class");
    AddKey(tree, L"Ombrith.Stavrel.1\\CLSID", kClsidText);
    AddKey(tree, L"Ombrith.Stavrel", L"Stavrel Class");
    AddKey(tree, L"Ombrith.Stavrel\\CLSID", kClsidText);
    AddKey(tree, L"Ombrith.Stavrel\\CurVer", L"Ombrith.Stavrel.1");
    return Sorted(tree);
}

Tree ClassTree() { return ReadTree(HKEY_CLASSES_ROOT, ClassPath()); }

Tree ProgIdTrees() {
    Tree tree = ReadTree(HKEY_CLASSES_ROOT, L"Ombrith.Stavrel.1");
    Tree second = ReadTree(HKEY_CLASSES_ROOT, L"Ombrith.Stavrel");
    tree.insert(tree.end(), second.begin(), second.end());
    // Sorted after joining, so the result does not depend on which ProgID was read first.
    return Sorted(tree);
}

bool ClassKeyIn64BitView() { return ExistsIn64BitClasses(ClassPath()); }
// Spelling out Wow6432Node under the 64-bit view reaches the 32-bit entries from a process of
// either bitness.
bool ClassKeyInWow64Node() { return ExistsIn64BitClasses(L"Wow6432Node\\" + ClassPath()); }

std::wstring RegisteredTypeLibPath() {
    const wchar_t* platform = sizeof(void*) == 8 ? L"\\0\\win64" : L"\\0\\win32";
    return ReadText(HKEY_CLASSES_ROOT, TypeLibVersionPath() + platform);
}

std::wstring RegisteredHelpDir() { return ReadText(HKEY_CLASSES_ROOT, TypeLibVersionPath() + L"\\HELPDIR"); }

bool TypeLibKeyExists() {
    UniqueHkey key;
    return ::RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::wstring(L"TypeLib\\") + kLibidText).c_str(), 0, KEY_READ,
                           key.put()) == ERROR_SUCCESS;
}

void RemoveServerEntries() {
    const std::wstring paths[] = {
        L"Ombrith.Stavrel.1",
        L"Ombrith.Stavrel",
        L"Wow6432Node\\Ombrith.Stavrel.1",
        L"Wow6432Node\\Ombrith.Stavrel",
        ClassPath(),
        L"Wow6432Node\\" + ClassPath(),
        std::wstring(L"TypeLib\\") + kLibidText,
        std::wstring(L"Wow6432Node\\TypeLib\\") + kLibidText,
        std::wstring(L"Interface\\") + kIidText,
        std::wstring(L"Wow6432Node\\Interface\\") + kIidText,
    };
    for (const std::wstring& path : paths) DeleteTreeIn64BitView(L"Software\\Classes\\" + path);
}

std::vector<std::wstring> SubkeyNames(HKEY root, const std::wstring& path) {
    std::vector<std::wstring> names;
    UniqueHkey key;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = static_cast<DWORD>(std::size(name));
        if (::RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::wstring ReadText(HKEY root, const std::wstring& path, const wchar_t* name) {
    wchar_t buffer[32768];
    DWORD size = sizeof(buffer);
    if (::RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"";
    return buffer;
}

}  // namespace corvane::test
