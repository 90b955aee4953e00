/* text_hook.dll: loaded into the stub by text_watch.exe's message hook. It
 * appends what the stub shows to the file named by the stub's environment
 * variable SFX_TEXT_LOG, one line each, fields separated by tabs, line
 * breaks written as \n, every text in UTF-8 as the user sees it:
 *
 *   ID TEXT                       a WM_SETTEXT to the control (or window) ID
 *   box STYLE CAPTION TEXT        a message box, with its MB_* style in hex
 *   font ID FACE HEIGHT CHARSET   a WM_SETFONT to the control (or window) ID
 *   paint HEIGHT TEXT             text the stub draws itself (ExtTextOutW or
 *                                 ExtTextOutA), with the height of the font
 *                                 it draws with
 *   fit ID NEED_W NEED_H HAVE_W HAVE_H
 *                                 a control of a dialog just set up: the room
 *                                 its text takes in the control's own font,
 *                                 measured as the control lays it out (a
 *                                 wrapping static in its own width), with a
 *                                 button's frame or check mark added, and the
 *                                 room its client area has
 *
 * A window's last texts (the status line just before the dialog ends) are
 * then on record even when the window is gone a moment later.
 *
 * The hook sees each message once its window has handled it (the stub sets
 * texts through the wide calls or the ANSI ones, and a hook is handed the
 * message as it was sent): a WM_SETTEXT's text is read back from the window,
 * wide, whichever way it came. A message box's style is not in any window it
 * creates; the box's dialog gets its MSGBOXPARAMSW as the WM_INITDIALOG
 * parameter (Wine, and Windows too, pass it there), which is where it is
 * read. The meter draws its text on a font of its own: the stub's imports of
 * the drawing calls are pointed at logging wrappers when the hook first runs
 * in the stub. */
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

static void wideToUtf8(LPCWSTR wide, int count, char *utf8, int capacity) {
    int length = 0;
    if (wide && !IS_INTRESOURCE(wide))
        length = WideCharToMultiByte(CP_UTF8, 0, wide, count, utf8, capacity - 1, NULL, NULL);
    utf8[length > 0 ? length : 0] = 0;
}

static void logMessageBox(const MSGBOXPARAMSW *params) {
    static char line[8192], caption[1024], text[6144];
    wideToUtf8(params->lpszCaption, -1, caption, sizeof caption);
    wideToUtf8(params->lpszText, -1, text, sizeof text);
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

static void logPaint(HDC dc, const char *text) {
    static char line[4096];
    LOGFONTA described;
    HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT);
    long height = font && GetObjectA(font, sizeof described, &described) ? (long)described.lfHeight : 0;
    int length = wsprintfA(line, "paint\t%ld\t", height);
    appendText(line, &length, sizeof line, text, -1);
    writeLine(line, length);
}

typedef BOOL(WINAPI *ExtTextOutAFunction)(HDC, int, int, UINT, const RECT *, LPCSTR, UINT, const INT *);
typedef BOOL(WINAPI *ExtTextOutWFunction)(HDC, int, int, UINT, const RECT *, LPCWSTR, UINT, const INT *);
static ExtTextOutAFunction realExtTextOutA;
static ExtTextOutWFunction realExtTextOutW;

static BOOL WINAPI loggedExtTextOutA(HDC dc, int x, int y, UINT options, const RECT *rect, LPCSTR text,
                                     UINT count, const INT *dx) {
    static WCHAR wide[1024];
    static char utf8[4096];
    int units = text ? MultiByteToWideChar(CP_ACP, 0, text, (int)count, wide, 1023) : 0;
    wideToUtf8(wide, units, utf8, sizeof utf8);
    logPaint(dc, utf8);
    return realExtTextOutA(dc, x, y, options, rect, text, count, dx);
}

static BOOL WINAPI loggedExtTextOutW(HDC dc, int x, int y, UINT options, const RECT *rect, LPCWSTR text,
                                     UINT count, const INT *dx) {
    static char utf8[4096];
    wideToUtf8(text, (int)count, utf8, sizeof utf8);
    logPaint(dc, utf8);
    return realExtTextOutW(dc, x, y, options, rect, text, count, dx);
}

/* Points the main module's import of the named function at the wrapper;
 * returns the real function, or 0 when the module does not import it. */
