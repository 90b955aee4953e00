// The main dialog: its controls, its procedure and its meter timer. Start-up
// runs it; nothing it calls may call back into it.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "image/dialog_ids.h"

#define METER_TIMER_ID 69
#define METER_TIMER_PERIOD 500
// Archives whose end record lies below this offset are small enough that the
// meter waits for the first timer tick before it appears.
#define SMALL_ARCHIVE_LIMIT 0x80000

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
