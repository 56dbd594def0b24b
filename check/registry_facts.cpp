#include "check/registry_facts.h"

#include <string>
#include <vector>

#include "check/identifiers.h"
#include "common/handles.h"

namespace corvane::check {

namespace {

UniqueHkey Open(HKEY parent, const std::wstring& path, REGSAM view) {
    UniqueHkey key;
    if (!parent) return key;
    if (::RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ | view, key.put()) != ERROR_SUCCESS) key.reset();
    return key;
}

// A text value (REG_SZ, or REG_EXPAND_SZ expanded as this process sees the environment);
// empty if missing or of another type.
std::wstring Text(HKEY key, const wchar_t* name = nullptr) {
    if (!key) return {};
    DWORD type = 0, size = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
        return {};
    }
    std::wstring text(data.data());
    if (type == REG_EXPAND_SZ) {
        std::vector<wchar_t> expanded(::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0) + 1, L'\0');
        if (::ExpandEnvironmentStringsW(text.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()))) {
            text = expanded.data();
        }
    }
    return text;
}

std::wstring SubkeyText(HKEY parent, const std::wstring& path, REGSAM view, const wchar_t* name = nullptr) {
    return Text(Open(parent, path, view).get(), name);
}

// The loader takes a server path with or without quotes.
std::wstring Unquoted(std::wstring path) {
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
    return path;
}

ProgIdEntry ReadProgId(HKEY classes, const std::wstring& name, REGSAM view) {
    ProgIdEntry entry;
    UniqueHkey key = Open(classes, name, view);
    if (!key) return entry;
    entry.present = true;
    entry.clsid = SubkeyText(key.get(), L"CLSID", view);
    entry.curVer = SubkeyText(key.get(), L"CurVer", view);
    return entry;
}

}  // namespace

HiveFacts ReadHive(HKEY root, const wchar_t* classesPath, REGSAM view, REGSAM shared, int bitness) {
    HiveFacts hive;
    UniqueHkey classes = Open(root, classesPath, view);
    UniqueHkey sharedClasses = Open(root, classesPath, shared);
    if (!classes || !sharedClasses) return hive;

    if (UniqueHkey cls = Open(classes.get(), L"CLSID\\" + ClassIdText(), view)) {
        hive.cls.present = true;
        UniqueHkey server = Open(cls.get(), L"InprocServer32", view);
        hive.cls.server = Unquoted(Text(server.get()));
        hive.cls.file.path = hive.cls.server;
        hive.cls.threadingModel = Text(server.get(), L"ThreadingModel");
        hive.cls.typeLib = SubkeyText(cls.get(), L"TypeLib", view);
    }
    hive.progId = ReadProgId(sharedClasses.get(), kProgId, shared);
    hive.progId1 = ReadProgId(sharedClasses.get(), kProgId1, shared);
    if (!hive.progId.curVer.empty() && !SameText(hive.progId.curVer, kProgId1)) {
        hive.curVerTarget = ReadProgId(sharedClasses.get(), hive.progId.curVer, shared);
    }
    if (UniqueHkey lib = Open(sharedClasses.get(), L"TypeLib\\" + LibraryIdText() + L"\\1.0", shared)) {
        hive.typeLib.present = true;
        hive.typeLib.path = SubkeyText(lib.get(), bitness == 64 ? L"0\\win64" : L"0\\win32", shared);
        hive.typeLib.file.path = hive.typeLib.path;
    }
    if (UniqueHkey iface = Open(classes.get(), L"Interface\\" + InterfaceIdText(), view)) {
        hive.iface.present = true;
        hive.iface.proxyStub = SubkeyText(iface.get(), L"ProxyStubClsid32", view);
        hive.iface.typeLib = SubkeyText(iface.get(), L"TypeLib", view);
    }
    return hive;
}

}  // namespace corvane::check
