// The production side of every seam: each call goes straight to Windows.
#include <cstdlib>

#include "common/environment_seam.h"
#include "common/memory_seam.h"
#include "common/message_box_seam.h"
#include "common/module_seam.h"
#include "common/registry_seam.h"
#include "common/type_library_seam.h"

namespace corvane {
namespace {

class WindowsRegistry final : public RegistrySeam {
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
    LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) override {
        return ::RegSetValueExW(key, name, reserved, type, data, size);
    }
    LSTATUS RegCloseKey(HKEY key) override { return ::RegCloseKey(key); }
    LSTATUS RegDeleteKeyW(HKEY parent, LPCWSTR name) override { return ::RegDeleteKeyW(parent, name); }
    LSTATUS RegDeleteKeyExW(HKEY parent, LPCWSTR name, REGSAM view, DWORD reserved) override {
        return ::RegDeleteKeyExW(parent, name, view, reserved);
    }
    LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) override { return ::RegDeleteValueW(key, name); }
    LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR cls,
                          LPDWORD classLength, PFILETIME lastWrite) override {
        return ::RegEnumKeyExW(key, index, name, nameLength, reserved, cls, classLength, lastWrite);
    }
    LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR cls, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                             LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                             LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptor,
                             PFILETIME lastWrite) override {
        return ::RegQueryInfoKeyW(key, cls, classLength, reserved, subKeys, maxSubKeyLength, maxClassLength, values,
                                  maxValueNameLength, maxValueLength, securityDescriptor, lastWrite);
    }
    LSTATUS RegOverridePredefKey(HKEY predefined, HKEY replacement) override {
        return ::RegOverridePredefKey(predefined, replacement);
    }
    LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                          LPBYTE data, LPDWORD size) override {
        return ::RegEnumValueW(key, index, name, nameLength, reserved, type, data, size);
    }
};

class WindowsMemory final : public MemorySeam {
public:
    BSTR SysAllocStringLen(const OLECHAR* text, UINT length) override { return ::SysAllocStringLen(text, length); }
    void SysFreeString(BSTR text) override { ::SysFreeString(text); }
    void* Alloc(std::size_t bytes) override { return std::malloc(bytes); }
    void Free(void* block) override { std::free(block); }
};

class WindowsEnvironment final : public EnvironmentSeam {
public:
    DWORD ExpandEnvironmentStringsW(LPCWSTR text, LPWSTR buffer, DWORD size) override {
        return ::ExpandEnvironmentStringsW(text, buffer, size);
    }
};

class WindowsMessageBox final : public MessageBoxSeam {
public:
    int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) override {
        return ::MessageBoxW(owner, text, caption, type);
    }
};

class WindowsModules final : public ModuleSeam {
public:
    DWORD GetModuleFileNameW(HMODULE module, LPWSTR path, DWORD size) override {
        return ::GetModuleFileNameW(module, path, size);
    }
    HMODULE LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags) override {
        return ::LoadLibraryExW(path, reserved, flags);
    }
    BOOL FreeLibrary(HMODULE module) override { return ::FreeLibrary(module); }
    HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) override {
        return ::FindResourceW(module, name, type);
    }
    HGLOBAL LoadResource(HMODULE module, HRSRC resource) override { return ::LoadResource(module, resource); }
    DWORD SizeofResource(HMODULE module, HRSRC resource) override { return ::SizeofResource(module, resource); }

    LPVOID LockResource(HGLOBAL resource) override { return ::LockResource(resource); }
    int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH bytes, int size, LPWSTR text, int length) override {
        return ::MultiByteToWideChar(codePage, flags, bytes, size, text, length);
    }
    BOOL IsWow64Process(HANDLE process, PBOOL wow64) override { return ::IsWow64Process(process, wow64); }
    DWORD GetLastError() override { return ::GetLastError(); }
    void SetLastError(DWORD error) override { ::SetLastError(error); }
    HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) override {
        return ::CoCreateInstance(clsid, outer, context, riid, ppv);
    }
    HMODULE GetModuleHandleW(LPCWSTR name) override { return ::GetModuleHandleW(name); }
    FARPROC GetProcAddress(HMODULE module, LPCSTR name) override { return ::GetProcAddress(module, name); }
};

// At namespace scope, so that they are built with the DLL's image and no guarded static (and
// with it the threads run time, which leaks a thread-local slot per load) is linked in.
WindowsRegistry g_registry;
WindowsMemory g_memory;
WindowsEnvironment g_environment;
WindowsMessageBox g_messageBox;
WindowsModules g_modules;
OleAutTypeLibraries g_typeLibraries(g_modules);

using UnRegisterTypeLibFn = HRESULT(STDAPICALLTYPE*)(REFGUID, WORD, WORD, LCID, SYSKIND);
using EnablePerUserFn = void(STDAPICALLTYPE*)();

// Through a plain function pointer type: FARPROC does not convert to the real signature.
template <typename Fn>
Fn As(FARPROC function) noexcept {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

HRESULT OleAutTypeLibraries::LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) {
    return ::LoadRegTypeLib(libid, major, minor, lcid, lib);
}
HRESULT OleAutTypeLibraries::LoadTypeLibEx(LPCOLESTR path, REGKIND kind, ITypeLib** lib) {
    return ::LoadTypeLibEx(path, kind, lib);
}
HRESULT OleAutTypeLibraries::RegisterTypeLib(ITypeLib* lib, LPCOLESTR path, LPCOLESTR helpDir) {
    // The header declares the texts non-const; the function only reads them.
    return ::RegisterTypeLib(lib, const_cast<LPOLESTR>(path), const_cast<LPOLESTR>(helpDir));
}
HRESULT OleAutTypeLibraries::UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
    auto unregister = As<UnRegisterTypeLibFn>(Function("UnRegisterTypeLib"));
    return unregister ? unregister(libid, major, minor, lcid, syskind) : S_FALSE;
}
void OleAutTypeLibraries::OaEnablePerUserTLibRegistration() {
    if (auto enable = As<EnablePerUserFn>(Function("OaEnablePerUserTLibRegistration"))) enable();
}
// The DLL imports oleaut32, so it stays loaded while the DLL is.
FARPROC OleAutTypeLibraries::Function(const char* name) noexcept {
    HMODULE oleaut = modules_.GetModuleHandleW(L"oleaut32.dll");
    return oleaut ? modules_.GetProcAddress(oleaut, name) : nullptr;
}

RegistrySeam& RealRegistry() noexcept { return g_registry; }
MemorySeam& RealMemory() noexcept { return g_memory; }
EnvironmentSeam& RealEnvironment() noexcept { return g_environment; }
MessageBoxSeam& RealMessageBox() noexcept { return g_messageBox; }
ModuleSeam& RealModules() noexcept { return g_modules; }
TypeLibrarySeam& RealTypeLibraries() noexcept { return g_typeLibraries; }

}  // namespace corvane
