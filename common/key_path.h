// Registry key paths put together part by part, a backslash between parts: a name, a GUID as the
// registry spells it ("{...}"), or numbers in hexadecimal joined by dots, as RegisterTypeLib
// writes versions ("1.0") and locales ("409"). The paths are those of the classes keys, so they
// live in a fixed buffer; a part that does not fit fails the whole path rather than cut it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <initializer_list>

namespace corvane {

class KeyPath {
public:
    KeyPath() noexcept = default;
    explicit KeyPath(const wchar_t* name) noexcept { Add(name); }

    KeyPath& Add(const wchar_t* name) noexcept;
    KeyPath& Add(REFGUID guid) noexcept;
    KeyPath& AddHex(std::initializer_list<unsigned long> numbers) noexcept;

    bool ok() const noexcept { return ok_; }
    // The path, or null when a part did not fit.
    const wchar_t* get() const noexcept { return ok_ ? text_ : nullptr; }

private:
    bool Append(const wchar_t* part, std::size_t length) noexcept;

    static constexpr std::size_t kCapacity = 256;
    wchar_t text_[kCapacity] = {};
    std::size_t length_ = 0;
    bool ok_ = true;
};

}  // namespace corvane
