// Registry key trees saved as they stand and put back later: each key with its class string, its
// values and its subkeys, or its absence. Putting back changes only what changed meanwhile, so a
// key that stayed keeps what no snapshot can read back or write again: its volatility and its
// access list. Every read and write goes through the seams, each carrying the saved view.
#pragma once

#include <windows.h>

#include <cstddef>

#include "common/growable_buffer.h"
#include "common/memory_seam.h"
#include "common/registry_seam.h"

namespace corvane {

class KeySnapshot {
public:
    KeySnapshot(RegistrySeam& registry, MemorySeam& memory) noexcept;
    KeySnapshot(const KeySnapshot&) = delete;
    KeySnapshot& operator=(const KeySnapshot&) = delete;

    // Saves the tree of `path` below `root` as the registry view `view` shows it (0 for this
    // process's own, or KEY_WOW64_32KEY or KEY_WOW64_64KEY). A missing key is saved as missing.
    // E_OUTOFMEMORY, or the registry's error where a key cannot be read; then nothing is kept.
    HRESULT Save(HKEY root, const wchar_t* path, REGSAM view) noexcept;

    // Puts back what changed in every saved tree: keys and values that appeared are deleted,
    // values that changed or went are written again with their saved type and bytes, and keys
    // that went are created again with their saved class string. A key created again is
    // non-volatile (volatile where its parent is, as the registry requires) and has the access
    // list it inherits, not its old one. What did not change is not written. The first error, or
    // ERROR_SUCCESS; the rest is put back all the same.
    LSTATUS Restore() noexcept;

private:
    // Room for `bytes` more, zeroed and padded to the next field; null when it cannot be had.
    BYTE* Reserve(std::size_t bytes) noexcept;
    bool Append(const void* data, std::size_t bytes) noexcept;
    bool AppendDword(DWORD value) noexcept { return Append(&value, sizeof value); }
    bool AppendText(const wchar_t* text, std::size_t length) noexcept;
    HRESULT SaveKey(HKEY key, const wchar_t* name, std::size_t length, REGSAM view) noexcept;

    HRESULT SaveValue(HKEY key, const wchar_t* name, std::size_t length) noexcept;

    RegistrySeam& registry_;
    MemorySeam& memory_;
    GrowableBuffer buffer_;
};

}  // namespace corvane
