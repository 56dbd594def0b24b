// A fake of every seam for tests (registry, memory, environment, message box, module file and
// type libraries): forwards each call to Windows unless told otherwise, records what was asked,
// and can fail the n-th allocation, a chosen registry call or a chosen module or type-library
// call.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/environment_seam.h"
#include "common/memory_seam.h"
#include "common/message_box_seam.h"
#include "common/module_seam.h"
#include "common/registry_seam.h"
#include "common/type_library_seam.h"

namespace corvane::test {

// One recorded call of the registry, the module file or the type libraries.
struct RegCall {
    std::string function;   // "RegOpenKeyExW", ...
    std::wstring path;      // subkey path, value name or file path, "" for none
    bool nullName = false;  // the name argument was null
    DWORD access = 0;       // access rights, options or type, as the call takes
    HKEY key = nullptr;     // the key the call was made on
    HKEY opened = nullptr;  // the key an open or create call handed out
};

class FakePlatform : public RegistrySeam,
                     public MemorySeam,
                     public EnvironmentSeam,
                     public MessageBoxSeam,
                     public ModuleSeam,
                     public TypeLibrarySeam {
public:
    FakePlatform() = default;

    // Allocation failure: the n-th allocation (1-based, strings and buffers together) and every
    // one after it fail while failAllocationsFrom is nonzero.
    int failAllocationsFrom = 0;
    int allocations = 0;

    // Registry failure: a call whose function name is in this set returns the error instead of
    // reaching Windows. failRegistryCall lets a test choose by call number (1-based) instead.
    // A module or type-library call named here fails as well: with the error as its last error,
    // or as an HRESULT.
    std::set<std::string> failingFunctions;
    int failRegistryCall = 0;
    LSTATUS registryError = ERROR_ACCESS_DENIED;
    // Registry failure chosen by what the call asks: a call for which this answers true fails.
    std::function<bool(const RegCall&)> failWhen;

    // Message box: replaced so no window is shown; records its arguments.
    struct Box {
        HWND owner;
        std::wstring text, caption;
        UINT type;
    };
    std::vector<Box> boxes;
    int boxAnswer = IDOK;

    // IsWow64Process: the process's answer as told (TRUE: under WOW64); Windows' when not told.
    std::optional<BOOL> wow64;
    // The thread's last error as the module seam reports it: this one where set, Windows' else.
    DWORD lastError = ERROR_SUCCESS;
    // Module loads with any of these flags fail with ERROR_INVALID_PARAMETER, as Windows 7
    // without update KB2533623 answers the LOAD_LIBRARY_SEARCH_* flags.
    DWORD refusedLoadFlags = 0;
    // GetProcAddress answers a name found here with this function instead of Windows' answer:
    // a stand-in for one the platform's DLL does not export.
    std::map<std::string, FARPROC> procedures;

    // Environment expansion: replaceable, Windows by default.
    std::function<DWORD(LPCWSTR, LPWSTR, DWORD)> expand;

    std::vector<RegCall> calls;
    int registryCalls = 0;
    std::set<HKEY> openKeys;     // keys opened through this platform and not yet closed
    size_t peakOpenKeys = 0;     // the most keys open at one time
    std::set<void*> liveBlocks;  // strings and buffers allocated and not yet freed

    // True when a call that writes the registry (set, create, delete) was recorded.
    bool WroteRegistry() const;
    size_t CountCalls(const std::string& function) const;

    LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key) override;
    LSTATUS RegCreateKeyExW(HKEY root, LPCWSTR path, DWORD reserved, LPWSTR cls, DWORD options, REGSAM access,
                            const SECURITY_ATTRIBUTES* security, PHKEY key, LPDWORD disposition) override;
    LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD size) override;
    LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) override;
    LSTATUS RegCloseKey(HKEY key) override;
    LSTATUS RegDeleteKeyW(HKEY parent, LPCWSTR name) override;
    LSTATUS RegDeleteKeyExW(HKEY parent, LPCWSTR name, REGSAM view, DWORD reserved) override;
    LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) override;
    LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR cls,
                          LPDWORD classLength, PFILETIME lastWrite) override;
    LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR cls, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                             LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                             LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptor,
                             PFILETIME lastWrite) override;
    LSTATUS RegOverridePredefKey(HKEY predefined, HKEY replacement) override;
    LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                          LPBYTE data, LPDWORD size) override;
    DWORD ExpandEnvironmentStringsW(LPCWSTR text, LPWSTR buffer, DWORD size) override;
    int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) override;
    BSTR SysAllocStringLen(const OLECHAR* text, UINT length) override;
    void SysFreeString(BSTR text) override;
    void* Alloc(std::size_t bytes) override;
    void Free(void* block) override;
    DWORD GetModuleFileNameW(HMODULE module, LPWSTR path, DWORD size) override;
    HMODULE LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags) override;
    BOOL FreeLibrary(HMODULE module) override;
    HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) override;
    HGLOBAL LoadResource(HMODULE module, HRSRC resource) override;
    DWORD SizeofResource(HMODULE module, HRSRC resource) override;
    LPVOID LockResource(HGLOBAL resource) override;
    int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH bytes, int size, LPWSTR text, int length) override;
    BOOL IsWow64Process(HANDLE process, PBOOL wow64) override;
    DWORD GetLastError() override;
    void SetLastError(DWORD error) override;
    HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) override;
    HMODULE GetModuleHandleW(LPCWSTR name) override;
    FARPROC GetProcAddress(HMODULE module, LPCSTR name) override;
    HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) override;
    HRESULT LoadTypeLibEx(LPCOLESTR path, REGKIND kind, ITypeLib** lib) override;
    HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR path, LPCOLESTR helpDir) override;
    HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) override;
    void OaEnablePerUserTLibRegistration() override;

private:
    // Records the call and says whether it must fail.
    bool Record(const char* function, HKEY key, LPCWSTR path, DWORD access);
    // The same for a module or type-library call, which no call number chooses.
    bool RecordOther(const char* function, LPCWSTR path);
    bool AllocationFails();
    void Opened(HKEY key);
};

}  // namespace corvane::test
