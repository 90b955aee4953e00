// Where the stub's dialogs appear: both the main dialog and the password
// dialog open in the middle of the screen, whatever their templates say.
// Nothing here ever changes a window's size.
#pragma once
#include <windows.h>

void centreOnScreen(HWND window);
// The scale a window is drawn at, in dots per inch (96 at 100 per cent): the
// window's own monitor's where Windows says so, else the display's; the
// display's for no window.
int windowDpi(HWND window);
