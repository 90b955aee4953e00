// Centring and the scale windows are drawn at, for the dialogs and the meter.
// It never uses the front end's record: the meter probe links it on its own.
#include "ui/window_position.h"

void centreOnScreen(HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    int x = (GetSystemMetrics(SM_CXSCREEN) - (frame.right - frame.left)) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - (frame.bottom - frame.top)) / 2;
    SetWindowPos(window, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

// GetDpiForWindow came with Windows 10 version 1607; before it, every window
// of a process is drawn at the display's scale.
typedef UINT(WINAPI *GetDpiForWindowCall)(HWND);

int windowDpi(HWND window) {
    GetDpiForWindowCall dpiForWindow =
        (GetDpiForWindowCall)(void *)GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow");
    int dpi = window && dpiForWindow ? (int)dpiForWindow(window) : 0;
    if (dpi <= 0) {
        HDC display = GetDC(0);
        dpi = display ? GetDeviceCaps(display, LOGPIXELSY) : 0;
        if (display) ReleaseDC(0, display);
    }
    return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}
