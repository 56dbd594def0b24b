// The other registry view of 64-bit Windows: the 32-bit view seen from the x64 server, the
// 64-bit view seen from the x86 server under WOW64 (32-bit Windows has none). While the other
// bitness's server of a class stays registered there, unregistering this one removes only this
// view's own entries, and the keys both views share stay for the other one.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "common/module_seam.h"
#include "common/registry_seam.h"

namespace corvane {

// The access flag that opens the other view; 0 when there is none. The x86 server asks the
// module seam whether the process runs under WOW64.
REGSAM OtherRegistryView(ModuleSeam& modules) noexcept;

// Whether `clsid` has an InprocServer32 key below `classes` in the other view that names another
// module than `modulePath`. Where both views share the key (Wine's HKCU\Software\Classes), the
// other view shows this module's own entry, which is no other registration.
bool RegisteredInOtherView(RegistrySeam& registry, ModuleSeam& modules, HKEY classes, REFCLSID clsid,
                           const wchar_t* modulePath) noexcept;

// Deletes this view's HKEY_CLASSES_ROOT\CLSID\{clsid} with its whole tree.
void RemoveOwnClassKey(RegistrySeam& registry, REFCLSID clsid) noexcept;

// Deletes the library's key for this platform, TypeLib\{libid}\<major>.<minor>\<lcid>\win32 or
// win64, and the <lcid> key when that leaves it empty; the version key stays.
void RemoveOwnTypeLibPlatform(RegistrySeam& registry, const TLIBATTR& attr) noexcept;

}  // namespace corvane
