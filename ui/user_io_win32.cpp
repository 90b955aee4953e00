// The engine's calls to the user, on Win32: boxes owned by the main dialog
// once it exists, and the meter control inside it.
#include <windows.h>

#include "engine/session.h"
#include "engine/user_io.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "ui/ui_state.h"

int userMessageBox(const char *text, const char *caption, unsigned style) {
    return MessageBoxA((HWND)session.mainWindow, text, caption, style);
}

void meterSetPosition(uint32_t position) {
    if (!session.mainWindow) return;
    SendDlgItemMessageA((HWND)session.mainWindow, IDC_METER, MTR_SETPOS, position, 0);
}

// The pump, or the box about to be shown, paints the meter with whatever else
// of the dialog waits.
void meterRefresh() {
    HWND dialog = (HWND)session.mainWindow;
    if (!dialog) return;
    HWND meter = GetDlgItem(dialog, IDC_METER);
    if (meter) meterRepaintSoon(meter);
}

void userShowBusy(bool busy) {
    SetCursor((HCURSOR)(busy ? ui.waitCursor : ui.arrowCursor));
}
