// The engine's calls to the user, on Win32: boxes owned by the main dialog
// once it exists, and the meter control inside it. No box ever shows without
// words, and the meter is sent no message that would change nothing.
#include <windows.h>

#include "engine/session.h"
#include "engine/user_io.h"
#include "image/dialog_ids.h"
#include "image/messages.h"
#include "image/payload_text.h"
#include "image/resources.h"
#include "ui/display_text.h"
#include "ui/meter.h"
#include "ui/ui_state.h"

// Every box the stub shows comes through here, the front end's own too, and
// none shows without words: a text that came out empty (a row of the message
// table that is not there, a format that gave nothing, a text the file left
// empty) gives way to one that says what is missing. The box's icon and
// caption still tell an error from a question.
#define SFX_MISSING_TEXT "This message has lost its text."
// The longest text a box shows, the start-up message, and the longest caption.
#define BOX_TEXT_UNITS PAYLOAD_STARTUP_MESSAGE_SIZE
#define BOX_CAPTION_UNITS PAYLOAD_CAPTION_SIZE

int userMessageBox(const char *text, const char *caption, unsigned style) {
    if (!text || !*text) text = messageTextOr(MSG_MISSING_TEXT, SFX_MISSING_TEXT);
    WCHAR wideText[BOX_TEXT_UNITS], wideCaption[BOX_CAPTION_UNITS];
    wideShown(text, wideText, BOX_TEXT_UNITS);
    wideShown(caption, wideCaption, BOX_CAPTION_UNITS);
    return MessageBoxW((HWND)session.mainWindow, wideText, wideCaption, style);
}

// The bar moves at most a hundred times in a run, and the file named in it
// changes with each file; both are painted at the next look at the queue, a
// frame or more after the last paint (meterRepaintSoon). The position is
// asked every 64 KiB written, so nothing is done when it has not changed:
// under Wine each call to the window costs a round trip to its server.
void meterSetPosition(uint32_t position) {
    if (!session.mainWindow || meterShownPosition() == (uint16_t)position) return;
    meterMoveSoon((HWND)session.mainWindow, (WORD)position);
}

// The pump, or the box about to be shown, paints the meter with whatever else
// of the dialog waits.
void meterRefresh() {
    if (session.mainWindow) meterRepaintSoon((HWND)session.mainWindow);
}

void userShowBusy(bool busy) {
    SetCursor((HCURSOR)(busy ? ui.waitCursor : ui.arrowCursor));
}
