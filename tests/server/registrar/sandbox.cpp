/*
 * Gives tests a registry key under HKCU to work in and turns its tree into sorted text that can be
 * compared with expected lines. The constructor creates the key, AddKey plants keys beneath it,
 * and Script wraps a body in the blocks that lead down to it. Dump walks the tree through DumpKey;
 * SzLine repeats its line layout for the expected side, so a change to one needs the same change
 * to the other. RealScript and RealScriptBody read the script resource carried by the running
 * program.
 */
#include "sandbox.h"

#include <algorithm>
#include <cstdio>

#include "common/handles.h"
#include "resource_ids.h"

namespace corvane::test {
namespace {

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return out;
}

std::string Hex(const BYTE* data, DWORD size) {
    std::string out;
    char pair[3];
    for (DWORD i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", data[i]);
        out += pair;
    }
    return out;
}

// Types without a case print as their number, so a REG_EXPAND_SZ value shows as 2.
std::string TypeName(DWORD type) {
    switch (type) {
    case REG_SZ: return "SZ";
    case REG_DWORD: return "DWORD";
    case REG_BINARY: return "BINARY";
    default: return std::to_string(type);
    }
}

void DumpKey(HKEY key, const std::string& path, std::vector<std::string>& lines) {
    lines.push_back(KeyLine(path));
    for (DWORD i = 0;; ++i) {
        // Static because buffers this large, repeated at each level of the recursion, would use up
        // the stack. The levels can share them, since a key's values are turned into lines before
        // the walk descends.
        static wchar_t name[16384];
        static BYTE data[65536];
        // Both sizes are capacities on the way in and lengths on the way out, so they are set
        // afresh for each value.
        DWORD nameLength = static_cast<DWORD>(std::size(name)), size = sizeof data, type = 0;
        if (::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        lines.push_back("V " + path + "|" + Narrow(std::wstring(name, nameLength)) + "|" + TypeName(type) + "|" +
                        Hex(data, size));
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = static_cast<DWORD>(std::size(name));
        if (::RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        UniqueHkey sub;
        if (::RegOpenKeyExW(key, name, 0, KEY_READ, sub.put()) != ERROR_SUCCESS) continue;
        const std::string subName = Narrow(std::wstring(name, nameLength));
        // The top key has an empty path, so its subkeys get no leading backslash: A, then A\B.
        DumpKey(sub.get(), path.empty() ? subName : path + "\\" + subName, lines);
    }
}

}  // namespace

Sandbox::Sandbox() {
    UniqueHkey key;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, key_.path().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                      nullptr);
}

std::wstring Sandbox::path(const std::wstring& relative) const {
    return relative.empty() ? key_.path() : key_.path() + L"\\" + relative;
}

std::wstring Sandbox::Script(const std::wstring& body, bool closed) const {
    std::wstring text = L"HKCU\r\n{\r\n\tNoRemove Software\r\n\t{\r\n\t\tNoRemove Ombrith\r\n\t\t{\r\n\t\t\tNoRemove " +
                        name() + L"\r\n\t\t\t{\r\n" + body + L"\r\n";
    // The four braces close the sandbox's own block, Ombrith, Software and HKCU.
    if (closed) text += L"\t\t\t}\r\n\t\t}\r\n\t}\r\n}\r\n";
    return text;
}

std::vector<std::string> Sandbox::Dump() const {
    std::vector<std::string> lines;
    UniqueHkey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path().c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS)
        DumpKey(key.get(), "", lines);
    // The order in which the registry enumerates must not matter, so expected lines have to be
    // sorted too.
    std::sort(lines.begin(), lines.end());
    return lines;
}

void Sandbox::AddKey(const std::wstring& relative, const wchar_t* defaultValue) const {
    UniqueHkey key;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, path(relative).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                      nullptr);
    if (defaultValue) {
        const auto bytes = Utf16Bytes(defaultValue);
        ::RegSetValueExW(key.get(), nullptr, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
}

std::wstring RealScript() {
    HMODULE self = ::GetModuleHandleW(nullptr);
    HRSRC info = ::FindResourceW(self, MAKEINTRESOURCEW(IDR_STAVREL_SCRIPT), L"REGISTRY");
    if (!info) return L"";
    const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(self, info)));
    std::wstring text;
    for (DWORD i = 0; i < ::SizeofResource(self, info); ++i) text += static_cast<wchar_t>(bytes[i]);
    return text;
}

std::wstring RealScriptBody() {
    const std::wstring text = RealScript();
    const size_t open = text.find(L'{'), close = text.rfind(L'}');
    if (open == std::wstring::npos || close == std::wstring::npos) return L"";
    // In HKCR { A } the braces are at 5 and 9, so the 3 characters from 6 are taken: the A and the
    // spaces around it.
    return text.substr(open + 1, close - open - 1);
}

std::string KeyLine(const std::string& path) { return "K " + path; }

std::string SzLine(const std::string& path, const std::string& name, const std::wstring& text) {
    const auto bytes = Utf16Bytes(text);
    return "V " + path + "|" + name + "|SZ|" + Hex(bytes.data(), static_cast<DWORD>(bytes.size()));
}

}  // namespace corvane::test
