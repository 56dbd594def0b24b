// The interface table of a COM object and the QueryInterface that walks it, written once for
// the class object and both forms of the instance. A table is a fixed array of rows; each row
// names an interface id and how to get that interface's pointer from the object.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstddef>
#include <new>

#include "common/memory_seam.h"

namespace corvane {

template <typename T>
struct InterfaceRow {
    const IID* iid;
    IUnknown* (*pointer)(T* object) noexcept;
};

// The row function for interface I of an object of class T.
template <typename T, typename I>
IUnknown* InterfaceOf(T* object) noexcept {
    return static_cast<I*>(object);
}

// Whether a caller passed a null pointer where a REFIID or REFCLSID is declared. A reference
// is taken to be bound to an object, so a plain test of its address may be folded away; the
// address goes through an empty asm statement, which the optimiser cannot see through.
inline bool IsNullId(const GUID& id) noexcept {
    const GUID* address = &id;
    asm("" : "+r"(address));
    return address == nullptr;
}

// A null interface id is no interface. IUnknown is answered by the first row; otherwise the first row whose id matches
// on all 16 bytes. The AddRef goes through the pointer handed out, so an object whose interface delegates its counting
// counts where it delegates to.
template <typename T, std::size_t N>
HRESULT QueryInterfaceByTable(T* object, const InterfaceRow<T> (&table)[N], REFIID riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsNullId(riid)) return E_NOINTERFACE;
    IUnknown* found = nullptr;
    if (::IsEqualIID(riid, IID_IUnknown)) {
        found = table[0].pointer(object);
    } else {
        for (const InterfaceRow<T>& row : table) {
            if (!::IsEqualIID(riid, *row.iid)) continue;
            found = row.pointer(object);
            break;
        }
    }
    if (!found) return E_NOINTERFACE;
    found->AddRef();
    *ppv = found;
    return S_OK;
}

// Builds a T in a block from `memory`; null when the block cannot be allocated. The object
// is given the seam so that it frees its block where it came from (FreeOn).
template <typename T, typename... Args>
T* NewOn(MemorySeam& memory, Args... args) noexcept {
    void* block = memory.Alloc(sizeof(T));
    return block ? new (block) T(memory, args...) : nullptr;
}

template <typename T>
void FreeOn(MemorySeam& memory, T* object) noexcept {
    object->~T();
    memory.Free(object);
}

}  // namespace corvane
