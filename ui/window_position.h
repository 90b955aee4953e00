// Where the stub's dialogs appear: both the main dialog and the password
// dialog open in the middle of the screen, whatever their templates say.
#pragma once
#include <windows.h>

void centreOnScreen(HWND window);
