// What the key object's tests share: the object on its own (StandaloneStavrel), a text type
// that tells a null BSTR from an empty one, and a fixture that runs the object on a recording
// platform against this test's own application key.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <optional>
#include <string>

#include "keystore/stavrel.h"
#include "support/fake_platform.h"
#include "support/registry_sandbox.h"
#include "support/standalone_stavrel.h"
#include "support/test_env.h"

namespace corvane::test {

// The recording platform, with what the key object must always pass checked on every call, so
// that a wrong root, access right, option or size fails the test whichever member made it. It
// also notes where the first failed allocation fell among the registry calls.
class KeyObjectPlatform : public FakePlatform {
public:
    static constexpr size_t kNoFailure = static_cast<size_t>(-1);
    size_t callsAtFailedAllocation = kNoFailure;
    size_t allocatedBytes = 0;         // strings (their characters) and buffers, all allocations together
    size_t longestExpansion = 0;       // the longest text passed to ExpandEnvironmentStringsW
    std::function<void()> afterQuery;  // runs after each query of a value, size or data

    LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key) override {
        EXPECT_EQ(root, HKEY_CURRENT_USER);
        EXPECT_NE(path, nullptr);
        EXPECT_EQ(options, 0u);
        EXPECT_TRUE(access == KEY_QUERY_VALUE || access == KEY_SET_VALUE) << access;
        EXPECT_NE(key, nullptr);
        return FakePlatform::RegOpenKeyExW(root, path, options, access, key);
    }
    LSTATUS RegCreateKeyExW(HKEY root, LPCWSTR path, DWORD reserved, LPWSTR cls, DWORD options, REGSAM access,
                            const SECURITY_ATTRIBUTES* security, PHKEY key, LPDWORD disposition) override {
        EXPECT_EQ(root, HKEY_CURRENT_USER);
        EXPECT_NE(path, nullptr);
        EXPECT_EQ(reserved, 0u);
        EXPECT_EQ(cls, nullptr);
        EXPECT_EQ(options, static_cast<DWORD>(REG_OPTION_NON_VOLATILE));
        EXPECT_EQ(access, static_cast<REGSAM>(KEY_CREATE_SUB_KEY));
        EXPECT_NE(security, nullptr);
        if (security) {
            EXPECT_EQ(security->nLength, sizeof(SECURITY_ATTRIBUTES));
            EXPECT_EQ(security->lpSecurityDescriptor, nullptr);
            EXPECT_FALSE(security->bInheritHandle);
        }
        EXPECT_NE(key, nullptr);
        EXPECT_NE(disposition, nullptr);
        return FakePlatform::RegCreateKeyExW(root, path, reserved, cls, options, access, security, key, disposition);
    }
    LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD size) override {
        EXPECT_TRUE(openKeys.count(key)) << "query on a key the object did not open";
        EXPECT_EQ(reserved, nullptr);
        EXPECT_NE(type, nullptr);
        EXPECT_NE(size, nullptr);
        if (data && size) {
            EXPECT_GE(*size, largestSize) << "a data query must pass the largest size its read has learned";
        }
        const LSTATUS status = FakePlatform::RegQueryValueExW(key, name, reserved, type, data, size);
        if (size && !data && status == ERROR_SUCCESS) largestSize = *size;  // a read starts
        if (size && data && status == ERROR_MORE_DATA) largestSize = std::max<DWORD>(largestSize, *size);
        if (afterQuery) afterQuery();
        return status;
    }
    LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) override {
        EXPECT_TRUE(openKeys.count(key)) << "write on a key the object did not open";
        EXPECT_EQ(reserved, 0u);
        EXPECT_TRUE(type == REG_SZ || type == REG_EXPAND_SZ) << type;
        EXPECT_NE(data, nullptr);
        if (data) {
            const wchar_t* text = reinterpret_cast<const wchar_t*>(data);
            EXPECT_EQ(size, (std::wcslen(text) + 1) * sizeof(wchar_t)) << "the text and one NUL";
        }
        return FakePlatform::RegSetValueExW(key, name, reserved, type, data, size);
    }
    LSTATUS RegCloseKey(HKEY key) override {
        EXPECT_TRUE(openKeys.count(key)) << "close of a key the object did not open";
        return FakePlatform::RegCloseKey(key);
    }
    DWORD ExpandEnvironmentStringsW(LPCWSTR text, LPWSTR buffer, DWORD size) override {
        longestExpansion = std::max(longestExpansion, std::wcslen(text));
        return FakePlatform::ExpandEnvironmentStringsW(text, buffer, size);
    }
    BSTR SysAllocStringLen(const OLECHAR* text, UINT length) override {
        allocatedBytes += length * sizeof(OLECHAR);
        return NoteFailure(FakePlatform::SysAllocStringLen(text, length));
    }
    void* Alloc(std::size_t bytes) override {
        allocatedBytes += bytes;
        return NoteFailure(FakePlatform::Alloc(bytes));
    }

    // True when a call other than a close followed the first failed allocation.
    bool CalledAfterFailedAllocation() const {
        if (callsAtFailedAllocation == kNoFailure) return false;
        for (size_t i = callsAtFailedAllocation; i < calls.size(); ++i)
            if (calls[i].function != "RegCloseKey") return true;
        return false;
    }

