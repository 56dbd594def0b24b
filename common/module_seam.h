// The module file and its resources, behind a seam: where the server finds its own path and the
// registration script it carries. RealModules() calls Windows.
#pragma once

#include <windows.h>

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

protected:
    ~ModuleSeam() = default;
};

ModuleSeam& RealModules() noexcept;

// A module loaded through a seam is freed through the same seam.
struct FreeModuleOn {
    FreeModuleOn() noexcept = default;
    FreeModuleOn(ModuleSeam& seam) noexcept : modules(&seam) {}
    void operator()(HMODULE module) const noexcept { modules->FreeLibrary(module); }
    ModuleSeam* modules = nullptr;
};
using PlatformModule = Unique<HMODULE, FreeModuleOn>;

}  // namespace corvane
