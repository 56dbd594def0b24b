#include "server/registration/registrar/script_text.h"

#include <cwchar>
#include <new>

namespace corvane::registrar {
namespace {

bool IsWhiteSpace(wchar_t c) noexcept { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

}  // namespace

bool EqualsNoCase(const wchar_t* text, std::size_t length, const wchar_t* word) noexcept {
    const std::size_t wordLength = std::wcslen(word);
    if (length != wordLength) return false;
    if (length == 0) return true;
    return ::CompareStringOrdinal(text, static_cast<int>(length), word, static_cast<int>(wordLength), TRUE) ==
           CSTR_EQUAL;
}

// Each entry is one block: the node, then the name and the text with their NULs.
HRESULT VariableTable::Add(const wchar_t* name, const wchar_t* text) noexcept {
    if (!name || !text) return E_INVALIDARG;
    const std::size_t nameLength = std::wcslen(name);
    const std::size_t textLength = std::wcslen(text);
    const std::size_t bytes = sizeof(Entry) + (nameLength + 1 + textLength + 1) * sizeof(wchar_t);
    void* block = memory_.Alloc(bytes);
    if (!block) return E_OUTOFMEMORY;
    auto* chars = reinterpret_cast<wchar_t*>(static_cast<Entry*>(block) + 1);
    std::wmemcpy(chars, name, nameLength + 1);
    std::wmemcpy(chars + nameLength + 1, text, textLength + 1);
    Entry* entry = new (block) Entry{nullptr, chars, nameLength, chars + nameLength + 1};
    *last_ = entry;
    last_ = &entry->next;
    return S_OK;
}

const wchar_t* VariableTable::Find(const wchar_t* name, std::size_t length) const noexcept {
    for (const Entry* e = first_; e; e = e->next) {
        if (EqualsNoCase(name, length, e->name)) return e->text;
    }
    return nullptr;
}

VariableTable::~VariableTable() {
    while (Entry* e = first_) {
        first_ = e->next;
        memory_.Free(e);
    }
}

bool TextBuffer::Reserve(std::size_t length) noexcept {
    if (length >= static_cast<std::size_t>(-1) / sizeof(wchar_t) - 1) return false;
    if (!buffer_.Reserve((length + 1) * sizeof(wchar_t))) return false;
    chars()[this->length()] = L'\0';
    return true;
}

bool TextBuffer::Append(const wchar_t* text, std::size_t length) noexcept {
    const std::size_t at = this->length();
    if (length > static_cast<std::size_t>(-1) / sizeof(wchar_t) - 1 - at || !Reserve(at + length)) return false;
    buffer_.Extend(length * sizeof(wchar_t));  // within the room just reserved
    std::wmemcpy(chars() + at, text, length);
    chars()[at + length] = L'\0';
    return true;
}

HRESULT Preprocess(const wchar_t* text, const VariableTable& variables, TextBuffer& out) noexcept {
    if (!out.Reserve(std::wcslen(text))) return E_OUTOFMEMORY;
    const wchar_t* p = text;
    while (const wchar_t* percent = std::wcschr(p, L'%')) {
        if (!out.Append(p, static_cast<std::size_t>(percent - p))) return E_OUTOFMEMORY;
        if (percent[1] == L'%') {
            if (!out.Append(percent, 1)) return E_OUTOFMEMORY;
            p = percent + 2;
            continue;
        }
        const wchar_t* close = std::wcschr(percent + 1, L'%');
        if (!close) return DISP_E_EXCEPTION;
        const auto nameLength = static_cast<std::size_t>(close - percent - 1);
        if (nameLength > kMaxVariableName) return E_FAIL;
        const wchar_t* value = variables.Find(percent + 1, nameLength);
        if (!value) return DISP_E_EXCEPTION;
        if (!out.Append(value, std::wcslen(value))) return E_OUTOFMEMORY;
        p = close + 1;
    }
    return out.Append(p, std::wcslen(p)) ? S_OK : E_OUTOFMEMORY;
}

bool TokenReader::MoreText() noexcept {
    while (position_ < length_ && IsWhiteSpace(text_[position_])) ++position_;
    return position_ < length_;
}

HRESULT TokenReader::Next() noexcept {
    tokenLength_ = 0;
    token_[0] = L'\0';
    if (!MoreText()) return DISP_E_EXCEPTION;
    const HRESULT hr = text_[position_] == L'\'' ? ReadQuoted() : ReadPlain();
    if (FAILED(hr)) token_[0] = L'\0';
    return hr;
}

HRESULT TokenReader::ReadQuoted() noexcept {
    std::size_t p = position_ + 1;
    std::size_t n = 0;
    for (;;) {
        if (p >= length_) return DISP_E_EXCEPTION;
        if (text_[p] == L'\'') {
            if (p + 1 >= length_ || text_[p + 1] != L'\'') break;
            ++p;  // a doubled quote: keep one
        }
        if (n == kMaxToken) return DISP_E_EXCEPTION;
        token_[n++] = text_[p++];
    }
    token_[n] = L'\0';
    tokenLength_ = n;
    position_ = p + 1;
    return S_OK;
}

HRESULT TokenReader::ReadPlain() noexcept {
    std::size_t p = position_;
    std::size_t n = 0;
    while (p < length_ && !IsWhiteSpace(text_[p])) {
        if (n == kMaxToken) return DISP_E_EXCEPTION;
        token_[n++] = text_[p++];
    }
    token_[n] = L'\0';
    tokenLength_ = n;
    position_ = p;
    return S_OK;
}

}  // namespace corvane::registrar
