#include "common/key_path.h"

#include <objbase.h>

#include <cstring>
#include <cwchar>
#include <iterator>

namespace corvane {

bool KeyPath::Append(const wchar_t* part, std::size_t length) noexcept {
    const std::size_t separator = length_ ? 1 : 0;
    if (!ok_ || length_ + separator + length >= kCapacity) return ok_ = false;
    if (separator) text_[length_++] = L'\\';
    std::memcpy(text_ + length_, part, length * sizeof(wchar_t));
    length_ += length;
    text_[length_] = L'\0';
    return true;
}

KeyPath& KeyPath::Add(const wchar_t* name) noexcept {
    if (!name || !Append(name, std::wcslen(name))) ok_ = false;
    return *this;
}

KeyPath& KeyPath::Add(REFGUID guid) noexcept {
    wchar_t text[39];  // "{...}" and its NUL
    const int length = ::StringFromGUID2(guid, text, static_cast<int>(std::size(text)));
    if (length <= 1 || !Append(text, static_cast<std::size_t>(length - 1))) ok_ = false;
    return *this;
}

KeyPath& KeyPath::AddHex(std::initializer_list<unsigned long> numbers) noexcept {
    wchar_t text[96];
    std::size_t length = 0;
    for (unsigned long number : numbers) {
        const int written = std::swprintf(text + length, std::size(text) - length, length ? L".%lx" : L"%lx", number);
        if (written <= 0) {
            ok_ = false;
            return *this;
        }
        length += static_cast<std::size_t>(written);
    }
    Append(text, length);
    return *this;
}

}  // namespace corvane
