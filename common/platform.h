// The seam in front of the platform calls that the key object and the registrar make.
// Production code uses RealPlatform(), which calls the Windows functions of the same names;
// tests pass a fake that fails a chosen call or records what was asked.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>

namespace corvane {

class Platform {
public:
    virtual ~Platform() = default;

    // advapi32
    virtual LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key) = 0;
    virtual LSTATUS RegCreateKeyExW(HKEY root, LPCWSTR path, DWORD reserved, LPWSTR cls, DWORD options,
                                    REGSAM access, const SECURITY_ATTRIBUTES* security, PHKEY key,
                                    LPDWORD disposition) = 0;
    virtual LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                     LPDWORD size) = 0;
    virtual LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                   DWORD size) = 0;
    virtual LSTATUS RegCloseKey(HKEY key) = 0;
    virtual LSTATUS RegDeleteKeyW(HKEY parent, LPCWSTR name) = 0;
    virtual LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) = 0;
    virtual LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                                  LPWSTR cls, LPDWORD classLength, PFILETIME lastWrite) = 0;
    virtual LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR cls, LPDWORD classLength, LPDWORD reserved,
                                     LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                                     LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                                     LPDWORD securityDescriptor, PFILETIME lastWrite) = 0;
    virtual LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                                  LPDWORD type, LPBYTE data, LPDWORD dataLength) = 0;

    // kernel32 and user32
    virtual DWORD ExpandEnvironmentStringsW(LPCWSTR text, LPWSTR buffer, DWORD size) = 0;
    virtual int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) = 0;

    // The one place that allocates strings and buffers, so that a test can make any of them fail.
    virtual BSTR SysAllocStringLen(const OLECHAR* text, UINT length) = 0;
    virtual void SysFreeString(BSTR text) = 0;
    virtual void* Alloc(std::size_t bytes) = 0;
    virtual void Free(void* block) = 0;
};

// The production platform: every call goes straight to Windows.
Platform& RealPlatform() noexcept;

// A registry key opened through a Platform, closed through the same Platform.
class PlatformKey {
public:
    explicit PlatformKey(Platform& platform) noexcept : platform_(platform) {}
    PlatformKey(const PlatformKey&) = delete;
    PlatformKey& operator=(const PlatformKey&) = delete;
    ~PlatformKey() { reset(); }

    HKEY get() const noexcept { return key_; }
    void reset(HKEY key = nullptr) noexcept {
        if (key_) platform_.RegCloseKey(key_);
        key_ = key;
    }

private:
    Platform& platform_;
    HKEY key_ = nullptr;
};

// A BSTR allocated and freed through a Platform. Holds either no string or a text.
class PlatformBstr {
public:
    explicit PlatformBstr(Platform& platform) noexcept : platform_(&platform) {}
    PlatformBstr(PlatformBstr&& other) noexcept : platform_(other.platform_), text_(other.release()) {}
    PlatformBstr& operator=(PlatformBstr&& other) noexcept {
        if (this != &other) {
            reset();
            platform_ = other.platform_;
            text_ = other.release();
        }
        return *this;
    }
    PlatformBstr(const PlatformBstr&) = delete;
    PlatformBstr& operator=(const PlatformBstr&) = delete;
    ~PlatformBstr() { reset(); }

    BSTR get() const noexcept { return text_; }
    BSTR release() noexcept {
        BSTR t = text_;
        text_ = nullptr;
        return t;
    }
    void reset(BSTR text = nullptr) noexcept {
        if (text_) platform_->SysFreeString(text_);
        text_ = text;
    }
    // Replaces the text with a copy of `length` characters; false (and no string) when the
    // allocation fails.
    bool assign(const OLECHAR* text, UINT length) noexcept {
        reset(platform_->SysAllocStringLen(text, length));
        return text_ != nullptr;
    }
    UINT length() const noexcept { return text_ ? ::SysStringLen(text_) : 0; }

private:
    Platform* platform_;
    BSTR text_ = nullptr;
};

// A heap block allocated and freed through a Platform.
class PlatformBuffer {
public:
    PlatformBuffer(Platform& platform, std::size_t bytes) noexcept
        : platform_(platform), block_(platform.Alloc(bytes)) {}
    PlatformBuffer(const PlatformBuffer&) = delete;
    PlatformBuffer& operator=(const PlatformBuffer&) = delete;
    ~PlatformBuffer() {
        if (block_) platform_.Free(block_);
    }
    template <typename T = void>
    T* get() const noexcept { return static_cast<T*>(block_); }
    explicit operator bool() const noexcept { return block_ != nullptr; }

private:
    Platform& platform_;
    void* block_;
};

}  // namespace corvane
