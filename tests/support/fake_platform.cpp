#include "support/fake_platform.h"

#include <algorithm>

namespace corvane::test {

// The call is logged and numbered before the decision, so failed attempts appear in the log too
// and failWhen can inspect the finished record. With failRegistryCall = 3 only the third call
// fails; 0 matches none, because the count is already at least 1 when compared. failWhen is not
// asked when the name or number has already chosen failure.
bool FakePlatform::Record(const char* function, HKEY key, LPCWSTR path, DWORD access) {
    calls.push_back({function, path ? path : L"", path == nullptr, access, key});
    ++registryCalls;
    return failingFunctions.count(function) != 0 || registryCalls == failRegistryCall ||
           (failWhen && failWhen(calls.back()));
}

// Leaves registryCalls alone, so a module or type-library call between two registry calls doesn't
// shift the number a test picked.
bool FakePlatform::RecordOther(const char* function, LPCWSTR path) {
    calls.push_back({function, path ? path : L"", path == nullptr});
    return failingFunctions.count(function) != 0;
}

// Writes into the newest record, so it must follow the Record of the same call with nothing logged
// in between.
void FakePlatform::Opened(HKEY key) {
    calls.back().opened = key;
    openKeys.insert(key);
    peakOpenKeys = std::max(peakOpenKeys, openKeys.size());
}

// Counts even when no failure is set, so a test can do a clean run first and read how many
// allocations there are to fail. With failAllocationsFrom = 3 the first two succeed and every
// later one returns null.
bool FakePlatform::AllocationFails() {
    ++allocations;
    return failAllocationsFrom != 0 && allocations >= failAllocationsFrom;
}

bool FakePlatform::WroteRegistry() const {
    for (const RegCall& c : calls) {
        if (c.function == "RegSetValueExW" || c.function == "RegCreateKeyExW" || c.function == "RegDeleteKeyW" ||
            c.function == "RegDeleteKeyExW" || c.function == "RegDeleteValueW")
            return true;
    }
    return false;
}

size_t FakePlatform::CountCalls(const std::string& function) const {
    size_t n = 0;
    for (const RegCall& c : calls) n += c.function == function;
    return n;
}

LSTATUS FakePlatform::RegOpenKeyExW(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key) {
    // An injected failure returns before Windows is reached, leaving *key untouched. registryError
    // must be nonzero, or the caller would take this for success and use an unset handle.
    if (Record("RegOpenKeyExW", root, path, access)) return registryError;
    LSTATUS status = ::RegOpenKeyExW(root, path, options, access, key);
    if (status == ERROR_SUCCESS) Opened(*key);
    return status;
}

LSTATUS FakePlatform::RegCreateKeyExW(HKEY root, LPCWSTR path, DWORD reserved, LPWSTR cls, DWORD options, REGSAM access,
                                      const SECURITY_ATTRIBUTES* security, PHKEY key, LPDWORD disposition) {
    if (Record("RegCreateKeyExW", root, path, access)) return registryError;
    LSTATUS status = ::RegCreateKeyExW(root, path, reserved, cls, options, access,
                                       const_cast<LPSECURITY_ATTRIBUTES>(security), key, disposition);
    if (status == ERROR_SUCCESS) Opened(*key);
    return status;
}

LSTATUS FakePlatform::RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                       LPDWORD size) {
    if (Record("RegQueryValueExW", key, name, 0)) return registryError;
    return ::RegQueryValueExW(key, name, reserved, type, data, size);
}

LSTATUS FakePlatform::RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    // The record's path holds the value name here and its access field the value type, so failWhen
    // can pick a write by either.
    if (Record("RegSetValueExW", key, name, type)) return registryError;
    return ::RegSetValueExW(key, name, reserved, type, data, size);
}

LSTATUS FakePlatform::RegCloseKey(HKEY key) {
    // The answer is ignored on purpose: a close always reaches Windows, so an injected failure
    // can't leak a real handle. It still uses up a call number, so a failRegistryCall that lands
    // on a close has no effect.
    Record("RegCloseKey", key, nullptr, 0);
    openKeys.erase(key);
    return ::RegCloseKey(key);
}

LSTATUS FakePlatform::RegDeleteKeyW(HKEY parent, LPCWSTR name) {
    if (Record("RegDeleteKeyW", parent, name, 0)) return registryError;
    return ::RegDeleteKeyW(parent, name);
}

