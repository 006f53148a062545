// Entry point the Windows loader calls in every plug-in library. Loading a library runs
// nothing of the plug-in's own; the one request made here spares the host's threads a
// call into the library each time one of them starts or ends.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "abi_layout.h"  // this file is built only for Windows: the layout is checked here

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
