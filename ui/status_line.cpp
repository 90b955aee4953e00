// The status line under the dialog's controls: one line per entry while the
// meter is hidden. It never writes to the line while the meter stands there.
#include "ui/status_line.h"

#include <windows.h>

#include "engine/paths.h"
#include "engine/session.h"
#include "engine/user_io.h"
#include "image/dialog_ids.h"
#include "image/messages.h"
#include "image/resources.h"
#include "platform/platform.h"

void formatUnzipping(char *buffer, uint32_t capacity) {
    // The file name part is cut from the UTF-8 name, where a separator byte is
    // always a separator, and converted alone.
    const char *name = fileNamePart(session.entryLabel);
    char shown[SFX_PATH_CAPACITY];
    if (session.utf8From != SFX_ANSI_ONLY) {
        platformUtf8ToAnsi(fileNamePart(session.entryPath), shown, sizeof shown);
        name = shown;
    }
    platformFormat(buffer, capacity, messageText(MSG_UNZIPPING), name);
}

void showUnzipping() {
    char text[UI_STATUS_TEXT_SIZE];
    formatUnzipping(text, sizeof text);
    if (session.meterVisible) return;
    HWND status = GetDlgItem((HWND)session.mainWindow, IDC_STATUS);
    SetWindowTextA(status, text);
    InvalidateRect(status, 0, FALSE);
}
