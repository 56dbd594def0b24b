// The key object reading a value that another writer rewrites meanwhile, as fast as it can, in
// a loop with no pause through the raw registry, with each pattern of rewrite_patterns.h: texts
// that alternate, grow or cycle in size, and a text alternating with a value of no data. The
// writer is a thread of the test's own process or a second process. The reads go through the
// virtual table and through IDispatch, to Value and to ExpandedValue in turn.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "automation/dispatch_fakes.h"
#include "keystore/rewrite_patterns.h"
#include "keystore/stavrel_fixture.h"
#include "support/paths.h"

namespace corvane::test {
namespace {

constexpr int kReads = 4000;
constexpr DISPID kValueId = 3;
constexpr DISPID kExpandedValueId = 7;

// The writer on a thread of its own, from construction to destruction.
class WriterThread {
public:
    WriterThread(const std::wstring& path, RewritePattern pattern) : writer_(pattern) {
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
        while (!stop_.load(std::memory_order_relaxed)) {
            failedWrites_ += writer_.WriteNext(key_.get()) != ERROR_SUCCESS;
            writes_.fetch_add(1, std::memory_order_relaxed);
        }
    }

    RewriteWriter writer_;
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
    WriterProcess(const std::wstring& realPath, RewritePattern pattern) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        started_ = UniqueHandle(::CreateEventW(&inherit, TRUE, FALSE, nullptr));
        stop_ = UniqueHandle(::CreateEventW(&inherit, TRUE, FALSE, nullptr));
        if (!started_ || !stop_) return;
        std::wstring command = L"\"" + ProgramDirectory() + L"value_rewriter.exe\" \"" + realPath + L"\" " +
                               RewritePatternName(pattern) + L" " +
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

// The type library for IDispatch from the built DLL itself: these tests register nothing.
HRESULT STDAPICALLTYPE LoadDllLibrary(REFGUID, WORD, WORD, LCID, ITypeLib** lib) {
    return ::LoadTypeLibEx(CorvaneDllPath().c_str(), REGKIND_NONE, lib);
}
LoaderLibraries g_libraries(&LoadDllLibrary);
TypeInfoHolder g_holder(&CurrentTypeInfoHost, &IID_IStavrel, &LIBID_CORVANELib, 1, 0);
TypeInfoHolder& Holder() { return g_holder; }

// What the reads of one run came to.
struct Reads {
    int absent = 0;   // null results
    int other = 0;    // texts that are no whole value of the pattern ("" among them)
    int retried = 0;  // reads that made more than two queries
};

class ValueRewrittenWithNoPause : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(object_.Initialize(), S_OK);
        ASSERT_EQ(Put(object_, PutApplicationName, app_.name()), S_OK);
        VARIANT_BOOL created = VARIANT_FALSE;
        ASSERT_EQ(object_.CreateKey(&created), S_OK);
        ASSERT_EQ(created, VARIANT_TRUE);
        // What a read of a missing value gives through IDispatch: the object's null result as
        // the platform's Invoke hands it on.
        absentByDispatch_ = ReadByDispatch(kValueId);
    }
    void TearDown() override { EXPECT_TRUE(fake_.openKeys.empty()) << fake_.openKeys.size() << " key(s) left open"; }

    Text ReadByDispatch(DISPID id) {
        UniqueVariant result;
        EXPECT_EQ(InvokeGet(&object_, id, DISPATCH_PROPERTYGET, result.get()), S_OK);
        EXPECT_EQ(result->vt, VT_BSTR);
        if (result->vt != VT_BSTR || !result->bstrVal) return std::nullopt;
        return std::wstring(result->bstrVal, ::SysStringLen(result->bstrVal));
    }

    // The n-th read: by the virtual table or by IDispatch, of Value or of ExpandedValue (the
    // texts hold no reference, so both give the text read). Through IDispatch, the answer for
    // a missing value counts as absent (Wine's Invoke turns a null result into an empty BSTR,
    // so there only the virtual table tells an empty text from an absent one).
    Text Read(int n) {
        if (n % 4 < 2) return Get(fake_, object_, n % 2 ? GetExpandedValue : GetValue);
        const Text read = ReadByDispatch(n % 2 ? kExpandedValueId : kValueId);
        return read == absentByDispatch_ ? std::nullopt : read;
    }

