// The class's names as they appear in the registry, made from the generated identifiers.
#pragma once

#include <string>

namespace corvane::check {

inline constexpr wchar_t kProgId[] = L"Ombrith.Stavrel";
inline constexpr wchar_t kProgId1[] = L"Ombrith.Stavrel.1";
// Corvane.dll's version resource: CompanyName and ProductName.
inline constexpr wchar_t kCompany[] = L"Ombrith";
inline constexpr wchar_t kProduct[] = L"Corvane Module";

// "{5D3A7E21-...}", upper case with braces, as registration writes them.
std::wstring ClassIdText();
std::wstring LibraryIdText();
std::wstring InterfaceIdText();

// Registry texts are compared as Windows compares them: without regard to case.
bool SameText(const std::wstring& a, const std::wstring& b) noexcept;

// "C:\dir\file" or "\\server\share\file": a path that names the same file in every process.
// Any other path is looked up by each process in its own folders and its current one.
bool IsFullPath(const std::wstring& path) noexcept;

}  // namespace corvane::check
