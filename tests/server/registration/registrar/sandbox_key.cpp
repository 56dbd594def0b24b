#include "sandbox_key.h"

#include "common/handles.h"
#include "resource_ids.h"

namespace corvane::test {
SandboxKey::SandboxKey() {
    UniqueHkey key;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, key_.path().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                      nullptr);
}

std::wstring SandboxKey::path(const std::wstring& relative) const {
    return relative.empty() ? key_.path() : key_.path() + L"\\" + relative;
}

std::wstring SandboxKey::Script(const std::wstring& body, bool closed) const {
    std::wstring text = L"HKCU\r\n{\r\n\tNoRemove Software\r\n\t{\r\n\t\tNoRemove Ombrith\r\n\t\t{\r\n\t\t\tNoRemove " +
                        name() + L"\r\n\t\t\t{\r\n" + body + L"\r\n";
    if (closed) text += L"\t\t\t}\r\n\t\t}\r\n\t}\r\n}\r\n";
    return text;
}

Tree SandboxKey::Dump() const { return ReadTreeBelow(HKEY_CURRENT_USER, path()); }

void SandboxKey::AddKey(const std::wstring& relative, const wchar_t* defaultValue) const {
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
    return text.substr(open + 1, close - open - 1);
}

}  // namespace corvane::test
