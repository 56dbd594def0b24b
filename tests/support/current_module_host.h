// The type-information host of holders that live longer than one module: it forwards to the
// module attached at the time of each call. The tests and the benchmarks attach a module per case.
#pragma once

#include "automation/type_info_host.h"
#include "server/module.h"

namespace corvane::test {

class CurrentModuleHost final : public TypeInfoHost {
public:
    CriticalSection& typeInfoLock() noexcept override { return CurrentModule()->typeInfoLock(); }
    HRESULT AddTermCallback(TermCallback callback, DWORD_PTR value) noexcept override {
        return CurrentModule()->AddTermCallback(callback, value);
    }
    MemorySeam& memory() const noexcept override { return CurrentModule()->memory(); }
    TypeLibrarySeam& libraries() const noexcept override { return CurrentModule()->libraries(); }
};

}  // namespace corvane::test
