// The one way a text of ours reaches the screen. Texts are UTF-8 where the
// system shows any character through its wide calls (platformShowsUtf8), and
// in the ANSI code page elsewhere; either way they become UTF-16 here, for
// the wide calls. The 95 family implements the wide calls for boxes and
// drawn text for real; where its calls for a window's text fail, the ANSI
// call takes the text as it stands. It never changes what a text says, and
// never touches a path handed to a file call or the folder field.
#pragma once
#include <windows.h>

#include "engine/session.h"

// A line of the dialog as it is shown (its title, the prompt, the status
// line, the meter's text): a name of 260 characters of the ANSI code page, or
// a file name of 255 characters in UTF-8, and the words around it.
#define SHOWN_LINE_SIZE (SFX_SHOWN_ANSI_CAPACITY + 32)

// The text in UTF-16 in wide (capacity units, the terminator included): the
// units written without the terminator, or -1 for a text that does not fit,
// which is shown cut at the buffer's end. As many units as the text has bytes
// always hold it. A text cut inside a character by a buffer's limit still
// shows, with a replacement for what is missing.
int wideShown(const char *text, WCHAR *wide, int capacity);
// The text of the dialog's control id, or with id 0 the dialog's title.
// Text: at most SHOWN_LINE_SIZE bytes.
void showText(HWND dialog, int id, const char *text);
// The dialog made from a template in memory, as DialogBoxIndirectParam. Where
// texts are shown in UTF-8 the dialog is a wide window, so its controls keep
// every character of a translated template; an ANSI one would have them
// turned into the ANSI code page as they are made.
INT_PTR showDialog(HINSTANCE instance, const void *dialogTemplate, HWND owner, DLGPROC procedure);
