#include "common/platform.h"

#include <cstdlib>

namespace corvane {
namespace {

class WindowsPlatform final : public Platform {
public:
    LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key) override {
        return ::RegOpenKeyExW(root, path, options, access, key);
    }
    LSTATUS RegCreateKeyExW(HKEY root, LPCWSTR path, DWORD reserved, LPWSTR cls, DWORD options, REGSAM access,
                            const SECURITY_ATTRIBUTES* security, PHKEY key, LPDWORD disposition) override {
        return ::RegCreateKeyExW(root, path, reserved, cls, options, access,
                                 const_cast<LPSECURITY_ATTRIBUTES>(security), key, disposition);
    }
    LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD size) override {
        return ::RegQueryValueExW(key, name, reserved, type, data, size);
    }
    LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                           DWORD size) override {
        return ::RegSetValueExW(key, name, reserved, type, data, size);
    }
    LSTATUS RegCloseKey(HKEY key) override { return ::RegCloseKey(key); }
    LSTATUS RegDeleteKeyW(HKEY parent, LPCWSTR name) override { return ::RegDeleteKeyW(parent, name); }
    LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) override { return ::RegDeleteValueW(key, name); }
    LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR cls,
                          LPDWORD classLength, PFILETIME lastWrite) override {
        return ::RegEnumKeyExW(key, index, name, nameLength, reserved, cls, classLength, lastWrite);
    }
    LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR cls, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                             LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                             LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptor,
                             PFILETIME lastWrite) override {
        return ::RegQueryInfoKeyW(key, cls, classLength, reserved, subKeys, maxSubKeyLength, maxClassLength,
                                  values, maxValueNameLength, maxValueLength, securityDescriptor, lastWrite);
    }
    LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                          LPDWORD type, LPBYTE data, LPDWORD dataLength) override {
        return ::RegEnumValueW(key, index, name, nameLength, reserved, type, data, dataLength);
    }
    DWORD ExpandEnvironmentStringsW(LPCWSTR text, LPWSTR buffer, DWORD size) override {
        return ::ExpandEnvironmentStringsW(text, buffer, size);
    }
    int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) override {
        return ::MessageBoxW(owner, text, caption, type);
    }
    BSTR SysAllocStringLen(const OLECHAR* text, UINT length) override { return ::SysAllocStringLen(text, length); }
    void SysFreeString(BSTR text) override { ::SysFreeString(text); }
    void* Alloc(std::size_t bytes) override { return std::malloc(bytes); }
    void Free(void* block) override { std::free(block); }
};

// At namespace scope, so that it is built with the DLL's image and no guarded static (and with
// it the threads run time, which leaks a thread-local slot per load) is linked in.
WindowsPlatform g_windowsPlatform;

}  // namespace

Platform& RealPlatform() noexcept { return g_windowsPlatform; }

}  // namespace corvane
