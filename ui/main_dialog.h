// The main dialog: its controls, its procedure and the default folder.
#pragma once
#include <windows.h>
#include <stdint.h>

// Control ids of the main dialog template.
#define IDC_PROMPT 101
#define IDC_OVERWRITE 102
#define IDC_UNUSED_STATIC 103
#define IDC_HELP_BUTTON 104
#define IDC_FOLDER_LABEL 105
#define IDC_FOLDER 106
#define IDC_STATUS 109
#define IDC_UNUSED_CHECK 111
#define IDC_ABOUT 112
#define IDC_RUN_ARCHIVER 113
#define IDC_BROWSE 115
#define IDC_METER 201

#define METER_TIMER_ID 69
#define METER_TIMER_PERIOD 500
// Archives whose end record lies below this offset are small enough that the
// meter waits for the first timer tick before it appears.
#define SMALL_ARCHIVE_LIMIT 0x80000

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Work buffers of the default-folder search hold this much.
#define UI_FOLDER_WORK_SIZE 264

bool defaultTargetFolder(char *folder);
bool hasUnsupportedChars(const char *path);
void trimTrailingSeparator(char *path);
bool ensureTempFolder(char *path);   // path: UI_FOLDER_WORK_SIZE bytes
void centreOnScreen(HWND window);