private:
    template <typename T>
    T* NoteFailure(T* block) {
        if (!block && callsAtFailedAllocation == kNoFailure) callsAtFailedAllocation = calls.size();
        return block;
    }
    DWORD largestSize = 0;  // of the current read: the size query's answer and every larger one since
};

// A text as it crosses the interface: nullopt stands for a null BSTR.
using Text = std::optional<std::wstring>;

// The members, as plain function pointers so that tables can name them.
using Getter = HRESULT (*)(IStavrel&, BSTR*);
using Putter = HRESULT (*)(IStavrel&, BSTR);

inline HRESULT GetApplicationName(IStavrel& o, BSTR* p) { return o.get_ApplicationName(p); }
inline HRESULT GetKeyName(IStavrel& o, BSTR* p) { return o.get_KeyName(p); }
inline HRESULT GetValue(IStavrel& o, BSTR* p) { return o.get_Value(p); }
inline HRESULT GetVendor(IStavrel& o, BSTR* p) { return o.get_Vendor(p); }
inline HRESULT GetExpandedValue(IStavrel& o, BSTR* p) { return o.get_ExpandedValue(p); }
inline HRESULT PutApplicationName(IStavrel& o, BSTR t) { return o.put_ApplicationName(t); }
inline HRESULT PutKeyName(IStavrel& o, BSTR t) { return o.put_KeyName(t); }
inline HRESULT PutValue(IStavrel& o, BSTR t) { return o.put_Value(t); }
inline HRESULT PutExpandableValue(IStavrel& o, BSTR t) { return o.put_ExpandableValue(t); }
inline HRESULT PutVendor(IStavrel& o, BSTR t) { return o.put_Vendor(t); }

// A caller's BSTR, allocated outside the platform under test; may hold embedded NULs.
inline UniqueBstr CallerBstr(const Text& text) {
    return text ? UniqueBstr(::SysAllocStringLen(text->data(), static_cast<UINT>(text->size()))) : UniqueBstr();
}

// Takes over a BSTR the object handed out, freeing it through the platform that allocated it.
inline Text TakeBstr(MemorySeam& platform, BSTR s) {
    if (!s) return std::nullopt;
    Text text(std::wstring(s, ::SysStringLen(s)));
    platform.SysFreeString(s);
    return text;
}

inline HRESULT Put(IStavrel& o, Putter put, const Text& text) {
    UniqueBstr b = CallerBstr(text);
    return put(o, b.get());
}

// Calls a get; the result pointer starts out non-null so that a get that forgets to set it shows.
inline Text Get(MemorySeam& platform, IStavrel& o, Getter get, HRESULT expected = S_OK) {
    BSTR s = reinterpret_cast<BSTR>(&platform);
    EXPECT_EQ(get(o, &s), expected);
    if (s == reinterpret_cast<BSTR>(&platform)) {
        ADD_FAILURE() << "the result was not set";
        return std::nullopt;
    }
    return TakeBstr(platform, s);
}

// The key object on a FakePlatform that forwards to the registry (a sandbox of the test's own),
// with ApplicationName set to this test's own key (which is removed before and after). Every test ends with every key
// closed and, once the object is gone, every string and buffer freed.
class KeyObjectTest : public testing::Test {
protected:
    void SetUp() override {
        object_.emplace(fake_);
        ASSERT_EQ(object_->Initialize(), S_OK);
        ASSERT_EQ(test::Put(o(), PutApplicationName, app_.name()), S_OK);
        fake_.calls.clear();
    }
    void TearDown() override {
        EXPECT_TRUE(fake_.openKeys.empty()) << fake_.openKeys.size() << " key(s) left open";
        object_.reset();
        EXPECT_TRUE(fake_.liveBlocks.empty()) << fake_.liveBlocks.size() << " block(s) leaked";
    }

    StandaloneStavrel& o() { return *object_; }
    Text Get(Getter get, HRESULT expected = S_OK) { return test::Get(fake_, o(), get, expected); }
    HRESULT Put(Putter put, const Text& text) { return test::Put(o(), put, text); }
    VARIANT_BOOL CreateKey() {
        VARIANT_BOOL created = 7;
        EXPECT_EQ(o().CreateKey(&created), S_OK);
        return created;
    }
    std::wstring path() const { return app_.path(); }

    RegistrySandbox registry_;
    ScopedAppKey app_;
    KeyObjectPlatform fake_;
    std::optional<StandaloneStavrel> object_;
};

}  // namespace corvane::test