static FARPROC wrapImport(const char *name, FARPROC wrapper) {
    BYTE *base = (BYTE *)GetModuleHandleA(NULL);
    HMODULE gdi = GetModuleHandleA("gdi32.dll");
    FARPROC target = gdi ? GetProcAddress(gdi, name) : NULL;
    if (!base || !target) return NULL;
    IMAGE_NT_HEADERS *headers = (IMAGE_NT_HEADERS *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY *directory = &headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!directory->VirtualAddress) return NULL;
    for (IMAGE_IMPORT_DESCRIPTOR *module = (IMAGE_IMPORT_DESCRIPTOR *)(base + directory->VirtualAddress);
         module->Name; ++module) {
        for (IMAGE_THUNK_DATA *thunk = (IMAGE_THUNK_DATA *)(base + module->FirstThunk); thunk->u1.Function;
             ++thunk) {
            if ((FARPROC)thunk->u1.Function != target) continue;
            DWORD old;
            if (!VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE, &old)) return NULL;
            thunk->u1.Function = (ULONG_PTR)wrapper;
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, old, &old);
            return target;
        }
    }
    return NULL;
}

/* The text a window holds, read back wide after a WM_SETTEXT. */
static void logWindowText(HWND window) {
    static WCHAR wide[2048];
    static char text[6144], line[8192];
    wide[0] = 0;
    SendMessageW(window, WM_GETTEXT, 2048, (LPARAM)wide);
    wide[2047] = 0;
    wideToUtf8(wide, -1, text, sizeof text);
    int length = wsprintfA(line, "%d\t", GetDlgCtrlID(window));
    appendText(line, &length, sizeof line, text, -1);
    writeLine(line, length);
}

/* Room for each text-bearing control of a dialog whose WM_INITDIALOG has just
 * run (texts set, font chosen), measured here in the stub's process with the
 * font its control draws with; a message box (which sizes itself) is not
 * measured. */
static void logFits(HWND dialog) {
    static WCHAR text[2048];
    char className[64], line[128];
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        LONG style = GetWindowLongA(child, GWL_STYLE);
        UINT format = DT_CALCRECT | DT_SINGLELINE;
        int extra = 0;
        GetClassNameA(child, className, sizeof className);
        if (lstrcmpiA(className, "Static") == 0) {
            LONG type = style & SS_TYPEMASK;
            if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT) format = DT_CALCRECT | DT_WORDBREAK;
            else if (type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE) continue;
            if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
        } else if (lstrcmpiA(className, "Button") == 0) {
            LONG type = style & BS_TYPEMASK;
            /* A push button's label shows whole inside its 3-D border. */
            if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) extra = 2 * GetSystemMetrics(SM_CXEDGE);
            else if (type == BS_GROUPBOX) extra = 16;
            else extra = GetSystemMetrics(SM_CXMENUCHECK) + 4;
            if (style & BS_MULTILINE) format = DT_CALCRECT | DT_WORDBREAK;
        } else {
            continue;
        }
        if (GetWindowTextW(child, text, 2048) <= 0) continue;
        RECT client, needed;
        GetClientRect(child, &client);
        needed = client;
        needed.right -= extra;
        HDC dc = GetDC(child);
        HFONT font = (HFONT)SendMessageW(child, WM_GETFONT, 0, 0);
        HGDIOBJ previous = font ? SelectObject(dc, font) : NULL;
        DrawTextW(dc, text, -1, &needed, format);
        if (previous) SelectObject(dc, previous);
        ReleaseDC(child, dc);
        int length = wsprintfA(line, "fit\t%d\t%ld\t%ld\t%ld\t%ld", GetDlgCtrlID(child),
                               (long)(needed.right - needed.left + extra), (long)(needed.bottom - needed.top),
                               (long)client.right, (long)client.bottom);
        writeLine(line, length);
    }
}

/* A WH_CALLWNDPROCRET hook: each message after its window handled it. */
__declspec(dllexport) LRESULT CALLBACK textHook(int code, WPARAM wParam, LPARAM lParam) {
    static int wrapped;
    const CWPRETSTRUCT *message = (const CWPRETSTRUCT *)lParam;
    if (code == HC_ACTION && logWanted()) {
        if (!wrapped) {
            wrapped = 1;
            realExtTextOutA = (ExtTextOutAFunction)wrapImport("ExtTextOutA", (FARPROC)loggedExtTextOutA);
            realExtTextOutW = (ExtTextOutWFunction)wrapImport("ExtTextOutW", (FARPROC)loggedExtTextOutW);
        }
        if (message->message == WM_SETTEXT && message->lParam) {
            logWindowText(message->hwnd);
        } else if (message->message == WM_INITDIALOG && message->lParam) {
            const MSGBOXPARAMSW *params = (const MSGBOXPARAMSW *)message->lParam;
            if (!IsBadReadPtr(params, sizeof *params) && params->cbSize == sizeof(MSGBOXPARAMSW))
                logMessageBox(params);
            else
                logFits(message->hwnd);
        } else if (message->message == WM_INITDIALOG) {
            logFits(message->hwnd);
        } else if (message->message == WM_SETFONT) {
            logFont(message->hwnd, (HFONT)message->wParam);
        }
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) { return TRUE; }
