// The text side of the script registrar: the variable table, the preprocessing that replaces
// %NAME% references, and the token reader that the script is parsed with.
#pragma once

#include <windows.h>

#include <cstddef>

#include "common/growable_buffer.h"
#include "common/memory_seam.h"

namespace corvane::registrar {

// Longest variable name a %NAME% reference may hold.
constexpr std::size_t kMaxVariableName = 31;
// Longest token, in characters; the token buffer holds it with room to spare for the NUL.
constexpr std::size_t kTokenBuffer = 4096;
constexpr std::size_t kMaxToken = kTokenBuffer - 2;

// Case-insensitive comparison of a counted text with a whole NUL-terminated word.
bool EqualsNoCase(const wchar_t* text, std::size_t length, const wchar_t* word) noexcept;

// The substitution variables, in the order they were added. Lookup ignores case; the first
// match wins.
class VariableTable {
public:
    explicit VariableTable(MemorySeam& memory) noexcept : memory_(memory) {}
    ~VariableTable();
    VariableTable(const VariableTable&) = delete;
    VariableTable& operator=(const VariableTable&) = delete;

    // Copies both texts; E_OUTOFMEMORY (and nothing added) when the copy cannot be allocated.
    HRESULT Add(const wchar_t* name, const wchar_t* text) noexcept;
    // The text of the variable called `name` (`length` characters), or null.
    const wchar_t* Find(const wchar_t* name, std::size_t length) const noexcept;

private:
    struct Entry {
        Entry* next;
        const wchar_t* name;
        std::size_t nameLength;
        const wchar_t* text;
    };
    MemorySeam& memory_;
    Entry* first_ = nullptr;
    Entry** last_ = &first_;
};

// A NUL-terminated text that grows as it is appended to, in a growable buffer on the memory
// seam: its bytes in use are the characters, and the NUL follows them in the room.
class TextBuffer {
public:
    explicit TextBuffer(MemorySeam& memory) noexcept : buffer_(memory, kFirstRoom * sizeof(wchar_t)) {}
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // False (the text unchanged) when the buffer cannot grow.
    bool Reserve(std::size_t length) noexcept;
    bool Append(const wchar_t* text, std::size_t length) noexcept;
    const wchar_t* text() const noexcept { return buffer_.data() ? chars() : L""; }
    std::size_t length() const noexcept { return buffer_.size() / sizeof(wchar_t); }

private:
    static constexpr std::size_t kFirstRoom = 64;  // characters, the NUL included
    wchar_t* chars() const noexcept { return reinterpret_cast<wchar_t*>(buffer_.data()); }

    GrowableBuffer buffer_;
};

// Copies `text` into `out`, turning "%%" into "%" and "%NAME%" into the variable's text.
// DISP_E_EXCEPTION for a "%" without its closing "%" and for an unknown name, E_FAIL for a name
// of more than 31 characters, E_OUTOFMEMORY when the buffer cannot grow.
HRESULT Preprocess(const wchar_t* text, const VariableTable& variables, TextBuffer& out) noexcept;

// Reads a preprocessed script token by token. White space (space, tab, CR, LF) separates
// tokens. A token is either quoted (from a single quote to the next one that is not doubled;
// a doubled quote stands for one) or a run of other characters up to the next white space.
class TokenReader {
public:
    TokenReader(const wchar_t* text, std::size_t length) noexcept : text_(text), length_(length) {}
    TokenReader(const TokenReader&) = delete;
    TokenReader& operator=(const TokenReader&) = delete;

    // Reads the next token. DISP_E_EXCEPTION when only white space is left, for a quote that is
    // not closed and for a token of more than kMaxToken characters.
    HRESULT Next() noexcept;
    // Skips white space; true when any text is left.
    bool MoreText() noexcept;

    // The last token read, NUL-terminated; empty after a failed read.
    const wchar_t* token() const noexcept { return token_; }
    std::size_t tokenLength() const noexcept { return tokenLength_; }
    // Whether the token is `word` (ignoring case).
    bool TokenIs(const wchar_t* word) const noexcept { return EqualsNoCase(token_, tokenLength_, word); }

private:
    HRESULT ReadQuoted() noexcept;
    HRESULT ReadPlain() noexcept;

    const wchar_t* text_;
    std::size_t length_;
    std::size_t position_ = 0;
    wchar_t token_[kTokenBuffer] = {};
    std::size_t tokenLength_ = 0;
};

}  // namespace corvane::registrar
