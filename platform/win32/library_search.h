// Where the stub lets Windows look for DLLs. A self-extractor usually runs
// from a downloads folder, where anyone who could drop a file next to it
// could otherwise have a DLL of theirs loaded with the user's rights.
#pragma once
#include <windows.h>

// Takes the program's own folder and the current folder out of every later
// DLL search, including the searches system DLLs make for their own
// dependencies. Call it before anything can load a DLL.
void restrictLibrarySearch();

// Loads a system DLL by its full path in the system folder; 0 when it
// cannot be had.
HMODULE loadSystemLibrary(const char *name);
