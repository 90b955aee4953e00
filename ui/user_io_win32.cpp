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

// The bar moves at most a hundred times in a run, and each move is painted at
// once; between moves only the file named in it changes, which meterRefresh
// leaves to the next look at the queue.
void meterSetPosition(uint32_t position) {
    if (!session.mainWindow) return;
    HWND dialog = (HWND)session.mainWindow;
    if ((uint32_t)SendDlgItemMessageA(dialog, IDC_METER, MTR_GETPOS, 0, 0) == (uint16_t)position) return;
    SendDlgItemMessageA(dialog, IDC_METER, MTR_SETPOS, position, 0);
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
