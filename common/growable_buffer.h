// A block that grows as it is filled, allocated through the memory seam: the node arrays, texts
// and records that the server builds up piece by piece. Growth doubles the room, so appending
// n bytes one piece at a time copies O(n) bytes in all.
#pragma once

#include <windows.h>

#include <cstddef>

#include "common/memory_seam.h"

namespace corvane {

class GrowableBuffer {
public:
    // `firstRoom` is the room of the first allocation, in bytes (at least 1).
    explicit GrowableBuffer(MemorySeam& memory, std::size_t firstRoom = 64) noexcept;
    GrowableBuffer(const GrowableBuffer&) = delete;
    GrowableBuffer& operator=(const GrowableBuffer&) = delete;

    // Room for `bytes` bytes in all; the bytes in use are kept. False, and nothing changed, when
    // the block cannot grow (the allocation fails or the size would overflow).
    bool Reserve(std::size_t bytes) noexcept;
    // `bytes` more bytes in use, left to the caller to fill; where they start, or null (nothing
    // changed) when the block cannot grow.
    BYTE* Extend(std::size_t bytes) noexcept;
    // Gives up the bytes in use from `bytes` on; the room stays.
    void Truncate(std::size_t bytes) noexcept {
        if (bytes < size_) size_ = bytes;
    }

    // The block, null before the first allocation; it moves when the block grows.
    BYTE* data() const noexcept { return static_cast<BYTE*>(block_.get()); }
    std::size_t size() const noexcept { return size_; }
    std::size_t room() const noexcept { return room_; }

private:
    SeamBuffer block_;
    std::size_t firstRoom_;
    std::size_t size_ = 0;
    std::size_t room_ = 0;
};

}  // namespace corvane
