#include "common/growable_buffer.h"

#include <cstring>
#include <limits>
#include <utility>

namespace corvane {

GrowableBuffer::GrowableBuffer(MemorySeam& memory, std::size_t firstRoom) noexcept
    : block_(nullptr, memory), firstRoom_(firstRoom ? firstRoom : 1) {}

bool GrowableBuffer::Reserve(std::size_t bytes) noexcept {
    if (bytes <= room_) return true;
    constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
    std::size_t room = room_ ? room_ : firstRoom_;
    while (room < bytes) room = room > kMost / 2 ? bytes : room * 2;
    SeamBuffer grown = AllocateBuffer(*block_.deleter().seam, room);
    if (!grown) return false;
    if (size_) std::memcpy(grown.get(), block_.get(), size_);
    block_ = std::move(grown);
    room_ = room;
    return true;
}

BYTE* GrowableBuffer::Extend(std::size_t bytes) noexcept {
    if (bytes > std::numeric_limits<std::size_t>::max() - size_) return nullptr;
    if (!Reserve(size_ + bytes)) return nullptr;
    BYTE* at = data() + size_;
    size_ += bytes;
    return at;
}

}  // namespace corvane
