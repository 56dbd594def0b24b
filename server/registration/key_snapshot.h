// Registry key trees saved as they stand and put back just so later: each key with its values and
// subkeys, or its absence. Every read and write goes through the seams.
#pragma once

#include <windows.h>

#include <cstddef>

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
    // E_OUTOFMEMORY, or the registry's error where the key cannot be read.
    HRESULT Save(HKEY root, const wchar_t* path, REGSAM view) noexcept;

    // Puts back every saved tree that differs now: what stands there is deleted and what was
    // saved is written again. Trees that did not change are not written. The first error, or
    // ERROR_SUCCESS; the other trees are put back all the same.
    LSTATUS Restore() noexcept;

private:
    // Room for `bytes` more, zeroed and padded to the next field; null when it cannot be had.
    BYTE* Reserve(std::size_t bytes) noexcept;
    bool Append(const void* data, std::size_t bytes) noexcept;
    bool AppendDword(DWORD value) noexcept { return Append(&value, sizeof value); }
    bool AppendText(const wchar_t* text, std::size_t length) noexcept;
    HRESULT SaveTree(HKEY key, wchar_t* relative, std::size_t length, REGSAM view) noexcept;
    LSTATUS PutBack(std::size_t at, std::size_t end) noexcept;

    RegistrySeam& registry_;
    MemorySeam& memory_;
    SeamBuffer buffer_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace corvane
