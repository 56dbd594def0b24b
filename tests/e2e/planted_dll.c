/* A stand-in for a library that a program or Corvane.dll loads by name, planted beside it the
 * way an attacker who can write to that folder would. When the loader takes it, its DllMain
 * records so in a file beside it ("<its path>.ran") and ends the process with exit code 86.
 * planted_dll_test.sh builds one for each library name, with the functions the program imports
 * from it exported as planted_stub. */
#include <windows.h>

int planted_stub(void) { return 0; }

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[MAX_PATH + 8];
    const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        lstrcpyW(path + n, L".ran");
        HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    }
    TerminateProcess(GetCurrentProcess(), 86);
    return FALSE;
}
