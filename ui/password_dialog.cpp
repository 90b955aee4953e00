// The password dialog, run from a template inflated afresh for each showing.
// The password is only taken here, never checked: the decryption checks it
// entry by entry. The typed text is never left behind on the stack.
#include "ui/password_dialog.h"

#include "engine/decrypt.h"
#include "engine/session.h"
#include "engine/text.h"
#include "image/resource_unpack.h"
#include "image/resources.h"
#include "platform/platform.h"
#include "ui/dialog_font.h"
#include "ui/display_text.h"
#include "ui/ui_state.h"
#include "ui/window_position.h"

#define PASSWORD_TEMPLATE_SIZE 600
#define PASSWORD_FIELD_SIZE 255   // at most 254 characters are taken

static INT_PTR onInitDialog(HWND dialog) {
    if (useDialogFont()) SendMessageA(dialog, WM_SETFONT, (WPARAM)ui.dialogFont, TRUE);
    centreOnScreen(dialog);
    return TRUE;
}

// The prompt keeps the template's font; only the field takes the far-eastern one.
static INT_PTR onSetFont(HWND dialog) {
    HWND field = GetDlgItem(dialog, IDC_PASSWORD);
    if (useDialogFont() && field) SendMessageA(field, WM_SETFONT, (WPARAM)ui.dialogFont, TRUE);
    return FALSE;
}

// The typed text is wiped from the stack before the frame goes, so no later
// call finds it there.
static INT_PTR onOk(HWND dialog) {
    char typed[PASSWORD_FIELD_SIZE];
    __builtin_memset(typed, 0, sizeof typed);
    int length = (int)GetDlgItemTextA(dialog, IDC_PASSWORD, typed, PASSWORD_FIELD_SIZE);
    bool taken = length > 0 && typed[0] && setPassword(typed, (uint32_t)length);
    wipeBytes(typed, sizeof typed);
    if (taken) EndDialog(dialog, 1);
    return FALSE;
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: return onInitDialog(dialog);
    case WM_SETFONT: return onSetFont(dialog);
    case WM_COMMAND:
        if (wParam == IDOK) return onOk(dialog);
        if (wParam == IDCANCEL) EndDialog(dialog, 0);
        return FALSE;
    default: return FALSE;
    }
}

bool askPassword(HWND owner) {
    if (!session.passwordRequired) return true;
    // A translation keeps its template decoded; the English one is inflated
    // for each showing.
    uint32_t length = PASSWORD_TEMPLATE_SIZE;
    const uint8_t *translated = translatedPasswordTemplate(&length);
    uint8_t *buffer = translated ? 0 : inflatePasswordTemplate();
    INT_PTR result = 0;
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, PASSWORD_TEMPLATE_SIZE);
    if (handle) {
        void *block = GlobalLock(handle);
        if (block) {
            __builtin_memcpy(block, translated ? translated : buffer, length);
            result = showDialog((HINSTANCE)ui.instance, block, owner, PasswordDialogProc);
            GlobalUnlock(handle);
        }
        GlobalFree(handle);
    }
    session.outputPos = 0;
    platformFree(buffer);
    // The dialog call answers -1 when the dialog could not be made:
    // that is no OK either.
    return result > 0;
}
