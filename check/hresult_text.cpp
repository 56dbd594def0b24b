#include "check/hresult_text.h"

#include <winerror.h>

#include <cstdio>
#include <iterator>

namespace corvane::check {

namespace {
struct Named {
    HRESULT hr;
    const wchar_t* name;
};
// The answers a host meets on the way to a registered in-process server.
constexpr Named kNames[] = {
    {S_OK, L"S_OK"},
    {REGDB_E_CLASSNOTREG, L"REGDB_E_CLASSNOTREG"},
    {CO_E_CLASSSTRING, L"CO_E_CLASSSTRING"},
    {TYPE_E_LIBNOTREGISTERED, L"TYPE_E_LIBNOTREGISTERED"},
    {TYPE_E_CANTLOADLIBRARY, L"TYPE_E_CANTLOADLIBRARY"},
    {CO_E_ERRORINDLL, L"CO_E_ERRORINDLL"},
    {CO_E_DLLNOTFOUND, L"CO_E_DLLNOTFOUND"},
    {CLASS_E_CLASSNOTAVAILABLE, L"CLASS_E_CLASSNOTAVAILABLE"},
    {E_NOINTERFACE, L"E_NOINTERFACE"},
    {E_OUTOFMEMORY, L"E_OUTOFMEMORY"},
    {E_FAIL, L"E_FAIL"},
    {DISP_E_UNKNOWNNAME, L"DISP_E_UNKNOWNNAME"},
    {DISP_E_EXCEPTION, L"DISP_E_EXCEPTION"},
    {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), L"ERROR_MOD_NOT_FOUND"},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"ERROR_FILE_NOT_FOUND"},
    {HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT), L"ERROR_BAD_EXE_FORMAT"},
    {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), L"ERROR_ACCESS_DENIED"},
};
}  // namespace

std::wstring HresultText(HRESULT hr) {
    wchar_t text[16];
    std::swprintf(text, std::size(text), L"0x%08lX", static_cast<unsigned long>(hr));
    for (const Named& n : kNames) {
        if (n.hr == hr) return std::wstring(text) + L" (" + n.name + L")";
    }
    return text;
}

}  // namespace corvane::check
