// Start-up's first act on Win32: DLLs are looked up in the system folder only.
// Must run before anything loads a library by name.
#include "platform/win32/library_search.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

typedef BOOL(WINAPI *SetDefaultDllDirectoriesCall)(DWORD);
typedef BOOL(WINAPI *SetDllDirectoryCall)(LPCSTR);

// Both calls are looked up rather than imported: the 95/98/NT loaders would
// refuse to start a program that imports what their kernel32 lacks.
void restrictLibrarySearch() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (!kernel) return;
    // Newer Windows: the system folder only, for us and for every DLL that
    // loads another by name on our behalf.
    SetDefaultDllDirectoriesCall setDefault =
        (SetDefaultDllDirectoriesCall)(void *)GetProcAddress(kernel, "SetDefaultDllDirectories");
    if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Older ones that have at least this: the current folder leaves the
    // search. The program's folder stays there, which is why our own loads
    // name the full path as well.
    SetDllDirectoryCall setDirectory =
        (SetDllDirectoryCall)(void *)GetProcAddress(kernel, "SetDllDirectoryA");
    if (setDirectory) setDirectory("");
}

HMODULE loadSystemLibrary(const char *name) {
    char path[MAX_PATH + 16];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;
    if (path[length - 1] != '\\') path[length++] = '\\';
    lstrcpynA(path + length, name, (int)sizeof path - (int)length);
    return LoadLibraryA(path);
}
