// Entry point of kiv_signal.dll. It runs no code at load; on a process
// detach caused by process exit (reserved is then non-null) it records that
// the system has already ended the library's threads, before the C runtime
// runs the library's exit handlers.
#include <windows.h>

#include "platform/process_exit_win.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) kiv::platform::markProcessExit();
    return TRUE;
}
