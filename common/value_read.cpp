#include "common/value_read.h"

#include <cstddef>

namespace corvane {
namespace {

// `largest` times `factor`, held to what a DWORD can count.
DWORD Times(DWORD largest, DWORD factor) noexcept { return largest > MAXDWORD / factor ? MAXDWORD : largest * factor; }

// The room of the data query after `failed` ones: 4, 16, then 64 times the largest size seen.
// Each failure means the writer outgrew the last room while the query waited its turn (under
// Wine a query can wait for many writes), so the next room leaves it more to grow into.
DWORD RoomAbove(DWORD largest, int failed) noexcept { return Times(largest, DWORD{1} << (2 * failed)); }

}  // namespace

HRESULT ReadRegistryValue(RegistrySeam& registry, HKEY key, const wchar_t* name, NoData noData, ValueRoom& room,
                          ValueData& data) noexcept {
    data = ValueData{};
    DWORD type = REG_NONE;
    DWORD largest = 0;
    data.status = registry.RegQueryValueExW(key, name, nullptr, &type, nullptr, &largest);
    if (data.status != ERROR_SUCCESS) return S_OK;
    if (largest == 0 && noData == NoData::Absent) {
        data.status = ERROR_FILE_NOT_FOUND;
        return S_OK;
    }
    DWORD ask = largest;  // an unchanged value fits the room of its size
    for (int query = 1;; ++query) {
        BYTE* at = room.Room(ask);
        // That much room is a guess at the writer's pace, not a need: where it cannot be had,
        // room for twice the largest size, which a value that at most doubles fits, will do.
        if (!at && query > 1 && ask > Times(largest, 2)) {
            ask = Times(largest, 2);
            at = room.Room(ask);
        }
        if (!at) {
            data.status = ERROR_NOT_ENOUGH_MEMORY;
            return E_OUTOFMEMORY;
        }
        DWORD got = ask;
        data.status = registry.RegQueryValueExW(key, name, nullptr, &type, at, &got);
        if (data.status == ERROR_SUCCESS) {
            // A writer may have emptied the value between the queries.
            if (got == 0 && noData == NoData::Absent) data.status = ERROR_FILE_NOT_FOUND;
            data.type = type;
            data.bytes = got;
            return S_OK;
        }
        if (data.status != ERROR_MORE_DATA || query == kMostDataQueries) return S_OK;
        if (got > largest) largest = got;  // the size the value has now
        ask = RoomAbove(largest, query);
    }
}

BYTE* BlockRoom::Room(DWORD bytes) noexcept {
    MemorySeam& memory = *block_.deleter().seam;
    block_.reset();
    block_ = AllocateBuffer(memory, bytes ? bytes : 1);
    return data();
}

BYTE* AppendRoom::Room(DWORD bytes) noexcept {
    const std::size_t more = bytes ? bytes : 1;
    if (more > static_cast<std::size_t>(-1) - buffer_.size() || !buffer_.Reserve(buffer_.size() + more)) return nullptr;
    return buffer_.data() + buffer_.size();
}

}  // namespace corvane
