// What the type-information holder needs of the module that hosts it: the type-information
// lock, the termination list its release goes on, where it allocates its name cache and where
// it finds the type library.
#pragma once

#include <windows.h>

#include "common/handles.h"
#include "common/memory_seam.h"
#include "common/type_library_seam.h"

namespace corvane {

// A termination callback and its argument; the argument is pointer-sized so that it can carry
// an object's address on x64 as well.
using TermCallback = void (*)(DWORD_PTR value);

class TypeInfoHost {
public:
    // A recursive lock, live from the host's attach to its detach.
    virtual CriticalSection& typeInfoLock() noexcept = 0;
    // Links (callback, value) at the head of the termination list; E_OUTOFMEMORY when the node
    // cannot be allocated, and nothing is added.
    virtual HRESULT AddTermCallback(TermCallback callback, DWORD_PTR value) noexcept = 0;
    virtual MemorySeam& memory() const noexcept = 0;
    virtual TypeLibrarySeam& typeLibraries() const noexcept = 0;

protected:
    ~TypeInfoHost() = default;
};

}  // namespace corvane
