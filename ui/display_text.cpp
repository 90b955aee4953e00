// Shown texts to the screen: to UTF-16 from UTF-8 where texts are UTF-8,
// from the ANSI code page elsewhere. It carries texts and never composes
// them: what a text says is decided where it is formatted.
#include "ui/display_text.h"

#include "platform/platform.h"

// The system's own conversion, not our strict reader: it shows a text that a
// buffer's limit cut inside a character, where ours would refuse all of it.
// A text longer than the buffer fails the call, which may leave the buffer
// filled to its end without a terminator: it is shown cut at the buffer's end.
int wideShown(const char *text, WCHAR *wide, int capacity) {
    wide[0] = 0;
    int units = MultiByteToWideChar(platformShowsUtf8() ? CP_UTF8 : CP_ACP, 0, text, -1, wide, capacity);
    if (units == 0) wide[capacity - 1] = 0;
    return units - 1;
}

// Where texts are shown in UTF-8 the dialogs are wide windows (showDialog),
// which keep a wide text as it is. On the 95 family the wide call is a stub
// that fails, and the text goes again, as it stands, to the ANSI call.
void showText(HWND dialog, int id, const char *text) {
    WCHAR wide[SHOWN_LINE_SIZE];
    wideShown(text, wide, SHOWN_LINE_SIZE);
    HWND window = id ? GetDlgItem(dialog, id) : dialog;
    if (!SetWindowTextW(window, wide)) SetWindowTextA(window, text);
}

INT_PTR showDialog(HINSTANCE instance, const void *dialogTemplate, HWND owner, DLGPROC procedure) {
    if (platformShowsUtf8())
        return DialogBoxIndirectParamW(instance, (LPCDLGTEMPLATEW)dialogTemplate, owner, procedure, 0);
    return DialogBoxIndirectParamA(instance, (LPCDLGTEMPLATEA)dialogTemplate, owner, procedure, 0);
}
