/* text_hook.dll: loaded into the stub by text_watch.exe's message hook. Every
 * WM_SETTEXT the stub's dialog thread handles is appended to the file named by
 * the stub's environment variable SFX_TEXT_LOG, one line each: the control id,
 * a tab, the text. A window's last texts (the status line just before the
 * dialog ends) are then on record even when the window is gone a moment later. */
#include <windows.h>

__declspec(dllexport) LRESULT CALLBACK textHook(int code, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT *message = (const CWPSTRUCT *)lParam;
    char path[MAX_PATH];
    if (code == HC_ACTION && message->message == WM_SETTEXT && message->lParam &&
        GetEnvironmentVariableA("SFX_TEXT_LOG", path, sizeof path) - 1 < sizeof path - 1) {
        HANDLE log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (log != INVALID_HANDLE_VALUE) {
            char line[1024];
            int length = wsprintfA(line, "%d\t", GetDlgCtrlID(message->hwnd));
            const char *text = (const char *)message->lParam;
            while (*text && length < (int)sizeof line - 2) {
                /* One line per text: line breaks are written as \n. */
                if (*text == '\n') line[length++] = '\\', line[length++] = 'n';
                else if (*text != '\r') line[length++] = *text;
                text++;
            }
            line[length++] = '\n';
            DWORD written;
            WriteFile(log, line, (DWORD)length, &written, NULL);
            CloseHandle(log);
        }
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) { return TRUE; }
