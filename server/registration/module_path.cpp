#include "server/registration/module_path.h"

#include "common/hresult.h"

namespace corvane {
namespace {

bool IsSeparator(wchar_t c) noexcept { return c == L'\\' || c == L'/' || c == L':'; }

}  // namespace

HRESULT GetModulePath(ModuleSeam& modules, HINSTANCE instance, SeamBstr& path) noexcept {
    path.reset();
    wchar_t buffer[MAX_PATH];
    // A cut path sets ERROR_INSUFFICIENT_BUFFER and succeeds, so the error is cleared first.
    modules.SetLastError(ERROR_SUCCESS);
    const DWORD length = modules.GetModuleFileNameW(instance, buffer, MAX_PATH);
    if (length == 0) return HrFromLastError(modules);
    if (length >= MAX_PATH || modules.GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    return AssignText(path, buffer, length) ? S_OK : E_OUTOFMEMORY;
}

UINT DirectoryLength(const wchar_t* path) noexcept {
    UINT length = 0;
    for (UINT i = 0; path[i]; ++i)
        if (IsSeparator(path[i])) length = i + 1;
    return length;
}

}  // namespace corvane
