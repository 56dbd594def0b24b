// The owner family: put() releases the old value before it hands out the address, release()
// gives ownership up, and a deleter with state frees through the seam it was given.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/handles.h"
#include "common/memory_seam.h"
#include "support/fake_platform.h"

namespace corvane::test {
namespace {

struct Recorder {
    std::vector<int>* freed = nullptr;
    void operator()(int value) const { freed->push_back(value); }
};
using UniqueNumber = Unique<int, Recorder, -1>;

TEST(Unique, PutReleaseResetAndMoveEachFreeExactlyWhatTheyOwn) {
    std::vector<int> freed;
    {
        UniqueNumber a(1, Recorder{&freed});
        *a.put() = 2;
        EXPECT_EQ(freed, (std::vector<int>{1})) << "put() frees the old value first";
        EXPECT_EQ(a.release(), 2);
        EXPECT_FALSE(a);
        a.reset(3);
        a.reset(4);
        EXPECT_EQ(freed, (std::vector<int>{1, 3}));
        UniqueNumber b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), 4);
        UniqueNumber c(5, Recorder{&freed});
        c = std::move(b);
        EXPECT_EQ(freed, (std::vector<int>{1, 3, 5}));
    }
    EXPECT_EQ(freed, (std::vector<int>{1, 3, 5, 4})) << "the owner frees what it holds at the end";
}

TEST(Unique, SeamOwnersGoBackToTheirSeam) {
    FakePlatform fake;
    {
        SeamBstr text(fake);
        ASSERT_TRUE(AssignText(text, L"abc", 3));
        EXPECT_EQ(TextLength(text), 3u);
        ASSERT_TRUE(AssignText(text, L"de", 2));
        SeamBuffer block = AllocateBuffer(fake, 16);
        ASSERT_TRUE(block);
        EXPECT_EQ(fake.liveBlocks.size(), 2u) << "the first text was freed when the second came";
        fake.failAllocationsFrom = fake.allocations + 1;
        EXPECT_FALSE(AssignText(text, L"f", 1));
        EXPECT_FALSE(text) << "a failed copy leaves no string";
    }
    EXPECT_TRUE(fake.liveBlocks.empty());
}

// A second init leaves a live section as it is: one held by this thread stays held, and
// another thread cannot enter it. After destroy, init makes it live again.
TEST(CriticalSectionOwner, InitOfALiveSectionKeepsItsOwner) {
    CriticalSection section;
    const auto enteredElsewhere = [&section] {
        bool entered = false;
        std::thread([&] {
            entered = section.tryEnter();
            if (entered) section.leave();
        }).join();
        return entered;
    };
    section.init();
    {
        auto guard = section.lock();
        section.init();
        EXPECT_FALSE(enteredElsewhere()) << "the second init reset a section in use";
    }
    EXPECT_TRUE(enteredElsewhere());
    section.destroy();
    section.destroy();
    section.init();
    {
        auto guard = section.lock();
        EXPECT_FALSE(enteredElsewhere());
    }
    section.destroy();
}

}  // namespace
}  // namespace corvane::test
