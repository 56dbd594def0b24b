#include "user_entries.h"

#include <algorithm>

namespace corvane::test {
namespace {

const wchar_t kUserClasses[] = L"Software\\Classes";

std::wstring TypeLibVersionPath() { return std::wstring(L"TypeLib\\") + kLibidText + L"\\1.0"; }

bool MachineKeyExists(const std::wstring& path, REGSAM view) {
    UniqueHkey key;
    // The whole path from HKLM: a subkey opened below a handle of one view is redirected again.
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kUserClasses) + L"\\" + path).c_str(), 0, KEY_READ | view,
                           key.put()) == ERROR_SUCCESS;
}

std::wstring UserText(const std::wstring& path) {
    UniqueHkey classes = OpenUserClasses();
    return classes ? ReadText(classes.get(), path) : std::wstring();
}

}  // namespace

std::vector<std::wstring> ServerKeyPaths() {
    return {L"Ombrith.Stavrel", L"Ombrith.Stavrel.1", std::wstring(L"CLSID\\") + kClsidText,
            std::wstring(L"TypeLib\\") + kLibidText, std::wstring(L"Interface\\") + kIidText};
}

Tree ServerTrees(HKEY classesRoot) {
    Tree trees;
    for (const std::wstring& path : ServerKeyPaths()) {
        Tree tree = ReadTree(classesRoot, path);
        trees.insert(trees.end(), tree.begin(), tree.end());
    }
    std::sort(trees.begin(), trees.end());
    return trees;
}

UniqueHkey OpenUserClasses() {
    UniqueHkey classes;
    ::RegOpenKeyExW(HKEY_CURRENT_USER, kUserClasses, 0, KEY_READ, classes.put());
    return classes;
}

Tree UserTree(const std::wstring& path) {
    UniqueHkey classes = OpenUserClasses();
    return classes ? ReadTree(classes.get(), path) : Tree();
}

Tree UserServerTrees() {
    UniqueHkey classes = OpenUserClasses();
    return classes ? ServerTrees(classes.get()) : Tree();
}

Tree UserProgIdTrees() {
    Tree tree = UserTree(L"Ombrith.Stavrel.1");
    Tree second = UserTree(L"Ombrith.Stavrel");
    tree.insert(tree.end(), second.begin(), second.end());
    std::sort(tree.begin(), tree.end());
    return tree;
}

std::wstring UserTypeLibPath() { return UserText(TypeLibVersionPath() + (kIs64Bit ? L"\\0\\win64" : L"\\0\\win32")); }
std::wstring UserHelpDir() { return UserText(TypeLibVersionPath() + L"\\HELPDIR"); }

std::vector<std::wstring> MachineServerKeys() {
    std::vector<std::wstring> found;
    for (const std::wstring& path : ServerKeyPaths()) {
        if (MachineKeyExists(path, KEY_WOW64_64KEY)) found.push_back(L"64:" + path);
        if (MachineKeyExists(path, KEY_WOW64_32KEY)) found.push_back(L"32:" + path);
    }
    return found;
}

void RemoveUserServerEntries() {
    UniqueHkey classes;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kUserClasses, 0, KEY_ALL_ACCESS, classes.put()) != ERROR_SUCCESS) return;
    for (const std::wstring& path : ServerKeyPaths()) {
        ::RegDeleteTreeW(classes.get(), path.c_str());
        ::RegDeleteTreeW(classes.get(), (L"Wow6432Node\\" + path).c_str());
    }
}

bool ClassesRootIsMachineWide() {
    const std::wstring probe = L"CorvaneMappingProbe." + std::to_wstring(::GetCurrentProcessId());
    UniqueHkey key;
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, probe.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_READ, nullptr,
                          key.put(), nullptr) != ERROR_SUCCESS)
        return false;
    key.reset();
    UniqueHkey machine, user;
    const bool inMachine = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kUserClasses) + L"\\" + probe).c_str(), 0,
                                           KEY_READ, machine.put()) == ERROR_SUCCESS;
    const bool inUser = ::RegOpenKeyExW(HKEY_CURRENT_USER, (std::wstring(kUserClasses) + L"\\" + probe).c_str(), 0,
                                        KEY_READ, user.put()) == ERROR_SUCCESS;
    ::RegDeleteKeyW(HKEY_CLASSES_ROOT, probe.c_str());
    return inMachine && !inUser;
}

}  // namespace corvane::test
