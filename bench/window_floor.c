/* The floor under any Windows program with a window: registers a class, opens
 * one window, shows and paints it, and closes it through the message loop, as
 * the stub's dialog does at its shortest. Timed under the same Wine as the
 * stub on a tiny archive, it says how much of the stub's start is Wine's.
 * With "stay" on its command line the window stays open until the program is
 * ended (the bench's Wine session ends it): the desktop every Windows session
 * has, which Wine otherwise starts for each program's first window and ends
 * after its last. */
#include <string.h>
#include <windows.h>

static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    WNDCLASSA windowClass = {0};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = "floor";
    if (!RegisterClassA(&windowClass)) return 1;
    HWND window = CreateWindowA("floor", "floor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320, 200,
                                NULL, NULL, instance, NULL);
    if (!window) return 1;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    if (!strstr(commandLine, "stay")) PostMessageA(window, WM_CLOSE, 0, 0);
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
