#include "server/module.h"

namespace corvane {
namespace {
Module* g_current = nullptr;
// The DLL's own module object, which calls Windows; at namespace scope, so that no guarded
// static is linked in.
Module g_module{PlatformSeams{RealRegistry(), RealMemory(), RealEnvironment(), RealMessageBox(), RealModules(),
                              RealTypeLibraries()}};
}  // namespace

Module* CurrentModule() noexcept { return g_current; }
TypeInfoHost* CurrentTypeInfoHost() noexcept { return g_current; }
Module& DllModule() noexcept { return g_module; }

void Module::Attach(HINSTANCE instance, ObjectMapEntry* map) noexcept {
    g_current = this;
    map_ = map;
    instance_ = instance;
    lockCount_ = 0;
    liveObjects_ = 0;
    typeInfoLock_.init();
    objectMapLock_.init();
    termList_ = nullptr;
    for (ObjectMapEntry* e = map_; e && e->clsid; ++e) e->classHook(TRUE);
    ::DisableThreadLibraryCalls(instance);
}

void Module::Detach() noexcept {
    for (ObjectMapEntry* e = map_; e && e->clsid; ++e) {
        if (IUnknown* cached = e->cachedClassObject.exchange(nullptr)) cached->Release();
        e->classHook(FALSE);
    }
    typeInfoLock_.destroy();
    objectMapLock_.destroy();
    RunTermList();
    if (g_current == this) g_current = nullptr;
}

HRESULT Module::AddTermCallback(TermCallback callback, DWORD_PTR value) noexcept {
    auto* node = static_cast<TermNode*>(seams_.memory.Alloc(sizeof(TermNode)));
    if (!node) return E_OUTOFMEMORY;
    node->callback = callback;
    node->value = value;
    auto guard = typeInfoLock_.lock();
    node->next = termList_;
    termList_ = node;
    return S_OK;
}

// Newest first; the locks are gone by now, so no callback may take one.
void Module::RunTermList() noexcept {
    while (TermNode* node = termList_) {
        termList_ = node->next;
        node->callback(node->value);
        seams_.memory.Free(node);
    }
}

// The lock count is read first: an object comes alive before it takes its unit of the lock
// count and gives the unit back before it goes, so a reader that sees the unit sees the object.
bool Module::CanUnloadNow() const noexcept {
    const LONG locks = lockCount_;
    return locks == 0 && liveObjects_ == 0;
}

}  // namespace corvane
