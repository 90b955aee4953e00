// The "Meter" control: a bar filled from the left with the status text
// centred across it, inverted where the bar has reached it. It draws only
// itself and never changes the dialog around it.
#pragma once
#include <windows.h>

#define MTR_SETRANGE (WM_USER + 0)   // wParam: range (low 16 bits kept)
#define MTR_GETRANGE (WM_USER + 1)   // result: range
#define MTR_SETPOS (WM_USER + 2)     // wParam: position (low 16 bits kept)
#define MTR_GETPOS (WM_USER + 3)     // result: position

#define METER_CLASS_NAME "Meter"

void registerMeterClass(void *instance);
void meterRepaintSoon(HWND dialog);   // the dialog's meter, painted at the next look at the queue
void meterMoveSoon(HWND dialog, WORD position);   // MTR_SETPOS, painted as meterRepaintSoon paints
WORD meterShownPosition();            // what MTR_GETPOS answers, without the message
