// What a writer with no pause writes in the rewrite tests, the same for the writer thread and
// the writer process (value_rewriter.exe): each pattern is a cycle of values written to the
// default value of one key, one after the other, and the texts a whole read may give.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>

namespace corvane::test {

enum class RewritePattern {
    Alternate,    // "short" and 4,000 characters, in turn
    Grow,         // 7 characters, then each write 7 more, up to 60,000; then again from 7
    Cycle,        // 3, 7,500, 15,000, 22,500 and 30,000 characters, in turn
    EmptySz,      // "abcdefgh" and a REG_SZ value of 0 bytes, in turn
    EmptyBinary,  // "abcdefgh" and a REG_BINARY value of 0 bytes, in turn
};

constexpr RewritePattern kRewritePatterns[] = {RewritePattern::Alternate, RewritePattern::Grow, RewritePattern::Cycle,
                                               RewritePattern::EmptySz, RewritePattern::EmptyBinary};

inline const wchar_t* RewritePatternName(RewritePattern pattern) {
    switch (pattern) {
    case RewritePattern::Alternate: return L"alternate";
    case RewritePattern::Grow: return L"grow";
    case RewritePattern::Cycle: return L"cycle";
    case RewritePattern::EmptySz: return L"empty-sz";
    case RewritePattern::EmptyBinary: return L"empty-binary";
    }
    return L"?";
}

inline bool RewritePatternNamed(const wchar_t* name, RewritePattern& pattern) {
    for (RewritePattern p : kRewritePatterns) {
        if (std::wcscmp(name, RewritePatternName(p)) == 0) {
            pattern = p;
            return true;
        }
    }
    return false;
}

// Whether the pattern writes values of no data, which read as absent.
inline bool WritesNoData(RewritePattern pattern) {
    return pattern == RewritePattern::EmptySz || pattern == RewritePattern::EmptyBinary;
}

constexpr std::size_t kLongestRewrite = 60000;
constexpr std::size_t kGrowthStep = 7;
constexpr std::size_t kCycleLengths[] = {3, 7500, 15000, 22500, 30000};
constexpr wchar_t kShortRewrite[] = L"short";
constexpr std::size_t kAlternateLength = 4000;
constexpr wchar_t kEightLetters[] = L"abcdefgh";

// The letters every long text is a beginning of: a, b, ..., z, a, ...
inline wchar_t RewriteLetter(std::size_t i) { return static_cast<wchar_t>(L'a' + i % 26); }

// Writes the pattern's values in turn, from one buffer of letters: a text of n characters is
// the buffer's first n with a NUL put after them for the write.
class RewriteWriter {
public:
    explicit RewriteWriter(RewritePattern pattern) : pattern_(pattern), letters_(kLongestRewrite + 1, L'\0') {
        for (std::size_t i = 0; i < kLongestRewrite; ++i) letters_[i] = RewriteLetter(i);
    }

    // Writes the next value; the registry's answer.
    LSTATUS WriteNext(HKEY key) {
        const unsigned long n = writes_++;
        switch (pattern_) {
        case RewritePattern::Alternate:
            return n % 2 ? WriteText(key, kShortRewrite) : WriteLetters(key, kAlternateLength);
        case RewritePattern::Grow: {
            const std::size_t steps = kLongestRewrite / kGrowthStep;
            return WriteLetters(key, kGrowthStep * (1 + n % steps));
        }
        case RewritePattern::Cycle: return WriteLetters(key, kCycleLengths[n % std::size(kCycleLengths)]);
        case RewritePattern::EmptySz:
        case RewritePattern::EmptyBinary:
            if (n % 2 == 0) return WriteText(key, kEightLetters);
            return ::RegSetValueExW(key, L"", 0, pattern_ == RewritePattern::EmptySz ? REG_SZ : REG_BINARY,
                                    reinterpret_cast<const BYTE*>(kEightLetters), 0);
        }
        return ERROR_INVALID_PARAMETER;
    }

private:
    LSTATUS WriteText(HKEY key, const wchar_t* text) {
        return ::RegSetValueExW(key, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t)));
    }
    LSTATUS WriteLetters(HKEY key, std::size_t length) {
        const wchar_t kept = letters_[length];
        letters_[length] = L'\0';
        const LSTATUS status = ::RegSetValueExW(key, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(letters_.data()),
                                                static_cast<DWORD>((length + 1) * sizeof(wchar_t)));
        letters_[length] = kept;
        return status;
    }

    RewritePattern pattern_;
    std::wstring letters_;
    unsigned long writes_ = 0;
};

// Whether `text` is one whole value of the pattern (a value of no data has no text).
inline bool IsRewrittenText(RewritePattern pattern, const std::wstring& text) {
    const auto letters = [&text] {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] != RewriteLetter(i)) return false;
        return true;
    };
    switch (pattern) {
    case RewritePattern::Alternate: return text == kShortRewrite || (text.size() == kAlternateLength && letters());
    case RewritePattern::Grow:
        return !text.empty() && text.size() <= kLongestRewrite && text.size() % kGrowthStep == 0 && letters();
    case RewritePattern::Cycle:
        for (std::size_t length : kCycleLengths)
            if (text.size() == length) return letters();
        return false;
    case RewritePattern::EmptySz:
    case RewritePattern::EmptyBinary: return text == kEightLetters;
    }
    return false;
}

}  // namespace corvane::test
