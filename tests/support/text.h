// Text helpers the tests and the benchmarks share; no gtest, so separate programs can use them.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace corvane::test {

// Wide text as narrow: code units below 128 kept (controls too), anything else as '?'.
inline std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Narrow text as wide, byte by byte (Latin-1).
inline std::wstring ToWide(const char* text) {
    std::wstring out;
    for (; *text; ++text) out += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return out;
}

inline std::wstring BstrText(BSTR s) { return s ? std::wstring(s, ::SysStringLen(s)) : std::wstring(); }  // "" for null

// The UTF-16 bytes of `text`, with its terminating NUL unless told otherwise.
inline std::vector<BYTE> Utf16Bytes(const std::wstring& text, bool withNul = true) {
    const BYTE* p = reinterpret_cast<const BYTE*>(text.c_str());
    const size_t n = (text.size() + (withNul ? 1 : 0)) * sizeof(wchar_t);
    return std::vector<BYTE>(p, p + n);
}

// An HRESULT as "0x%08lX".
inline std::string HrText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

}  // namespace corvane::test
