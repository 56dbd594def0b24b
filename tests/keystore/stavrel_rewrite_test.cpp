// The key object reading a value that another writer rewrites meanwhile: a thread of its own,
// writing through the raw registry, alternately a short text and one of 4,000 characters.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "keystore/stavrel_fixture.h"

namespace corvane::test {
namespace {

// The other writer. Each round of the reader lets it make a few writes, at whatever moments
// the scheduler gives them, and ends only when they are done. Fewer writes per round than a
// read has data queries (four) means that no read can meet a grown value at every query, so
// the outcome does not depend on the timing: every read must come back whole.
class RawWriter {
public:
    static constexpr int kWritesPerRound = 3;

    RawWriter(const std::wstring& path, std::vector<std::wstring> texts) : texts_(std::move(texts)) {
        ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, key_.put());
        thread_ = std::thread([this] { Run(); });
    }
    ~RawWriter() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    bool ready() const { return static_cast<bool>(key_); }
    int failedWrites() const { return failedWrites_; }

    // Runs `read` while the writer makes its writes of one round; returns when both are done.
    template <typename Read>
    void Round(Read read) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++round_;
        }
        changed_.notify_all();
        read();
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return finished_ == round_; });
    }

private:
    void Run() {
        size_t next = 0;
        for (int round = 1;; ++round) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || round_ >= round; });
                if (stop_) return;
            }
            for (int i = 0; i < kWritesPerRound; ++i, next = (next + 1) % texts_.size()) {
                const std::wstring& text = texts_[next];
                failedWrites_ += ::RegSetValueExW(key_.get(), L"", 0, REG_SZ,
                                                  reinterpret_cast<const BYTE*>(text.c_str()),
                                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) !=
                                 ERROR_SUCCESS;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                finished_ = round;
            }
            changed_.notify_all();
        }
    }

    const std::vector<std::wstring> texts_;
    UniqueHkey key_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int round_ = 0;
    int finished_ = 0;
    bool stop_ = false;
    int failedWrites_ = 0;  // the writer's thread only, until it has been joined or has finished a round
    std::thread thread_;
};

TEST_F(KeyObjectTest, ValueRewrittenByAnotherWriterAlwaysReadsWhole) {
    ASSERT_EQ(CreateKey(), VARIANT_TRUE);
    const std::wstring shortText = L"short";
    std::wstring longText;
    for (int i = 0; i < 4000; ++i) longText += static_cast<wchar_t>(L'a' + i % 26);
    ASSERT_EQ(Put(PutValue, shortText), S_OK);

    constexpr int kRounds = 2000;
    for (Getter get : {GetValue, GetExpandedValue}) {
        SCOPED_TRACE(get == GetValue ? "Value" : "ExpandedValue");
        RawWriter writer(path(), {longText, shortText});
        ASSERT_TRUE(writer.ready());
        int absent = 0, other = 0, retried = 0;
        for (int round = 0; round < kRounds; ++round) {
            fake_.calls.clear();
            Text read;
            writer.Round([&] { read = Get(get); });
            if (!read) {
                ++absent;
            } else if (*read != shortText && *read != longText) {
                ++other;
            }
            retried += fake_.CountCalls("RegQueryValueExW") > 2;
        }
        EXPECT_EQ(writer.failedWrites(), 0);
        EXPECT_EQ(absent, 0) << "of " << kRounds << " reads";
        EXPECT_EQ(other, 0) << "of " << kRounds << " reads";
        std::printf("%d of %d reads met a grown value and read again\n", retried, kRounds);
    }
}

}  // namespace
}  // namespace corvane::test
