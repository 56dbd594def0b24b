// The module object: the process-wide state of the server between attach and detach. It holds
// the instance handle, the object map, the lock count and the live objects that decide when the
// DLL may unload, the object-map lock, the type-information lock and the termination list.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>

#include "automation/type_info_host.h"
#include "common/environment_seam.h"
#include "common/handles.h"
#include "common/memory_seam.h"
#include "common/message_box_seam.h"
#include "common/module_seam.h"
#include "common/registry_seam.h"
#include "common/type_library_seam.h"

namespace corvane {

// One class of the object map. The map ends with an entry whose class id is null. The callbacks
// take no module: they reach it through CurrentModule(). The fields this one-class server gives
// nothing to do stay in the table: the cookie (never read), and the description, the category
// map and the class hook, which are called and answer nothing.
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
    // Built once by DllGetClassObject and read without a lock (see class_object.cpp).
    std::atomic<IUnknown*> cachedClassObject;
    DWORD registrationCookie;
    DescriptionFn description;
    CategoryMapFn categoryMap;
    ClassHookFn classHook;
};

// What the server calls Windows through. The module object is built with them and hands them on
// to what the server builds: the key objects, the type information, the script registrar, the
// type library's registration. `memory` is where the server allocates its objects, strings and
// list nodes. Each one is named where the module is built; none defaults to Windows.
struct PlatformSeams {
    RegistrySeam& registry;
    MemorySeam& memory;
    EnvironmentSeam& environment;
    MessageBoxSeam& messageBox;
    ModuleSeam& module;
    TypeLibrarySeam& typeLibraries;
};

class Module final : public TypeInfoHost {
public:
    explicit Module(const PlatformSeams& seams) noexcept : seams_(seams) {}
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // DLL_PROCESS_ATTACH and DLL_PROCESS_DETACH, in the order the server relies on. Attach makes
    // this the current module first; detach, last, leaves no current module.
    void Attach(HINSTANCE instance, ObjectMapEntry* map) noexcept;
    void Detach() noexcept;

    HINSTANCE instance() const noexcept { return instance_; }
    ObjectMapEntry* objectMap() const noexcept { return map_; }

    LONG Lock() noexcept { return ::InterlockedIncrement(&lockCount_); }
    LONG Unlock() noexcept { return ::InterlockedDecrement(&lockCount_); }
    LONG lockCount() const noexcept { return lockCount_; }

    // An instance, or the class object while it is referenced from outside the module: one unit
    // of the lock count and one live object. The live objects are counted apart as well, so that
    // a caller's surplus LockServer(FALSE) cannot bring the DLL to unload under code in use.
    void ObjectAlive() noexcept {
        ::InterlockedIncrement(&liveObjects_);
        Lock();
    }
    void ObjectGone() noexcept {
        Unlock();
        ::InterlockedDecrement(&liveObjects_);
    }
    LONG liveObjects() const noexcept { return liveObjects_; }
    // DllCanUnloadNow's answer: true only at a lock count of exactly 0 with no object alive.
    bool CanUnloadNow() const noexcept;

    CriticalSection& objectMapLock() noexcept { return objectMapLock_; }
    CriticalSection& typeInfoLock() noexcept override { return typeInfoLock_; }
    HRESULT AddTermCallback(TermCallback callback, DWORD_PTR value) noexcept override;
    MemorySeam& memory() const noexcept override { return seams_.memory; }
    TypeLibrarySeam& typeLibraries() const noexcept override { return seams_.typeLibraries; }
    const PlatformSeams& seams() const noexcept { return seams_; }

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
    volatile LONG liveObjects_ = 0;
    CriticalSection objectMapLock_;
    CriticalSection typeInfoLock_;
    TermNode* termList_ = nullptr;
    PlatformSeams seams_;
};

// The process-wide module object, set at attach before anything else and cleared at detach;
// null outside. The one way to the module for what COM or the object map calls without one.
Module* CurrentModule() noexcept;
// The same module as the host of the type-information holders; null outside attach.
TypeInfoHost* CurrentTypeInfoHost() noexcept;
// The module object of the DLL itself, the one DllMain attaches.
Module& DllModule() noexcept;

// The object map of this server: one entry, for Stavrel, then the terminating entry.
ObjectMapEntry* ServerObjectMap() noexcept;

}  // namespace corvane
