// The DLL's exported entry points, also callable from tests that link the server directly.
#pragma once

#include <windows.h>
#include <unknwn.h>

extern "C" {
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved);
HRESULT STDAPICALLTYPE DllCanUnloadNow();
HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT STDAPICALLTYPE DllRegisterServer();
HRESULT STDAPICALLTYPE DllUnregisterServer();
// regsvr32 /n /i:user calls DllInstall(TRUE, L"user"); with /u, DllInstall(FALSE, L"user").
HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR command);
}