    // Reads the value kReads times while the writer writes the pattern, and checks the outcome:
    // every read whole, and none absent where the pattern writes no value of no data.
    void ReadMeanwhile(RewritePattern pattern, const char* writer) {
        SCOPED_TRACE(testing::Message() << "pattern " << RewritePatternName(pattern));
        Reads reads;
        for (int n = 0; n < kReads; ++n) {
            fake_.calls.clear();
            const Text read = Read(n);
            if (!read) {
                ++reads.absent;
            } else if (!IsRewrittenText(pattern, *read)) {
                ++reads.other;
            }
            reads.retried += fake_.CountCalls("RegQueryValueExW") > 2;
        }
        if (!WritesNoData(pattern)) {
            EXPECT_EQ(reads.absent, 0) << "absent reads of " << kReads;
        }
        EXPECT_EQ(reads.other, 0) << "reads of " << kReads << " that were no whole value, an empty text among them";
        std::printf("%s, %ls: %d of %d reads absent (%.2f%%), %d not whole, %d met a grown value and read again\n",
                    writer, RewritePatternName(pattern), reads.absent, kReads, 100.0 * reads.absent / kReads,
                    reads.other, reads.retried);
    }

    void ByAThread(RewritePattern pattern) {
        ASSERT_EQ(Put(object_, PutValue, L"first"), S_OK);
        WriterThread writer(app_.path(), pattern);
        ASSERT_TRUE(writer.ready());
        writer.WaitForFirstWrite();
        ReadMeanwhile(pattern, "thread");
        EXPECT_TRUE(writer.Stop()) << "the writer did not write, or a write failed";
    }

    void ByAProcess(RewritePattern pattern) {
        ASSERT_EQ(Put(object_, PutValue, L"first"), S_OK);
        WriterProcess writer(registry_.path() + L"\\0\\" + app_.path(), pattern);
        ASSERT_TRUE(writer.ready()) << "value_rewriter.exe did not start";
        ASSERT_TRUE(writer.WaitForFirstWrite()) << "value_rewriter.exe did not write";
        ReadMeanwhile(pattern, "process");
        EXPECT_TRUE(writer.Stop()) << "value_rewriter.exe failed a write or did not end";
    }

    RegistrySandbox registry_;
    ScopedAppKey app_;
    KeyObjectPlatform fake_;
    FakePlatform modulePlatform_;  // what the module and the type-information holder allocate
    AttachedModule module_{
        PlatformSeams{modulePlatform_, modulePlatform_, modulePlatform_, modulePlatform_, RealModules(), g_libraries}};
    TestStavrel<&Holder> object_{fake_};
    Text absentByDispatch_;
};

TEST_F(ValueRewrittenWithNoPause, ByAThreadEveryReadIsWhole) {
    for (RewritePattern pattern : {RewritePattern::Alternate, RewritePattern::Grow, RewritePattern::Cycle})
        ByAThread(pattern);
}

TEST_F(ValueRewrittenWithNoPause, ByAProcessEveryReadIsWhole) {
    for (RewritePattern pattern : {RewritePattern::Alternate, RewritePattern::Grow, RewritePattern::Cycle})
        ByAProcess(pattern);
}

// A value of no data reads as absent, also when the data query is the one that finds it
// emptied: never as an empty text.
TEST_F(ValueRewrittenWithNoPause, ValueEmptiedByAThreadIsAbsentOrWhole) {
    for (RewritePattern pattern : {RewritePattern::EmptySz, RewritePattern::EmptyBinary}) ByAThread(pattern);
}

TEST_F(ValueRewrittenWithNoPause, ValueEmptiedByAProcessIsAbsentOrWhole) {
    for (RewritePattern pattern : {RewritePattern::EmptySz, RewritePattern::EmptyBinary}) ByAProcess(pattern);
}

}  // namespace
}  // namespace corvane::test
