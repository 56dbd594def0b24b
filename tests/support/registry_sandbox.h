// A private registry for one test: predefined keys (HKEY_CURRENT_USER by default) mapped in
// this process, with RegOverridePredefKey, onto fresh scratch keys of the running test, so that
// what the test and the code under test write lands there and goes with the sandbox. Child
// processes and other views of the registry do not see the mapping.
#pragma once

#include <windows.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/handles.h"

namespace corvane::test {

class RegistrySandbox {
public:
    // Maps each of `keys` onto HKCU\Software\CorvaneSandbox\<test>\<n>. A step that fails is
    // reported as a test failure and everything done so far is undone: no test runs on the real
    // keys by mistake.
    explicit RegistrySandbox(std::initializer_list<HKEY> keys = {HKEY_CURRENT_USER});
    ~RegistrySandbox();
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

    bool ok() const { return ok_; }
    // The scratch tree's path below the real HKEY_CURRENT_USER.
    const std::wstring& path() const { return path_; }
    // The scratch key `predefined` is mapped onto, opened before the mapping; null if unmapped.
    HKEY scratch(HKEY predefined) const;

private:
    // Reports the step that failed (`index`: of the mapping, else the next one) and undoes all.
    void Fail(const char* step, LSTATUS status, std::ptrdiff_t index = -1);
    void Undo();

    struct Mapping {
        HKEY predefined;
        UniqueHkey scratch;
    };
    std::wstring path_;
    std::vector<Mapping> mappings_;
    bool ok_ = false;
};

}  // namespace corvane::test
