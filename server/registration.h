// Self-registration: the update-registry function of the Stavrel entry of the object map and
// the registration and unregistration walks behind DllRegisterServer and DllUnregisterServer.
#pragma once

#include <windows.h>

namespace corvane {

// Applies the module's registration script (REGISTRY 101) with %MODULE% defined.
HRESULT UpdateStavrelRegistry(BOOL reg) noexcept;

}  // namespace corvane
