// The class object: the IClassFactory of the class, built once, cached in the object map and
// shared by every thread of the process.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "common/handles.h"
#include "common/memory_seam.h"
#include "server/com_table.h"
#include "server/module.h"

namespace corvane {

class ClassObject final : public IClassFactory {
public:
    using InstanceCreatorFn = ObjectMapEntry::InstanceCreatorFn;

    // The class-object creator of the object map: builds a class object around `creator` and
    // hands out its `riid`. Takes no unit of the lock count.
    static HRESULT Create(InstanceCreatorFn creator, REFIID riid, void** ppv) noexcept;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL lock) override;

    // Public for NewOn and FreeOn only: a class object is built by Create and ends in Release.
    ClassObject(MemorySeam& memory, InstanceCreatorFn creator) noexcept;
    ~ClassObject();

private:
    void Destroy() noexcept;

    MemorySeam& memory_;
    // Counts every reference, the module's cached one included; changed interlocked, under lock_.
    volatile LONG count_ = 0;
    CriticalSection lock_;
    InstanceCreatorFn creator_;
};

// DllGetClassObject: the class object of `rclsid` from the module's object map, built on first
// demand and cached there until detach.
HRESULT GetClassObject(Module& module, REFCLSID rclsid, REFIID riid, void** ppv) noexcept;

}  // namespace corvane
