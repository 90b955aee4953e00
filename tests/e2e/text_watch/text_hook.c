/* text_hook.dll: loaded into the stub by text_watch.exe's message hook. It
 * appends what the stub shows to the file named by the stub's environment
 * variable SFX_TEXT_LOG, one line each, fields separated by tabs, line
 * breaks written as \n:
 *
 *   ID TEXT                       a WM_SETTEXT to the control (or window) ID
 *   box STYLE CAPTION TEXT        a message box, with its MB_* style in hex
 *   font ID FACE HEIGHT CHARSET   a WM_SETFONT to the control (or window) ID
 *   paint HEIGHT TEXT             text the stub draws itself (ExtTextOutA),
 *                                 with the height of the font it draws with
 *
 * A window's last texts (the status line just before the dialog ends) are
 * then on record even when the window is gone a moment later.
 *
 * A message box's style is not in any window it creates; the box's dialog
 * gets its MSGBOXPARAMSW as the WM_INITDIALOG parameter (Wine, and Windows
 * too, pass it there), which is where it is read. The meter draws its text
 * with ExtTextOutA on a font of its own: the stub's import of that function
 * is pointed at a logging wrapper when the hook first runs in the stub. */
#include <windows.h>

static char logPath[MAX_PATH];
static int logChecked;

static int logWanted(void) {
    if (!logChecked) {
        DWORD length = GetEnvironmentVariableA("SFX_TEXT_LOG", logPath, sizeof logPath);
        if (length == 0 || length >= sizeof logPath) logPath[0] = 0;
        logChecked = 1;
    }
    return logPath[0] != 0;
}

static void appendText(char *line, int *length, int capacity, const char *text, int count) {
    for (int i = 0; (count < 0 ? text[i] != 0 : i < count) && *length < capacity - 3; ++i) {
        if (text[i] == '\n') line[(*length)++] = '\\', line[(*length)++] = 'n';
        else if (text[i] == '\t') line[(*length)++] = '\\', line[(*length)++] = 't';
        else if (text[i] != '\r') line[(*length)++] = text[i];
    }
}

static void writeLine(char *line, int length) {
    line[length++] = '\n';
    HANDLE log = CreateFileA(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (log == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(log, line, (DWORD)length, &written, NULL);
    CloseHandle(log);
}

static void wideToAnsi(LPCWSTR wide, char *ansi, int capacity) {
    ansi[0] = 0;
    if (wide && !IS_INTRESOURCE(wide)) WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, capacity, NULL, NULL);
    ansi[capacity - 1] = 0;
}

static void logMessageBox(const MSGBOXPARAMSW *params) {
    static char line[4096], caption[256], text[2048];
    wideToAnsi(params->lpszCaption, caption, sizeof caption);
    wideToAnsi(params->lpszText, text, sizeof text);
    int length = wsprintfA(line, "box\t0x%08lX\t", (unsigned long)params->dwStyle);
    appendText(line, &length, sizeof line, caption, -1);
    line[length++] = '\t';
    appendText(line, &length, sizeof line, text, -1);
    writeLine(line, length);
}

static void logFont(HWND window, HFONT font) {
    LOGFONTA described;
    char line[256];
    if (!font || GetObjectA(font, sizeof described, &described) == 0) return;
    described.lfFaceName[LF_FACESIZE - 1] = 0;
    int length = wsprintfA(line, "font\t%d\t%s\t%ld\t%d", GetDlgCtrlID(window), described.lfFaceName,
                           (long)described.lfHeight, (int)described.lfCharSet);
    writeLine(line, length);
}

typedef BOOL(WINAPI *ExtTextOutFunction)(HDC, int, int, UINT, const RECT *, LPCSTR, UINT, const INT *);
static ExtTextOutFunction realExtTextOut;

static BOOL WINAPI loggedExtTextOut(HDC dc, int x, int y, UINT options, const RECT *rect, LPCSTR text,
                                    UINT count, const INT *dx) {
    static char line[1024];
    LOGFONTA described;
    HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT);
    long height = font && GetObjectA(font, sizeof described, &described) ? (long)described.lfHeight : 0;
    int length = wsprintfA(line, "paint\t%ld\t", height);
    if (text) appendText(line, &length, sizeof line, text, (int)count);
    writeLine(line, length);
    return realExtTextOut(dc, x, y, options, rect, text, count, dx);
}

/* Points the main module's import of ExtTextOutA at the wrapper. */
static void wrapExtTextOut(void) {
    BYTE *base = (BYTE *)GetModuleHandleA(NULL);
    HMODULE gdi = GetModuleHandleA("gdi32.dll");
    FARPROC target = gdi ? GetProcAddress(gdi, "ExtTextOutA") : NULL;
    if (!base || !target) return;
    IMAGE_NT_HEADERS *headers = (IMAGE_NT_HEADERS *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY *directory = &headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!directory->VirtualAddress) return;
    for (IMAGE_IMPORT_DESCRIPTOR *module = (IMAGE_IMPORT_DESCRIPTOR *)(base + directory->VirtualAddress);
         module->Name; ++module) {
        for (IMAGE_THUNK_DATA *thunk = (IMAGE_THUNK_DATA *)(base + module->FirstThunk); thunk->u1.Function;
             ++thunk) {
            if ((FARPROC)thunk->u1.Function != target) continue;
            DWORD old;
            if (!VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE, &old)) return;
            realExtTextOut = (ExtTextOutFunction)target;
            thunk->u1.Function = (ULONG_PTR)loggedExtTextOut;
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, old, &old);
            return;
        }
    }
}

__declspec(dllexport) LRESULT CALLBACK textHook(int code, WPARAM wParam, LPARAM lParam) {
    static int wrapped;
    const CWPSTRUCT *message = (const CWPSTRUCT *)lParam;
    if (code == HC_ACTION && logWanted()) {
        if (!wrapped) {
            wrapped = 1;
            wrapExtTextOut();
        }
        if (message->message == WM_SETTEXT && message->lParam) {
            char line[1024];
            int length = wsprintfA(line, "%d\t", GetDlgCtrlID(message->hwnd));
            appendText(line, &length, sizeof line, (const char *)message->lParam, -1);
            writeLine(line, length);
        } else if (message->message == WM_INITDIALOG && message->lParam) {
            const MSGBOXPARAMSW *params = (const MSGBOXPARAMSW *)message->lParam;
            if (!IsBadReadPtr(params, sizeof *params) && params->cbSize == sizeof(MSGBOXPARAMSW))
                logMessageBox(params);
        } else if (message->message == WM_SETFONT) {
            logFont(message->hwnd, (HFONT)message->wParam);
        }
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) { return TRUE; }
