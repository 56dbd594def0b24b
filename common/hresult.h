// Early-return helpers for HRESULT-returning code. Each checks at compile time that it was given
// the kind of code it expects, so that a BOOL or a DWORD passed by mistake does not compile.
// (The headers make LSTATUS and HRESULT the same type, LONG, so those two cannot be told apart.)
#pragma once

#include <windows.h>

#include <type_traits>

namespace corvane {

template <typename T>
constexpr bool kIsHresult = std::is_same_v<std::remove_cv_t<T>, HRESULT>;
template <typename T>
constexpr bool kIsWin32Status = std::is_same_v<std::remove_cv_t<T>, LSTATUS> ||
                                std::is_same_v<std::remove_cv_t<T>, DWORD>;

inline HRESULT HrFromWin32(DWORD status) noexcept { return HRESULT_FROM_WIN32(status); }

inline HRESULT HrFromLastError() noexcept {
    DWORD error = ::GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace corvane

#define CORVANE_RETURN_IF_FAILED(expr)                                                     \
    do {                                                                                   \
        const auto corvane_hr_ = (expr);                                                   \
        static_assert(::corvane::kIsHresult<decltype(corvane_hr_)>, "expects an HRESULT"); \
        if (FAILED(corvane_hr_)) return corvane_hr_;                                       \
    } while (0)

#define CORVANE_RETURN_HR_IF_NULL(hr, ptr)                                        \
    do {                                                                          \
        static_assert(::corvane::kIsHresult<decltype(hr)>, "expects an HRESULT"); \
        if ((ptr) == nullptr) return (hr);                                        \
    } while (0)

#define CORVANE_RETURN_IF_WIN32_ERROR(expr)                                                                       \
    do {                                                                                                          \
        const auto corvane_status_ = (expr);                                                                      \
        static_assert(::corvane::kIsWin32Status<decltype(corvane_status_)>, "expects a Win32 error code");        \
        if (corvane_status_ != ERROR_SUCCESS) return ::corvane::HrFromWin32(static_cast<DWORD>(corvane_status_)); \
    } while (0)
