// The module file and its resources, behind a seam: where the server finds its own path and the
// registration script it carries, and what it asks of the process around it. RealModules()
// calls Windows.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "common/handles.h"

namespace corvane {

class ModuleSeam {
public:
    virtual DWORD GetModuleFileNameW(HMODULE module, LPWSTR path, DWORD size) = 0;
    virtual HMODULE LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags) = 0;
    virtual BOOL FreeLibrary(HMODULE module) = 0;
    virtual HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) = 0;
    virtual HGLOBAL LoadResource(HMODULE module, HRSRC resource) = 0;
    virtual DWORD SizeofResource(HMODULE module, HRSRC resource) = 0;
    // A module already loaded (one the DLL imports), and a function it may or may not export.
    virtual HMODULE GetModuleHandleW(LPCWSTR name) = 0;
    virtual FARPROC GetProcAddress(HMODULE module, LPCSTR name) = 0;

    // The script's bytes and their text in the ANSI code page; the process the module is loaded
    // into (WOW64 or not); the thread's last error, which GetModuleFileNameW also sets on
    // success; objects of other servers, such as the component-categories manager.
    virtual LPVOID LockResource(HGLOBAL resource) = 0;
    virtual int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH bytes, int size, LPWSTR text, int length) = 0;
    virtual BOOL IsWow64Process(HANDLE process, PBOOL wow64) = 0;
    virtual DWORD GetLastError() = 0;
    virtual void SetLastError(DWORD error) = 0;
    virtual HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) = 0;

protected:
    ~ModuleSeam() = default;
};

ModuleSeam& RealModules() noexcept;

// The seam's last error as an HRESULT; E_FAIL when the failed call left none.
inline HRESULT HrFromLastError(ModuleSeam& modules) noexcept {
    const DWORD error = modules.GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// A module loaded through a seam is freed through the same seam.
using FreeModuleOn = ReleaseOn<ModuleSeam, &ModuleSeam::FreeLibrary>;
using SeamModule = Unique<HMODULE, FreeModuleOn>;

}  // namespace corvane
