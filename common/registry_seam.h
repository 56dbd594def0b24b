// The registry calls of the key object and the registrar, behind a seam: production code uses
// RealRegistry(), which calls the Windows functions of the same names; tests pass a fake that
// fails a chosen call or records what was asked.
#pragma once

#include <windows.h>

#include "common/handles.h"

namespace corvane {

class RegistrySeam {
public:
    virtual LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key) = 0;
    virtual LSTATUS RegCreateKeyExW(HKEY root, LPCWSTR path, DWORD reserved, LPWSTR cls, DWORD options, REGSAM access,
                                    const SECURITY_ATTRIBUTES* security, PHKEY key, LPDWORD disposition) = 0;
    virtual LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                     LPDWORD size) = 0;
    virtual LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                   DWORD size) = 0;
    virtual LSTATUS RegCloseKey(HKEY key) = 0;
    virtual LSTATUS RegDeleteKeyW(HKEY parent, LPCWSTR name) = 0;
    // `view`: KEY_WOW64_32KEY or KEY_WOW64_64KEY, or 0 for this process's own (Windows Vista on).
    virtual LSTATUS RegDeleteKeyExW(HKEY parent, LPCWSTR name, REGSAM view, DWORD reserved) = 0;
    virtual LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) = 0;
    virtual LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR cls,
                                  LPDWORD classLength, PFILETIME lastWrite) = 0;
    virtual LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR cls, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                                     LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                                     LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptor,
                                     PFILETIME lastWrite) = 0;
    virtual LSTATUS RegOverridePredefKey(HKEY predefined, HKEY replacement) = 0;
    virtual LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                                  LPDWORD type, LPBYTE data, LPDWORD size) = 0;

protected:
    ~RegistrySeam() = default;
};

RegistrySeam& RealRegistry() noexcept;

// A key opened through a seam goes back to the same seam.
using CloseKeyOn = ReleaseOn<RegistrySeam, &RegistrySeam::RegCloseKey>;
using SeamKey = Unique<HKEY, CloseKeyOn>;

// A predefined key (HKEY_CLASSES_ROOT, ...) mapped elsewhere through a seam; the owner holds the
// predefined key and gives it back its default mapping through the same seam.
inline void RestoreDefaultMapping(RegistrySeam& registry, HKEY predefined) noexcept {
    registry.RegOverridePredefKey(predefined, nullptr);
}
using RestorePredefKeyOn = ReleaseOn<RegistrySeam, &RestoreDefaultMapping>;
using SeamPredefKeyOverride = Unique<HKEY, RestorePredefKeyOn>;

}  // namespace corvane
