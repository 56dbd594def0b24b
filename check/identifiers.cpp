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

}  // namespace corvane::check
