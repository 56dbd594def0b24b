// One read of a registry value's type and data, bounded: a size query, then data queries into
// room the caller supplies, at most kMostDataQueries of them. A value that grew since it was
// measured is asked for again into room above the largest size seen so far: 4, 16, then 64
// times it (twice it where that much cannot be had), so a value that at most doubles between
// two queries is always read whole; a value that is unchanged costs the two queries and no more
// room than its size.
#pragma once

#include <windows.h>

#include "common/growable_buffer.h"
#include "common/memory_seam.h"
#include "common/registry_seam.h"

namespace corvane {

constexpr int kMostDataQueries = 4;

// Where a read puts the data. Room() is asked again, for more, each time the value grew; what
// the earlier room held need not survive, and the last room asked for holds the data.
class ValueRoom {
public:
    // At least `bytes` bytes (0 is possible where a value of no data is read), or null when
    // they cannot be had.
    virtual BYTE* Room(DWORD bytes) noexcept = 0;

protected:
    ~ValueRoom() = default;
};

// What a value that holds no data reads as: absent (like a missing value), or a value of 0 bytes.
enum class NoData { Absent, Read };

struct ValueData {
    // ERROR_SUCCESS when the data were read whole; ERROR_FILE_NOT_FOUND for a missing value and
    // for one of no data read as absent (also when its data query delivered 0 bytes);
    // ERROR_MORE_DATA when the value outgrew every data query; otherwise the registry's answer.
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    DWORD type = REG_NONE;
    DWORD bytes = 0;  // delivered into the last room, when the status is ERROR_SUCCESS
};

// Reads the value `name` (null: the default value) of `key` into `room`. E_OUTOFMEMORY when
// the room cannot be had (the read then ends, `data.status` not ERROR_SUCCESS); otherwise S_OK,
// with the outcome in `data`.
HRESULT ReadRegistryValue(RegistrySeam& registry, HKEY key, const wchar_t* name, NoData noData, ValueRoom& room,
                          ValueData& data) noexcept;

// Room in one block from the memory seam; a larger room replaces the block, it is not
// allocated beside it.
class BlockRoom final : public ValueRoom {
public:
    explicit BlockRoom(MemorySeam& memory) noexcept : block_(nullptr, memory) {}
    BYTE* Room(DWORD bytes) noexcept override;
    BYTE* data() const noexcept { return static_cast<BYTE*>(block_.get()); }
    // Hands the block over, for the caller to free through the same seam.
    BYTE* release() noexcept { return static_cast<BYTE*>(block_.release()); }

private:
    SeamBuffer block_;
};

// Room after the bytes in use of a growable buffer, which stay; after a read, Extend() the
// buffer by the bytes delivered to keep them.
class AppendRoom final : public ValueRoom {
public:
    explicit AppendRoom(GrowableBuffer& buffer) noexcept : buffer_(buffer) {}
    BYTE* Room(DWORD bytes) noexcept override;

private:
    GrowableBuffer& buffer_;
};

}  // namespace corvane
