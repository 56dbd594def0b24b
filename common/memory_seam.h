// The one place that allocates strings and blocks, behind a seam, so that a test can make any
// allocation fail. Production code uses RealMemory(): the BSTR allocator and the C heap.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>

#include "common/handles.h"

namespace corvane {

class MemorySeam {
public:
    virtual BSTR SysAllocStringLen(const OLECHAR* text, UINT length) = 0;
    virtual void SysFreeString(BSTR text) = 0;
    virtual void* Alloc(std::size_t bytes) = 0;
    virtual void Free(void* block) = 0;

protected:
    ~MemorySeam() = default;
};

MemorySeam& RealMemory() noexcept;

// Strings and blocks go back to the seam that allocated them.
using FreeBstrOn = ReleaseOn<MemorySeam, &MemorySeam::SysFreeString>;
using FreeBlockOn = ReleaseOn<MemorySeam, &MemorySeam::Free>;
// A BSTR holds either no string (null) or a text.
using SeamBstr = Unique<BSTR, FreeBstrOn>;
using SeamBuffer = Unique<void*, FreeBlockOn>;

// Replaces the string with a new one of `length` characters, copied from `text` (left to the
// caller to fill when `text` is null); false, and no string, when the allocation fails.
inline bool AssignText(SeamBstr& string, const OLECHAR* text, UINT length) noexcept {
    string.reset(string.deleter().seam->SysAllocStringLen(text, length));
    return static_cast<bool>(string);
}
inline UINT TextLength(const SeamBstr& string) noexcept { return string ? ::SysStringLen(string.get()) : 0; }
inline SeamBuffer AllocateBuffer(MemorySeam& memory, std::size_t bytes) noexcept {
    return SeamBuffer(memory.Alloc(bytes), memory);
}

}  // namespace corvane
