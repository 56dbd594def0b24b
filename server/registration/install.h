// DllInstall: registration for the current user only, for those who cannot write the machine
// part of the registry, besides the machine-wide registration of DllRegisterServer.
#pragma once

#include <windows.h>

namespace corvane {

class Module;

// The registration and unregistration walks with HKEY_CLASSES_ROOT mapped onto
// HKEY_CURRENT_USER\Software\Classes, so that the script's entries and the type library's land
// there instead of machine-wide. The mapping is undone before they return, and the machine's keys
// of the type library are put back as the walk found them, whatever the system's type-library
// functions wrote or deleted there.
// Unregistration answers S_OK unless the mapping cannot be made or those keys cannot be saved, in
// which case nothing is removed, or a key of them cannot be put back.
HRESULT RegisterServerForUser(Module& module) noexcept;
HRESULT UnregisterServerForUser(Module& module) noexcept;

// What DllInstall does. The command text: none or empty is the machine-wide registration,
// "user" (in any letter case) the current user's; any other text gives E_INVALIDARG, and
// nothing is written.
HRESULT InstallServer(Module& module, BOOL install, const wchar_t* command) noexcept;

}  // namespace corvane
