// Environment-variable expansion behind a seam; RealEnvironment() calls Windows.
#pragma once

#include <windows.h>

namespace corvane {

class EnvironmentSeam {
public:
    virtual DWORD ExpandEnvironmentStringsW(LPCWSTR text, LPWSTR buffer, DWORD size) = 0;

protected:
    ~EnvironmentSeam() = default;
};

EnvironmentSeam& RealEnvironment() noexcept;

}  // namespace corvane
