// The message pump the output stage runs after every output write. It keeps
// the dialog painted and its timer ticking, and turns any click or key press
// aimed at the dialog into the abort question, so no command of the dialog
// can start while a run is in progress. It never waits.
//
// Asking the queue is not free (under Wine each PeekMessage is a round trip to
// the server), and a run of small files writes far more often than a person
// can notice. So the queue is looked at only when PUMP_INTERVAL_MS have passed
// since the last look: input still reaches the abort question within that
// interval plus one write's worth of decoding.
#include <windows.h>

#include "engine/session.h"
#include "engine/user_io.h"
#include "image/messages.h"
#include "image/resources.h"
#include "ui/ui_state.h"

#define ABORT_QUESTION_STYLE (MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
#define PUMP_INTERVAL_MS 20

static DWORD lastPump;   // GetTickCount at the last look at the queue; wraps harmlessly

static bool isForDialog(HWND window) {
    HWND dialog = (HWND)session.mainWindow;
    return dialog && (window == dialog || GetParent(window) == dialog);
}

static bool isUserAction(const MSG &message) {
    switch (message.message) {
    case WM_VKEYTOITEM:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return true;
    case WM_CHAR:
        return (message.lParam & 0x80000000) != 0;
    default:
        return false;
    }
}

static bool isMouseMovement(UINT message) {
    return message == WM_SETCURSOR || message == WM_NCMOUSEMOVE || message == WM_MOUSEMOVE;
}

bool pumpMessages() {
    DWORD now = GetTickCount();
    if (now - lastPump < PUMP_INTERVAL_MS) return false;
    lastPump = now;
    MSG message;
    while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE)) {
        if (isMouseMovement(message.message)) {
            SetCursor((HCURSOR)ui.waitCursor);
        } else if (isUserAction(message)) {
            if (isForDialog(message.hwnd))
                return userMessageBox(messageText(MSG_ABORT_QUESTION), SFX_CAPTION,
                                      ABORT_QUESTION_STYLE) == IDYES;
        } else if (message.message != WM_CHAR) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return false;
}
