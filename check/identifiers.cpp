#include "check/identifiers.h"

#include <windows.h>

#include <iterator>

#include "corvane.h"

namespace corvane::check {

namespace {
std::wstring GuidText(const GUID& guid) {
    wchar_t text[40];
    const int n = ::StringFromGUID2(guid, text, static_cast<int>(std::size(text)));
    return n > 0 ? std::wstring(text, n - 1) : std::wstring();
}
}  // namespace

std::wstring ClassIdText() { return GuidText(CLSID_Stavrel); }
std::wstring LibraryIdText() { return GuidText(LIBID_CORVANELib); }
std::wstring InterfaceIdText() { return GuidText(IID_IStavrel); }

bool SameText(const std::wstring& a, const std::wstring& b) noexcept {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool IsFullPath(const std::wstring& path) noexcept {
    auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    const bool drive = path.size() >= 3 &&
                       ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                       path[1] == L':' && separator(path[2]);
    return drive || (path.size() >= 3 && separator(path[0]) && separator(path[1]));
}

}  // namespace corvane::check
