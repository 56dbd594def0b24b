// The bounded value read against a value that a writer changes between the queries, and the
// growable buffer it can read into. The value lives only in the fake: each query sees the size
// the script gives it, so every order of growth and shrinking can be set up exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/growable_buffer.h"
#include "common/value_read.h"
#include "support/fake_platform.h"

namespace corvane::test {
namespace {

HKEY const kKey = reinterpret_cast<HKEY>(0x1234);

// The byte at `i` of a value of `size` bytes: each size has its own data, so a read that mixed
// two writes shows.
BYTE Pattern(DWORD size, DWORD i) { return static_cast<BYTE>(i * 7 + size); }

// A value whose size, before the n-th query (1-based, the size query first), is sizes[n - 1];
// the last size stays. A size of kMissing is a value that is not there.
class ChangingValue : public FakePlatform {
public:
    static constexpr DWORD kMissing = MAXDWORD;
    std::vector<DWORD> sizes;
    std::vector<DWORD> asked;  // the room passed to each data query
    int queries = 0;
    int failingQuery = 0;  // 1-based: that query is refused
    LSTATUS dataQueryError = ERROR_SUCCESS;

    LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD size) override {
        EXPECT_EQ(key, kKey);
        EXPECT_STREQ(name, L"name");
        EXPECT_EQ(reserved, nullptr);
        if (++queries == failingQuery) return ERROR_ACCESS_DENIED;
        const DWORD now = sizes[std::min<size_t>(queries, sizes.size()) - 1];
        if (now == kMissing) return ERROR_FILE_NOT_FOUND;
        *type = REG_BINARY;
        if (!data) {
            *size = now;
            return ERROR_SUCCESS;
        }
        asked.push_back(*size);
        if (dataQueryError != ERROR_SUCCESS) return dataQueryError;
        if (*size < now) {
            *size = now;
            return ERROR_MORE_DATA;
        }
        for (DWORD i = 0; i < now; ++i) data[i] = Pattern(now, i);
        *size = now;
        return ERROR_SUCCESS;
    }
};

struct Outcome {
    HRESULT hr;
    ValueData data;
    std::vector<BYTE> bytes;
};

Outcome Read(ChangingValue& value, NoData noData = NoData::Absent) {
    BlockRoom room(value);
    Outcome out{};
    out.hr = ReadRegistryValue(value, kKey, L"name", noData, room, out.data);
    if (out.data.status == ERROR_SUCCESS) out.bytes.assign(room.data(), room.data() + out.data.bytes);
    return out;
}

std::vector<BYTE> Expected(DWORD size) {
    std::vector<BYTE> bytes(size);
    for (DWORD i = 0; i < size; ++i) bytes[i] = Pattern(size, i);
    return bytes;
}

// The promise: a value that at most doubles between two queries is read whole, and within
// the four data queries; an unchanged one in two queries, into room of its own size. The room
// after each failed query is 4, 16, then 64 times the largest size seen.
TEST(ValueRead, ValueThatAtMostDoublesBetweenQueriesIsReadWhole) {
    const struct {
        const char* name;
        std::vector<DWORD> sizes;
        DWORD expected;
        std::vector<DWORD> asked;
    } cases[] = {
        {"unchanged", {12}, 12, {12}},
        {"doubles once", {12, 24}, 24, {12, 96}},
        {"doubles on every query", {12, 24, 48, 96, 192, 384}, 48, {12, 96}},
        {"one byte, doubling", {1, 2, 4, 8, 16}, 4, {1, 8}},
        {"grows by half on every query", {1000, 1500, 2250, 3375, 5062}, 2250, {1000, 6000}},
        {"grows a little on every query", {120000, 120014, 120028, 120042}, 120028, {120000, 480056}},
        {"triples on every query", {10, 30, 90, 270, 810}, 90, {10, 120}},
        {"grows tenfold twice, then stays", {10, 100, 1000, 1000}, 1000, {10, 400, 16000}},
        {"shrinks", {4000, 12}, 12, {4000}},
        {"grows, then shrinks below the first size", {12, 4000, 2}, 2, {12, 16000}},
        {"doubles, then stays", {30000, 60000, 60000}, 60000, {30000, 240000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChangingValue value;
        value.sizes = c.sizes;
        const Outcome out = Read(value);
        EXPECT_EQ(out.hr, S_OK);
        EXPECT_EQ(out.data.status, ERROR_SUCCESS);
        EXPECT_EQ(out.data.type, static_cast<DWORD>(REG_BINARY));
        EXPECT_EQ(out.bytes, Expected(c.expected));
        EXPECT_EQ(value.asked, c.asked);
        EXPECT_TRUE(value.liveBlocks.empty());
    }
}

// Room that refuses more than `limit` bytes, as an allocation that large might fail.
class LimitedRoom final : public ValueRoom {
public:
    explicit LimitedRoom(DWORD limit) : limit_(limit) {}
    BYTE* Room(DWORD bytes) noexcept override {
        if (bytes > limit_) return nullptr;
        block_.assign(bytes ? bytes : 1, 0);
        return block_.data();
    }

private:
    DWORD limit_;
    std::vector<BYTE> block_;
};

// No bounded read keeps up with every writer: one that grows the value a hundredfold on every
// query outgrows all four data queries, and the read says so. On the way, room above twice the
// largest size that cannot be had is asked for again at twice it.
TEST(ValueRead, ValueThatOutgrowsEveryDataQueryEndsAfterFour) {
    ChangingValue value;
    value.sizes = {1, 100, 10000, 1000000, 100000000};
    LimitedRoom room(4000000);
    ValueData data;
    EXPECT_EQ(ReadRegistryValue(value, kKey, L"name", NoData::Absent, room, data), S_OK);
    EXPECT_EQ(data.status, ERROR_MORE_DATA);
    EXPECT_EQ(value.asked, (std::vector<DWORD>{1, 400, 160000, 2000000}));
    EXPECT_EQ(static_cast<size_t>(value.queries), 5u);
}

// The room after a failed query is a guess: where it cannot be had, twice the largest size is
// asked for instead, and a value that at most doubled is still read whole.
TEST(ValueRead, RoomTooLargeToHaveIsAskedForAtTwiceTheLargestSize) {
    ChangingValue value;
    value.sizes = {1000, 1800, 1900};
    LimitedRoom room(5000);
    ValueData data;
    EXPECT_EQ(ReadRegistryValue(value, kKey, L"name", NoData::Absent, room, data), S_OK);
    EXPECT_EQ(data.status, ERROR_SUCCESS);
    EXPECT_EQ(data.bytes, 1900u);
    EXPECT_EQ(value.asked, (std::vector<DWORD>{1000, 3600}));
}

// A value of no data, found so by the size query or delivered so by the data query (a writer
// emptied it in between): absent where the caller says so, else a value of 0 bytes.
TEST(ValueRead, ValueOfNoDataReadsAsTheCallerSays) {
    const struct {
        const char* name;
        std::vector<DWORD> sizes;
        NoData noData;
        LSTATUS status;
        size_t queries;
    } cases[] = {
        {"empty, absent", {0}, NoData::Absent, ERROR_FILE_NOT_FOUND, 1},
        {"emptied between the queries, absent", {16, 0}, NoData::Absent, ERROR_FILE_NOT_FOUND, 2},
        {"grew, then emptied, absent", {16, 40, 0}, NoData::Absent, ERROR_FILE_NOT_FOUND, 3},
        {"empty, read", {0}, NoData::Read, ERROR_SUCCESS, 2},
        {"emptied between the queries, read", {16, 0}, NoData::Read, ERROR_SUCCESS, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChangingValue value;
        value.sizes = c.sizes;
        const Outcome out = Read(value, c.noData);
        EXPECT_EQ(out.hr, S_OK);
        EXPECT_EQ(out.data.status, c.status);
        EXPECT_EQ(out.data.bytes, 0u);
        EXPECT_EQ(static_cast<size_t>(value.queries), c.queries);
    }
}

TEST(ValueRead, RegistryAnswersOtherThanGrowthArePassedOn) {
    const struct {
        const char* name;
        std::vector<DWORD> sizes;
        int failingQuery;  // 1-based; 0 for none
        LSTATUS dataQueryError;
        LSTATUS status;
    } cases[] = {
        {"missing", {ChangingValue::kMissing}, 0, ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},
        {"gone between the queries", {8, ChangingValue::kMissing}, 0, ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},
        {"size query refused", {8}, 1, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
        {"data query refused", {8}, 2, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
        {"refused after growing", {8, 16}, 3, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
        {"data query fails otherwise", {8}, 0, ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChangingValue value;
        value.sizes = c.sizes;
        value.failingQuery = c.failingQuery;
        value.dataQueryError = c.dataQueryError;
        const Outcome out = Read(value);
        EXPECT_EQ(out.hr, S_OK);
        EXPECT_EQ(out.data.status, c.status);
        EXPECT_LE(static_cast<size_t>(value.queries), 3u);
    }
}

// Room that cannot be had ends the read at once, at the first data query or at a later one,
// and leaves no block behind.
TEST(ValueRead, RoomThatCannotBeHadEndsTheRead) {
    for (int failing = 1; failing <= 2; ++failing) {
        SCOPED_TRACE(failing);
        ChangingValue value;
        value.sizes = {8, 16};
        value.failAllocationsFrom = failing;
        const Outcome out = Read(value);
        EXPECT_EQ(out.hr, E_OUTOFMEMORY);
        EXPECT_NE(out.data.status, ERROR_SUCCESS);
        EXPECT_EQ(value.asked.size(), static_cast<size_t>(failing - 1));
        EXPECT_TRUE(value.liveBlocks.empty());
    }
}

// Read after what a buffer already holds: the earlier bytes stay, and the data follow them.
TEST(ValueRead, AppendRoomKeepsTheBytesBefore) {
    ChangingValue value;
    value.sizes = {100, 5000};
    GrowableBuffer buffer(value, 16);
    std::memcpy(buffer.Extend(3), "abc", 3);
    AppendRoom room(buffer);
    ValueData data;
    ASSERT_EQ(ReadRegistryValue(value, kKey, L"name", NoData::Read, room, data), S_OK);
    ASSERT_EQ(data.status, ERROR_SUCCESS);
    ASSERT_NE(buffer.Extend(data.bytes), nullptr);
    ASSERT_EQ(buffer.size(), 5003u);
    EXPECT_EQ(std::memcmp(buffer.data(), "abc", 3), 0);
    EXPECT_EQ(std::vector<BYTE>(buffer.data() + 3, buffer.data() + buffer.size()), Expected(5000));
}

TEST(GrowableBuffer, GrowsByDoublingAndKeepsItsBytes) {
    FakePlatform memory;
    {
        GrowableBuffer buffer(memory, 4);
        EXPECT_EQ(buffer.data(), nullptr);
        for (int i = 0; i < 1000; ++i) {
            BYTE* at = buffer.Extend(1);
            ASSERT_NE(at, nullptr);
            *at = static_cast<BYTE>(i);
        }
        EXPECT_EQ(buffer.room(), 1024u);
        EXPECT_EQ(memory.allocations, 9);  // 4, 8, ..., 1024
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(buffer.data()[i], static_cast<BYTE>(i)) << i;
        buffer.Truncate(10);
        EXPECT_EQ(buffer.size(), 10u);
        EXPECT_TRUE(buffer.Reserve(1024));
        EXPECT_EQ(memory.allocations, 9) << "room there already is not allocated again";
        EXPECT_EQ(memory.liveBlocks.size(), 1u) << "a grown block replaces the old one";
    }
    EXPECT_TRUE(memory.liveBlocks.empty());
}

TEST(GrowableBuffer, BufferThatCannotGrowIsUnchanged) {
    FakePlatform memory;
    GrowableBuffer buffer(memory, 8);
    std::memcpy(buffer.Extend(5), "hello", 5);
    const BYTE* before = buffer.data();
    memory.failAllocationsFrom = memory.allocations + 1;
    EXPECT_EQ(buffer.Extend(100), nullptr);
    EXPECT_FALSE(buffer.Reserve(9));
    EXPECT_EQ(buffer.Extend(static_cast<size_t>(-1)), nullptr) << "a size that overflows";
    EXPECT_EQ(buffer.data(), before);
    EXPECT_EQ(buffer.size(), 5u);
    EXPECT_EQ(std::memcmp(buffer.data(), "hello", 5), 0);
    EXPECT_NE(buffer.Extend(3), nullptr) << "room there is needs no allocation";
}

}  // namespace
}  // namespace corvane::test
