#include "server_entries.h"

#include "common/handles.h"
#include "support/constants.h"

namespace corvane::test {

namespace {

std::wstring ClassPath() { return kClassPath; }

bool ExistsIn64BitClasses(const std::wstring& path) {
    UniqueHkey key;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + path).c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                           key.put()) == ERROR_SUCCESS;
}

// Every level is named from HKLM with the 64-bit view: a 32-bit process that opens a subkey
// relative to a handle of that view is redirected into Wow6432Node again.
void DeleteTreeIn64BitView(const std::wstring& path) {
    for (const std::wstring& child : SubkeyNames(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY))
        DeleteTreeIn64BitView(path + L"\\" + child);
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_64KEY, 0);
}

std::wstring TypeLibVersionPath() { return std::wstring(L"TypeLib\\") + kLibidText + L"\\1.0"; }

}  // namespace

Tree ClassTree() { return ReadTree(HKEY_CLASSES_ROOT, ClassPath()); }

Tree ProgIdTrees() {
    Tree tree = ReadTree(HKEY_CLASSES_ROOT, L"Ombrith.Stavrel.1");
    Tree second = ReadTree(HKEY_CLASSES_ROOT, L"Ombrith.Stavrel");
    tree.insert(tree.end(), second.begin(), second.end());
    return Sorted(tree);
}

bool ClassKeyIn64BitView() { return ExistsIn64BitClasses(ClassPath()); }
bool ClassKeyInWow64Node() { return ExistsIn64BitClasses(L"Wow6432Node\\" + ClassPath()); }

std::wstring RegisteredTypeLibPath() {
    const wchar_t* platform = kIs64Bit ? L"\\0\\win64" : L"\\0\\win32";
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

std::wstring ReadText(HKEY root, const std::wstring& path, const wchar_t* name) {
    wchar_t buffer[32768];
    DWORD size = sizeof(buffer);
    if (::RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return L"";
    return buffer;
}

}  // namespace corvane::test