// Recorded with the view as its access.
LSTATUS FakePlatform::RegDeleteKeyExW(HKEY parent, LPCWSTR name, REGSAM view, DWORD reserved) {
    if (Record("RegDeleteKeyExW", parent, name, view)) return registryError;
    return ::RegDeleteKeyExW(parent, name, view, reserved);
}

LSTATUS FakePlatform::RegDeleteValueW(HKEY key, LPCWSTR name) {
    if (Record("RegDeleteValueW", key, name, 0)) return registryError;
    return ::RegDeleteValueW(key, name);
}

LSTATUS FakePlatform::RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                                    LPWSTR cls, LPDWORD classLength, PFILETIME lastWrite) {
    // The index goes into the access field, so a failWhen testing for access 2 stops an
    // enumeration at its third subkey.
    if (Record("RegEnumKeyExW", key, nullptr, index)) return registryError;
    return ::RegEnumKeyExW(key, index, name, nameLength, reserved, cls, classLength, lastWrite);
}

LSTATUS FakePlatform::RegQueryInfoKeyW(HKEY key, LPWSTR cls, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                                       LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                                       LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptor,
                                       PFILETIME lastWrite) {
    if (Record("RegQueryInfoKeyW", key, nullptr, 0)) return registryError;
    return ::RegQueryInfoKeyW(key, cls, classLength, reserved, subKeys, maxSubKeyLength, maxClassLength, values,
                              maxValueNameLength, maxValueLength, securityDescriptor, lastWrite);
}

// Recorded with the replacement key as the opened one; restoring the mapping passes null.
LSTATUS FakePlatform::RegOverridePredefKey(HKEY predefined, HKEY replacement) {
    if (Record("RegOverridePredefKey", predefined, nullptr, 0)) return registryError;
    // Set after the decision, so failWhen still sees a null `opened`. The replacement isn't added
    // to openKeys, because this call opens no key.
    calls.back().opened = replacement;
    return ::RegOverridePredefKey(predefined, replacement);
}

LSTATUS FakePlatform::RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                                    LPDWORD type, LPBYTE data, LPDWORD size) {
    if (Record("RegEnumValueW", key, nullptr, index)) return registryError;
    return ::RegEnumValueW(key, index, name, nameLength, reserved, type, data, size);
}

DWORD FakePlatform::ExpandEnvironmentStringsW(LPCWSTR text, LPWSTR buffer, DWORD size) {
    return expand ? expand(text, buffer, size) : ::ExpandEnvironmentStringsW(text, buffer, size);
}

int FakePlatform::MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    boxes.push_back({owner, text ? text : L"", caption ? caption : L"", type});
    return boxAnswer;
}

BSTR FakePlatform::SysAllocStringLen(const OLECHAR* text, UINT length) {
    // Decided before the real allocation, so a refused request leaves nothing in liveBlocks to be
    // freed.
    if (AllocationFails()) return nullptr;
    BSTR s = ::SysAllocStringLen(text, length);
    if (s) liveBlocks.insert(s);
    return s;
}

void FakePlatform::SysFreeString(BSTR text) {
    if (text) liveBlocks.erase(text);
    ::SysFreeString(text);
}

void* FakePlatform::Alloc(std::size_t bytes) {
    if (AllocationFails()) return nullptr;
    void* p = std::malloc(bytes);
    if (p) liveBlocks.insert(p);
    return p;
}

void FakePlatform::Free(void* block) {
    if (block) liveBlocks.erase(block);
    std::free(block);
}

DWORD FakePlatform::GetModuleFileNameW(HMODULE module, LPWSTR path, DWORD size) {
    // Recording comes first because it allocates and could disturb the last error, which is set
    // just before returning. A length of 0 is how this function reports failure.
    if (RecordOther("GetModuleFileNameW", nullptr)) {
        ::SetLastError(registryError);
        return 0;
    }
    return RealModules().GetModuleFileNameW(module, path, size);
}

HMODULE FakePlatform::LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags) {
    if (RecordOther("LoadLibraryExW", path)) {
        ::SetLastError(registryError);
        return nullptr;
    }
    if (flags & refusedLoadFlags) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return RealModules().LoadLibraryExW(path, reserved, flags);
}

BOOL FakePlatform::FreeLibrary(HMODULE module) {
    // As with RegCloseKey, the call is logged but can't be made to fail, so the module's reference
    // is still given back.
    RecordOther("FreeLibrary", nullptr);
    return RealModules().FreeLibrary(module);
}

