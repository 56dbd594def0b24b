// The key object reading a value that another writer rewrites meanwhile, as fast as it can: in a
// loop with no pause, through the raw registry, alternately a short text and one of 4,000
// characters. The writer is a thread of the test's own process or a second process.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "keystore/rewrite_texts.h"
#include "keystore/stavrel_fixture.h"

namespace corvane::test {
namespace {

constexpr int kReads = 4000;

// The writer on a thread of its own, from construction to destruction.
class WriterThread {
public:
    explicit WriterThread(const std::wstring& path) {
        ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, key_.put());
        if (key_) thread_ = std::thread([this] { Run(); });
    }
    ~WriterThread() { Stop(); }
    bool ready() const { return static_cast<bool>(key_); }
    // Stops the writer; true when it wrote at least once and every write succeeded.
    bool Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return writes_ > 0 && failedWrites_ == 0;
    }
    void WaitForFirstWrite() const {
        while (writes_.load() == 0) std::this_thread::yield();
    }

private:
    void Run() {
        const std::wstring texts[] = {LongRewriteText(), ShortRewriteText()};
        for (unsigned long n = 0; !stop_.load(std::memory_order_relaxed); ++n) {
            const std::wstring& text = texts[n % 2];
            failedWrites_ += ::RegSetValueExW(key_.get(), L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS;
            writes_.fetch_add(1, std::memory_order_relaxed);
        }
    }

    UniqueHkey key_;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned long> writes_{0};
    unsigned long failedWrites_ = 0;  // the writer's thread only, until it has been joined
    std::thread thread_;
};

// The writer as a second process (value_rewriter.exe, beside the test program). It does not see
// the test's registry mapping, so it is given the key's path below the real HKEY_CURRENT_USER.
class WriterProcess {
public:
    explicit WriterProcess(const std::wstring& realPath) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        started_ = UniqueHandle(::CreateEventW(&inherit, TRUE, FALSE, nullptr));
        stop_ = UniqueHandle(::CreateEventW(&inherit, TRUE, FALSE, nullptr));
        if (!started_ || !stop_) return;
        std::wstring command = L"\"" + ProgramDirectory() + L"value_rewriter.exe\" \"" + realPath + L"\" " +
                               std::to_wstring(reinterpret_cast<std::uintptr_t>(started_.get())) + L" " +
                               std::to_wstring(reinterpret_cast<std::uintptr_t>(stop_.get()));
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
            return;
        ::CloseHandle(process.hThread);
        process_ = UniqueHandle(process.hProcess);
    }
    ~WriterProcess() { Stop(); }
    bool ready() const { return static_cast<bool>(process_); }
    // True once the first write is done; false when the writer ended or did not start in time.
    bool WaitForFirstWrite() const {
        const HANDLE both[] = {started_.get(), process_.get()};
        return ::WaitForMultipleObjects(2, both, FALSE, 60000) == WAIT_OBJECT_0;
    }
    // Stops the writer; true when it ended with every write done.
    bool Stop() {
        if (!process_) return false;
        ::SetEvent(stop_.get());
        DWORD code = 1;
        const bool ended = ::WaitForSingleObject(process_.get(), 60000) == WAIT_OBJECT_0 &&
                           ::GetExitCodeProcess(process_.get(), &code);
        if (!ended) ::TerminateProcess(process_.get(), 1);
        process_ = UniqueHandle();
        return ended && code == 0;
    }

private:
    UniqueHandle started_, stop_, process_;
};

class ValueRewrittenWithNoPause : public KeyObjectTest {
protected:
    void SetUp() override {
        KeyObjectTest::SetUp();
        ASSERT_EQ(CreateKey(), VARIANT_TRUE);
        ASSERT_EQ(Put(PutValue, shortText_), S_OK);
    }

    // Reads the value kReads times while the writer runs, every fourth read through
    // ExpandedValue (the texts hold no reference, so both members give the text read).
    void ReadMeanwhile() {
        int absent = 0, other = 0, retried = 0;
        for (int n = 0; n < kReads; ++n) {
            fake_.calls.clear();
            const Text read = Get(n % 4 == 3 ? GetExpandedValue : GetValue);
            if (!read) {
                ++absent;
            } else if (*read != shortText_ && *read != longText_) {
                ++other;
            }
            retried += fake_.CountCalls("RegQueryValueExW") > 2;
        }
        EXPECT_EQ(absent, 0) << "absent reads of " << kReads;
        EXPECT_EQ(other, 0) << "reads of " << kReads << " that were neither text";
        std::printf("%d of %d reads came back absent, %d met a grown value and read again\n", absent, kReads, retried);
    }

    const std::wstring shortText_ = ShortRewriteText();
    const std::wstring longText_ = LongRewriteText();
};

TEST_F(ValueRewrittenWithNoPause, ByAThreadEveryReadIsWhole) {
    WriterThread writer(path());
    ASSERT_TRUE(writer.ready());
    writer.WaitForFirstWrite();
    ReadMeanwhile();
    EXPECT_TRUE(writer.Stop()) << "the writer did not write, or a write failed";
}

TEST_F(ValueRewrittenWithNoPause, ByAProcessEveryReadIsWhole) {
    WriterProcess writer(registry_.path() + L"\\0\\" + path());
    ASSERT_TRUE(writer.ready()) << "value_rewriter.exe did not start";
    ASSERT_TRUE(writer.WaitForFirstWrite()) << "value_rewriter.exe did not write";
    ReadMeanwhile();
    EXPECT_TRUE(writer.Stop()) << "value_rewriter.exe failed a write or did not end";
}

}  // namespace
}  // namespace corvane::test
