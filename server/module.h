// The module object: the process-wide state of the server between attach and detach. It holds
// the instance handle, the object map, the lock count that decides when the DLL may unload, the
// object-map lock, the type-information lock and the termination list.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "common/handles.h"
#include "common/platform.h"

namespace corvane {

// A termination callback and its argument; the argument is pointer-sized so that it can carry
// an object's address on x64 as well.
using TermCallback = void (*)(DWORD_PTR value);

// One class of the object map. The map ends with an entry whose class id is null.
struct ObjectMapEntry {
    using UpdateRegistryFn = HRESULT (*)(BOOL reg);
    using InstanceCreatorFn = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
    using ClassObjectCreatorFn = HRESULT (*)(InstanceCreatorFn creator, REFIID riid, void** ppv);
    using DescriptionFn = const wchar_t* (*)();
    using CategoryMapFn = const void* (*)();
    using ClassHookFn = void (*)(BOOL starting);

    const CLSID* clsid;
    UpdateRegistryFn updateRegistry;
    ClassObjectCreatorFn classObjectCreator;
    InstanceCreatorFn instanceCreator;
    IUnknown* cachedClassObject;
    DWORD registrationCookie;
    DescriptionFn description;
    CategoryMapFn categoryMap;
    ClassHookFn classHook;
};

class Module {
public:
    // DLL_PROCESS_ATTACH and DLL_PROCESS_DETACH, in the order the server relies on.
    void Attach(HINSTANCE instance, ObjectMapEntry* map) noexcept;
    void Detach() noexcept;

    HINSTANCE instance() const noexcept { return instance_; }
    ObjectMapEntry* objectMap() const noexcept { return map_; }

    LONG Lock() noexcept { return ::InterlockedIncrement(&lockCount_); }
    LONG Unlock() noexcept { return ::InterlockedDecrement(&lockCount_); }
    LONG lockCount() const noexcept { return lockCount_; }

    CriticalSection& objectMapLock() noexcept { return objectMapLock_; }
    CriticalSection& typeInfoLock() noexcept { return typeInfoLock_; }

    // Links (callback, value) at the head of the termination list; E_OUTOFMEMORY when the node
    // cannot be allocated, and nothing is added.
    HRESULT AddTermCallback(TermCallback callback, DWORD_PTR value) noexcept;

    // Where the server allocates its objects and strings; tests replace it to make allocations fail.
    Platform& platform() const noexcept { return *platform_; }
    void SetPlatform(Platform& platform) noexcept { platform_ = &platform; }

private:
    struct TermNode {
        TermCallback callback;
        DWORD_PTR value;
        TermNode* next;
    };
    void RunTermList() noexcept;

    HINSTANCE instance_ = nullptr;
    ObjectMapEntry* map_ = nullptr;
    volatile LONG lockCount_ = 0;
    CriticalSection objectMapLock_;
    CriticalSection typeInfoLock_;
    TermNode* termList_ = nullptr;
    Platform* platform_ = &RealPlatform();
};

// The process-wide module object, set at attach before anything else.
Module* CurrentModule() noexcept;

// The object map of this server: one entry, for Stavrel, then the terminating entry.
ObjectMapEntry* ServerObjectMap() noexcept;

}  // namespace corvane

// The DLL entry points, also callable from tests that link the server directly.
extern "C" {
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved);
HRESULT STDAPICALLTYPE DllCanUnloadNow();
HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT STDAPICALLTYPE DllRegisterServer();
HRESULT STDAPICALLTYPE DllUnregisterServer();
}