// A resource named by number is recorded as "#<number>".
HRSRC FakePlatform::FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    // A numbered resource carries its number in the pointer itself, so reading it as a string
    // would touch an invalid address. Number 101 is logged as "#101"; the untouched `name` is what
    // gets forwarded.
    const std::wstring shown = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name;
    if (RecordOther("FindResourceW", shown.c_str())) {
        ::SetLastError(registryError);
        return nullptr;
    }
    return RealModules().FindResourceW(module, name, type);
}

HGLOBAL FakePlatform::LoadResource(HMODULE module, HRSRC resource) {
    if (RecordOther("LoadResource", nullptr)) {
        ::SetLastError(registryError);
        return nullptr;
    }
    return RealModules().LoadResource(module, resource);
}

DWORD FakePlatform::SizeofResource(HMODULE module, HRSRC resource) {
    if (RecordOther("SizeofResource", nullptr)) return 0;
    return RealModules().SizeofResource(module, resource);
}

LPVOID FakePlatform::LockResource(HGLOBAL resource) {
    if (RecordOther("LockResource", nullptr)) {
        ::SetLastError(registryError);
        return nullptr;
    }
    return RealModules().LockResource(resource);
}

int FakePlatform::MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH bytes, int size, LPWSTR text, int length) {
    if (RecordOther("MultiByteToWideChar", nullptr)) {
        ::SetLastError(registryError);
        return 0;
    }
    return RealModules().MultiByteToWideChar(codePage, flags, bytes, size, text, length);
}

BOOL FakePlatform::IsWow64Process(HANDLE process, PBOOL answer) {
    RecordOther("IsWow64Process", nullptr);
    if (!wow64) return RealModules().IsWow64Process(process, answer);
    *answer = *wow64;
    return TRUE;
}

DWORD FakePlatform::GetLastError() { return lastError ? lastError : RealModules().GetLastError(); }
void FakePlatform::SetLastError(DWORD error) { RealModules().SetLastError(error); }

HRESULT FakePlatform::CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
    if (RecordOther("CoCreateInstance", nullptr)) {
        *ppv = nullptr;
        return HRESULT_FROM_WIN32(registryError);
    }
    return RealModules().CoCreateInstance(clsid, outer, context, riid, ppv);
}

HMODULE FakePlatform::GetModuleHandleW(LPCWSTR name) {
    if (RecordOther("GetModuleHandleW", name)) {
        ::SetLastError(registryError);
        return nullptr;
    }
    return RealModules().GetModuleHandleW(name);
}

// Recorded with the function's name as the path.
FARPROC FakePlatform::GetProcAddress(HMODULE module, LPCSTR name) {
    const std::string text = name;
    if (RecordOther("GetProcAddress", std::wstring(text.begin(), text.end()).c_str())) {
        ::SetLastError(registryError);
        return nullptr;
    }
    const auto standIn = procedures.find(text);
    if (standIn != procedures.end()) return standIn->second;
    return RealModules().GetProcAddress(module, name);
}

HRESULT FakePlatform::LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) {
    // Wraps the Win32 error as an HRESULT: the default ERROR_ACCESS_DENIED (5) becomes 0x80070005.
    if (RecordOther("LoadRegTypeLib", nullptr)) return HRESULT_FROM_WIN32(registryError);
    return RealTypeLibraries().LoadRegTypeLib(libid, major, minor, lcid, lib);
}

HRESULT FakePlatform::LoadTypeLibEx(LPCOLESTR path, REGKIND kind, ITypeLib** lib) {
    if (RecordOther("LoadTypeLibEx", path)) return HRESULT_FROM_WIN32(registryError);
    return RealTypeLibraries().LoadTypeLibEx(path, kind, lib);
}

HRESULT FakePlatform::RegisterTypeLib(ITypeLib* lib, LPCOLESTR path, LPCOLESTR helpDir) {
    if (RecordOther("RegisterTypeLib", path)) return HRESULT_FROM_WIN32(registryError);
    return RealTypeLibraries().RegisterTypeLib(lib, path, helpDir);
}

HRESULT FakePlatform::UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
    if (RecordOther("UnRegisterTypeLib", nullptr)) return HRESULT_FROM_WIN32(registryError);
    return RealTypeLibraries().UnRegisterTypeLib(libid, major, minor, lcid, syskind);
}

void FakePlatform::OaEnablePerUserTLibRegistration() {
    // There is no result to fail with, so failing this call means skipping it: it is logged and
    // the process keeps its current registration mode.
    if (!RecordOther("OaEnablePerUserTLibRegistration", nullptr)) RealTypeLibraries().OaEnablePerUserTLibRegistration();
}

}  // namespace corvane::test
