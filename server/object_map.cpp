// Placeholder until the class object lands: an empty object map and no class object.
#include "server/module.h"

namespace corvane {
ObjectMapEntry* ServerObjectMap() noexcept {
    static ObjectMapEntry map[] = {{}};
    return map;
}
}  // namespace corvane

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID, REFIID, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}
