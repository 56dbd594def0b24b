// The one piece of user interface, behind a seam so that a test can answer it without a window;
// RealMessageBox() calls Windows.
#pragma once

#include <windows.h>

namespace corvane {

class MessageBoxSeam {
public:
    virtual int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) = 0;

protected:
    ~MessageBoxSeam() = default;
};

MessageBoxSeam& RealMessageBox() noexcept;

}  // namespace corvane
