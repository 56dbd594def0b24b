// Early-return helpers for HRESULT-returning code.
#pragma once

#include <windows.h>

namespace corvane {

inline HRESULT HrFromWin32(LSTATUS status) noexcept { return HRESULT_FROM_WIN32(static_cast<DWORD>(status)); }

inline HRESULT HrFromLastError() noexcept {
    DWORD error = ::GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace corvane

#define CORVANE_RETURN_IF_FAILED(expr)                           \
    do {                                                         \
        const HRESULT corvane_hr_ = (expr);                      \
        if (FAILED(corvane_hr_)) return corvane_hr_;             \
    } while (0)

#define CORVANE_RETURN_HR_IF_NULL(hr, ptr)   \
    do {                                     \
        if ((ptr) == nullptr) return (hr);   \
    } while (0)

#define CORVANE_RETURN_IF_WIN32_ERROR(expr)                              \
    do {                                                                 \
        const LSTATUS corvane_status_ = (expr);                          \
        if (corvane_status_ != ERROR_SUCCESS)                            \
            return ::corvane::HrFromWin32(corvane_status_);              \
    } while (0)
