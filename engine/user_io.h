// How the engine talks to the user. ui/ implements these on Win32; natively a
// scripted double answers them and records what was asked.
#pragma once
#include <stdint.h>

// Message box styles and answers: the Win32 values, so ui/ passes them through.
#define SFX_MB_OK 0x0u
#define SFX_MB_OKCANCEL 0x1u
#define SFX_MB_ABORTRETRYIGNORE 0x2u
#define SFX_MB_YESNOCANCEL 0x3u
#define SFX_MB_YESNO 0x4u
#define SFX_MB_RETRYCANCEL 0x5u
#define SFX_MB_ICONERROR 0x10u
#define SFX_MB_ICONQUESTION 0x20u
#define SFX_MB_TASKMODAL 0x2000u

#define SFX_IDOK 1
#define SFX_IDCANCEL 2
#define SFX_IDABORT 3
#define SFX_IDRETRY 4
#define SFX_IDIGNORE 5
#define SFX_IDYES 6
#define SFX_IDNO 7

#define SFX_CAPTION "Palvix Self-Extractor"

// A message box owned by session.mainWindow (none before the dialog exists
// and after it has gone).
int userMessageBox(const char *text, const char *caption, unsigned style);

// The wait cursor while a run is on (true), the arrow again after it (false).
void userShowBusy(bool busy);

// Processes pending window messages; true when the user confirmed the abort question.
bool pumpMessages();
// Status line: message 34 with the file name part of session.entryLabel (meter hidden).
void showUnzipping();
// The progress meter: MTR_SETPOS, and invalidate the meter and update the main window.
void meterSetPosition(uint32_t position);
void meterRefresh();
