// Compiled, not run: each CASE passes the early-return macros something they must refuse.
// CASE 0 is the control that compiles.
#include "common/hresult.h"

namespace {

HRESULT Use() {
#if CASE == 0
    CORVANE_RETURN_IF_FAILED(S_OK);
    CORVANE_RETURN_HR_IF_NULL(E_POINTER, static_cast<void*>(nullptr));
    CORVANE_RETURN_IF_WIN32_ERROR(static_cast<LSTATUS>(ERROR_SUCCESS));
    CORVANE_RETURN_IF_WIN32_ERROR(::GetLastError());
#elif CASE == 1
    CORVANE_RETURN_IF_FAILED(::SetEnvironmentVariableW(L"x", nullptr));  // a BOOL
#elif CASE == 2
    CORVANE_RETURN_IF_FAILED(::GetLastError());  // a DWORD
#elif CASE == 3
    CORVANE_RETURN_HR_IF_NULL(FALSE, static_cast<void*>(nullptr));
#elif CASE == 4
    CORVANE_RETURN_IF_WIN32_ERROR(TRUE);
#endif
    return S_OK;
}

}  // namespace

int main() { return Use() == S_OK ? 0 : 1; }
