// The DLL's entry points: each is a line over the module object of the DLL. Outside attach there
// is none, and each export answers so without doing anything.
#include "server/exports.h"

#include "common/hresult.h"
#include "server/class_object.h"
#include "server/module.h"
#include "server/registration/install.h"
#include "server/registration/registration.h"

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
    CORVANE_RETURN_HR_IF_NULL(E_POINTER, ppv);
    *ppv = nullptr;
    Module* module = CurrentModule();
    return module ? GetClassObject(*module, rclsid, riid, ppv) : CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    Module* module = CurrentModule();
    return module ? RegisterServer(*module, TRUE) : E_UNEXPECTED;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    Module* module = CurrentModule();
    return module ? UnregisterServer(*module, TRUE) : E_UNEXPECTED;
}

extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR command) {
    Module* module = CurrentModule();
    return module ? InstallServer(*module, install, command) : E_UNEXPECTED;
}
