// The built DLL loaded with LoadLibrary and reached only through its exports, as a host or an
// installer reaches it. Needs no gtest: the tests assert on its results, the benchmarks use it.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <string>

#include "common/handles.h"
#include "support/paths.h"

namespace corvane::test {

class ServerModule {
public:
    explicit ServerModule(const std::wstring& path = CorvaneDllPath()) : module_(::LoadLibraryW(path.c_str())) {}

    explicit operator bool() const { return static_cast<bool>(module_); }
    HMODULE module() const { return module_.get(); }
    // The file the DLL was loaded from.
    std::wstring path() const {
        std::wstring path(32768, L'\0');
        path.resize(::GetModuleFileNameW(module_.get(), path.data(), static_cast<DWORD>(path.size())));
        return path;
    }
    bool Exports(const char* name) const { return Proc<void (*)()>(name) != nullptr; }
    // The export as `Export`, null where missing: for a caller that times the call alone.
    template <typename Export>
    Export Proc(const char* name) const {
        return module_ ? reinterpret_cast<Export>(reinterpret_cast<void*>(::GetProcAddress(module_.get(), name)))
                       : nullptr;
    }

    // Each export's result, or E_NOTIMPL where the DLL or the export is missing.
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) const {
        return Call<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>("DllGetClassObject", clsid, riid, ppv);
    }
    HRESULT CanUnloadNow() const { return Call<HRESULT(STDAPICALLTYPE*)()>("DllCanUnloadNow"); }
    HRESULT Register() const { return Call<HRESULT(STDAPICALLTYPE*)()>("DllRegisterServer"); }
    HRESULT Unregister() const { return Call<HRESULT(STDAPICALLTYPE*)()>("DllUnregisterServer"); }
    HRESULT Install(BOOL install, const wchar_t* command) const {
        return Call<HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR)>("DllInstall", install, command);
    }
    // The class object of `clsid` as IClassFactory; null when it cannot be had.
    ComPtr<IClassFactory> Factory(REFCLSID clsid) const {
        ComPtr<IClassFactory> factory;
        if (FAILED(GetClassObject(clsid, IID_IClassFactory, factory.put_void()))) factory.reset();
        return factory;
    }

private:
    template <typename Export, typename... Args>
    HRESULT Call(const char* name, Args... args) const {
        const Export proc = Proc<Export>(name);
        return proc ? proc(args...) : E_NOTIMPL;
    }

    UniqueModule module_;
};

}  // namespace corvane::test
