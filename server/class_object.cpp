#include "server/class_object.h"

#include "common/hresult.h"

namespace corvane {
namespace {

// IUnknown is answered by the first row.
constexpr InterfaceRow<ClassObject> kClassObjectInterfaces[] = {
    {&IID_IClassFactory, &InterfaceOf<ClassObject, IClassFactory>},
};

// A move of the module's counts; after detach there is no module, and nothing left to count for.
template <typename R>
void Counted(R (Module::*move)() noexcept) noexcept {
    if (Module* module = CurrentModule()) (module->*move)();
}

}  // namespace

ClassObject::ClassObject(MemorySeam& memory, InstanceCreatorFn creator) noexcept : memory_(memory), creator_(creator) {
    lock_.init();
}

ClassObject::~ClassObject() { lock_.destroy(); }

HRESULT ClassObject::Create(InstanceCreatorFn creator, REFIID riid, void** ppv) noexcept {
    Module* module = CurrentModule();
    if (!module) return E_UNEXPECTED;
    ClassObject* object = NewOn<ClassObject>(module->memory(), creator);
    CORVANE_RETURN_HR_IF_NULL(E_OUTOFMEMORY, object);
    const HRESULT hr = object->QueryInterface(riid, ppv);
    if (hr != S_OK) object->Destroy();
    return hr;
}

STDMETHODIMP ClassObject::QueryInterface(REFIID riid, void** ppv) {
    return QueryInterfaceByTable(this, kClassObjectInterfaces, riid, ppv);
}

// The first reference from outside the module (1 to 2) holds the DLL; the cached one does not.
STDMETHODIMP_(ULONG) ClassObject::AddRef() {
    auto guard = lock_.lock();
    const LONG count = ::InterlockedIncrement(&count_);
    if (count == 2) Counted(&Module::ObjectAlive);
    return static_cast<ULONG>(count);
}

// The lock-count decrement and the destruction happen after the lock is left: destruction
// deletes the lock itself.
STDMETHODIMP_(ULONG) ClassObject::Release() {
    LONG count;
    {
        auto guard = lock_.lock();
        count = ::InterlockedDecrement(&count_);
    }
    if (count == 0) {
        Destroy();
    } else if (count == 1) {
        Counted(&Module::ObjectGone);
    }
    return static_cast<ULONG>(count);
}

// Kept at 1 while torn down, so a stray AddRef and Release cannot destroy it a second time.
void ClassObject::Destroy() noexcept {
    count_ = 1;
    FreeOn(memory_, this);
}

STDMETHODIMP ClassObject::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    CORVANE_RETURN_HR_IF_NULL(E_POINTER, ppv);
    *ppv = nullptr;
    if (IsNullId(riid)) return E_NOINTERFACE;
    if (outer && !::IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return creator_(outer, riid, ppv);
}

// No floor: more unlocks than locks take the count below zero and keep the DLL loaded.
STDMETHODIMP ClassObject::LockServer(BOOL lock) {
    Counted(lock ? &Module::Lock : &Module::Unlock);
    return S_OK;
}

// ---- The class-object cache -------------------------------------------------------------

namespace {

ObjectMapEntry* FindClass(Module& module, REFCLSID rclsid) noexcept {
    for (ObjectMapEntry* e = module.objectMap(); e && e->clsid; ++e) {
        if (e->classObjectCreator && ::IsEqualCLSID(*e->clsid, rclsid)) return e;
    }
    return nullptr;
}

// Double-tested: the caller found no class object without the lock; under it, only the first
// thread to get there builds one. The pointer is published with release ordering once the
// object is complete, and read with acquire ordering, so whoever sees it sees a finished
// object. The creator's HRESULT, or S_OK when another thread built it.
HRESULT BuildClassObject(Module& module, ObjectMapEntry& entry) noexcept {
    auto guard = module.objectMapLock().lock();
    if (entry.cachedClassObject.load(std::memory_order_relaxed)) return S_OK;
    IUnknown* built = nullptr;
    const HRESULT hr = entry.classObjectCreator(entry.instanceCreator, IID_IUnknown, reinterpret_cast<void**>(&built));
    if (built) entry.cachedClassObject.store(built, std::memory_order_release);
    return hr;
}

}  // namespace

HRESULT GetClassObject(Module& module, REFCLSID rclsid, REFIID riid, void** ppv) noexcept {
    CORVANE_RETURN_HR_IF_NULL(E_POINTER, ppv);
    *ppv = nullptr;
    // A null class id names no class; a null interface id is refused by the class object.
    if (IsNullId(rclsid)) return CLASS_E_CLASSNOTAVAILABLE;
    HRESULT hr = S_OK;
    if (ObjectMapEntry* entry = FindClass(module, rclsid)) {
        if (!entry->cachedClassObject.load(std::memory_order_acquire)) hr = BuildClassObject(module, *entry);
        // Once built the class object stays cached, also when this riid is refused.
        if (IUnknown* classObject = entry->cachedClassObject.load(std::memory_order_acquire))
            hr = classObject->QueryInterface(riid, ppv);
    }
    if (!*ppv && hr == S_OK) hr = CLASS_E_CLASSNOTAVAILABLE;
    return hr;
}

}  // namespace corvane
