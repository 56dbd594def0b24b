// The two texts that a writer with no pause alternates in the rewrite tests: one short, one of
// 4,000 characters, so that every rewrite changes the value's size far past the other's.
#pragma once

#include <string>

namespace corvane::test {

inline std::wstring ShortRewriteText() { return L"short"; }

inline std::wstring LongRewriteText() {
    std::wstring text;
    for (int i = 0; i < 4000; ++i) text += static_cast<wchar_t>(L'a' + i % 26);
    return text;
}

}  // namespace corvane::test
