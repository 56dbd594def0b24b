// The object map of the server and DllGetClassObject, which builds a class object once per
// entry and caches it there until detach.
#include "common/hresult.h"
#include "corvane.h"
#include "server/class_object.h"
#include "server/instances.h"
#include "server/module.h"
#include "server/registration.h"

namespace corvane {
namespace {

const wchar_t* NoDescription() noexcept { return nullptr; }
const void* NoCategories() noexcept { return nullptr; }
void NoClassHook(BOOL) noexcept {}

// Read without a lock. The pointer is stored only after the class object's first AddRef (an
// interlocked operation), so a reader that sees it sees a finished object; volatile keeps the
// compiler from reusing an earlier read across the object-map lock.
IUnknown* CachedClassObject(const ObjectMapEntry& entry) noexcept {
    return *static_cast<IUnknown* const volatile*>(&entry.cachedClassObject);
}

ObjectMapEntry* FindClass(REFCLSID rclsid) noexcept {
    for (ObjectMapEntry* e = CurrentModule()->objectMap(); e && e->clsid; ++e) {
        if (e->classObjectCreator && ::IsEqualCLSID(*e->clsid, rclsid)) return e;
    }
    return nullptr;
}

// Double-tested: the caller found no class object without the lock; under it, only the first
// thread to get there builds one. The creator's HRESULT, or S_OK when another thread built it.
HRESULT BuildClassObject(ObjectMapEntry& entry) noexcept {
    auto guard = CurrentModule()->objectMapLock().lock();
    if (CachedClassObject(entry)) return S_OK;
    return entry.classObjectCreator(entry.instanceCreator, IID_IUnknown,
                                    reinterpret_cast<void**>(&entry.cachedClassObject));
}

}  // namespace

ObjectMapEntry* ServerObjectMap() noexcept {
    static ObjectMapEntry map[] = {
        {&CLSID_Stavrel, &UpdateStavrelRegistry, &ClassObject::Create, &CreateStavrel, nullptr, 0, &NoDescription,
         &NoCategories, &NoClassHook},
        {},
    };
    return map;
}

}  // namespace corvane

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    using namespace corvane;
    CORVANE_RETURN_HR_IF_NULL(E_POINTER, ppv);
    *ppv = nullptr;
    HRESULT hr = S_OK;
    if (ObjectMapEntry* entry = FindClass(rclsid)) {
        if (!CachedClassObject(*entry)) hr = BuildClassObject(*entry);
        // Once built the class object stays cached, also when this riid is refused.
        if (IUnknown* classObject = CachedClassObject(*entry)) hr = classObject->QueryInterface(riid, ppv);
    }
    if (!*ppv && hr == S_OK) hr = CLASS_E_CLASSNOTAVAILABLE;
    return hr;
}
