// The DLL's entry points: each is a line over the module object of the DLL.
#include "server/exports.h"

#include "server/class_object.h"
#include "server/install.h"
#include "server/module.h"
#include "server/registration.h"

using namespace corvane;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) DllModule().Attach(instance, ServerObjectMap());
    if (reason == DLL_PROCESS_DETACH) DllModule().Detach();
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    Module* module = CurrentModule();
    return module && module->CanUnloadNow() ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    // Attach sets the module before anything can call in.
    return GetClassObject(*CurrentModule(), rclsid, riid, ppv);
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    Module* module = CurrentModule();
    return module ? RegisterServer(*module, TRUE) : E_UNEXPECTED;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    if (Module* module = CurrentModule()) UnregisterServer(*module, TRUE);
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR command) {
    Module* module = CurrentModule();
    return module ? InstallServer(*module, install, command) : E_UNEXPECTED;
}
