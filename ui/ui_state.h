// UiState: the front end's process-wide record. Plain data with opaque
// handles, never anything that needs constructing. The texts from the payload
// live in the image's PayloadText; installer mode's state in installer.cpp.
#pragma once
#include <stdint.h>

#include "engine/session.h"

struct UiState {
    void *instance;         // module handle; WinMain; process
    void *waitCursor;       // IDC_WAIT; WinMain
    void *arrowCursor;      // IDC_ARROW; WinMain
    int32_t cjkFont;        // ANSI code page 874/932/936/949/950; WinMain
    void *dialogFont;       // "Helv" for those code pages, or 0; WinMain..shutdown
    int32_t newShell;       // Windows major version 4 or later; WinMain
    void *shell32;          // Shell32.dll loaded at run time, or 0
    void *browseForFolder;  // SHBrowseForFolder, or 0
    void *getMalloc;        // SHGetMalloc, or 0
    void *pathFromIdList;   // SHGetPathFromIDList, or 0
    uintptr_t meterTimer;   // running meter timer id or 0; main dialog
    int32_t exitCode;       // SFX_EXIT_*: outcome of the last Unzip press; done when the dialog
                            // came up without --auto or /auto, failed until a run ends when it
                            // came up unattended or never came up; main dialog; what the
                            // process ends with after the dialog
};

extern UiState ui;
