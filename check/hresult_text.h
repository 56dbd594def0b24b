// HRESULTs as a report shows them: "0x80040154 (REGDB_E_CLASSNOTREG)".
#pragma once

#include <windows.h>

#include <string>

namespace corvane::check {

std::wstring HresultText(HRESULT hr);

}  // namespace corvane::check
