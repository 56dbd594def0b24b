// The class's names as they appear in the registry, made from the generated identifiers.
#pragma once

#include <string>

namespace corvane::check {

inline constexpr wchar_t kProgId[] = L"Ombrith.Stavrel";
inline constexpr wchar_t kProgId1[] = L"Ombrith.Stavrel.1";

// "{5D3A7E21-...}", upper case with braces, as registration writes them.
std::wstring ClassIdText();
std::wstring LibraryIdText();
std::wstring InterfaceIdText();

// Registry texts are compared as Windows compares them: without regard to case.
bool SameText(const std::wstring& a, const std::wstring& b) noexcept;

}  // namespace corvane::check
