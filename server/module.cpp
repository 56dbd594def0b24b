#include "server/module.h"

namespace corvane {
namespace {
Module* g_current = nullptr;
}  // namespace

extern Module g_module;
Module g_module;

Module* CurrentModule() noexcept { return g_current; }

void Module::Attach(HINSTANCE instance, ObjectMapEntry* map) noexcept {
    g_current = this;
    map_ = map;
    instance_ = instance;
    lockCount_ = 0;
    typeInfoLock_.init();
    objectMapLock_.init();
    termList_ = nullptr;
    for (ObjectMapEntry* e = map_; e && e->clsid; ++e) e->classHook(TRUE);
    ::DisableThreadLibraryCalls(instance);
}

void Module::Detach() noexcept {
    for (ObjectMapEntry* e = map_; e && e->clsid; ++e) {
        if (e->cachedClassObject) e->cachedClassObject->Release();
        e->cachedClassObject = nullptr;
        e->classHook(FALSE);
    }
    typeInfoLock_.destroy();
    objectMapLock_.destroy();
    RunTermList();
}

HRESULT Module::AddTermCallback(TermCallback callback, DWORD_PTR value) noexcept {
    auto* node = static_cast<TermNode*>(platform_->Alloc(sizeof(TermNode)));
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
        platform_->Free(node);
    }
}

}  // namespace corvane

using corvane::Module;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) corvane::g_module.Attach(instance, corvane::ServerObjectMap());
    if (reason == DLL_PROCESS_DETACH) corvane::g_module.Detach();
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    Module* m = corvane::CurrentModule();
    return m && m->lockCount() == 0 ? S_OK : S_FALSE;
}
