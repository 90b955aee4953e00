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
#include "ui/display_text.h"

void formatUnzipping(char *buffer, uint32_t capacity) {
    // The file name part is cut from the UTF-8 name, where a separator byte is
    // always a separator, and converted alone.
    const char *name = fileNamePart(session.entryLabel);
    char shown[UI_STATUS_TEXT_SIZE];
    if (session.utf8From != SFX_ANSI_ONLY) {
        platformUtf8ToShown(fileNamePart(session.entryPath), shown, sizeof shown);
        name = shown;
    }
    platformFormat(buffer, capacity, messageText(MSG_UNZIPPING), name);
}

void showUnzipping() {
    char text[UI_STATUS_TEXT_SIZE];
    formatUnzipping(text, sizeof text);
    if (session.meterVisible) return;
    HWND dialog = (HWND)session.mainWindow;
    showText(dialog, IDC_STATUS, text);
    InvalidateRect(GetDlgItem(dialog, IDC_STATUS), 0, FALSE);
}
