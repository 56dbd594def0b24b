// Placeholder until self-registration lands.
#include "server/registration.h"

#include "server/module.h"

namespace corvane {
HRESULT UpdateStavrelRegistry(BOOL) noexcept { return E_NOTIMPL; }
}  // namespace corvane

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() { return E_NOTIMPL; }
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return S_OK; }
