/* uidriver: a small console program that runs beside the stub in the same
 * Wine session and does what a user would do with its windows: find one by
 * its title, read its controls, type into a field, press a button or a key,
 * and wait for a window to go away. One action per run; results on stdout;
 * exit code 0 on success, 1 on failure or timeout, 2 on a bad command line.
 *
 *   uidriver wait TITLE [TIMEOUT_MS]
 *   uidriver texts HWND
 *   uidriver settext HWND ID TEXT
 *   uidriver click HWND ID
 *   uidriver key HWND VK
 *   uidriver gone HWND [TIMEOUT_MS]
 *   uidriver list
 *   uidriver rect HWND
 *   uidriver move HWND X Y
 *   uidriver run PROGRAM COMMAND_LINE RESULT_FILE [FOLDER]
 *   uidriver serve          (many actions, one a line on stdin; see serve())
 *
 * texts prints a line per control: id, class, text and flags (v visible,
 * e enabled, c checked, d the default push button, i a static showing an
 * icon). run starts PROGRAM with exactly COMMAND_LINE as its command line
 * (quotes and all, even unbalanced ones), waits for it to end (at most two
 * minutes) and writes its exit code to RESULT_FILE; FOLDER is its current
 * folder (default: the driver's). run waits, so it is meant for a driver
 * started for it alone, not for serve.
 *
 * Texts of the other process's windows are read with WM_GETTEXT sent with a
 * timeout, so a stub that is busy or stuck makes the driver fail instead of
 * hang. Buttons are pressed with a posted BM_CLICK: a sent one would not
 * return while the handler runs a modal loop (a message box, a password
 * dialog, an extraction run).
 *
 * Texts are read and written wide, as the user sees them whatever the code
 * pages of the stub and of the driver, and printed in UTF-8. The words of
 * an action are UTF-8 in serve mode and in the ANSI code page on the
 * command line (run takes them as they come). */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <io.h>

#define DEFAULT_TIMEOUT_MS 15000
#define POLL_MS 50
#define SEND_TIMEOUT_MS 5000
#define TEXT_CAPACITY 8192

static int usage(void) {
    fputs("usage: uidriver wait TITLE [TIMEOUT_MS] | texts HWND | settext HWND ID TEXT |\n"
          "       click HWND ID | key HWND VK | gone HWND [TIMEOUT_MS] | list |\n"
          "       rect HWND | layout HWND | move HWND X Y | run PROGRAM COMMAND_LINE RESULT_FILE [FOLDER] | serve\n",
          stderr);
    return 2;
}

static HWND parseHandle(const char *text) {
    return (HWND)(ULONG_PTR)strtoul(text, NULL, 0);
}

static DWORD parseTimeout(int argc, char **argv, int index) {
    return argc > index ? (DWORD)strtoul(argv[index], NULL, 0) : DEFAULT_TIMEOUT_MS;
}

/* The code page of the words of an action: serve() reads UTF-8 lines. */
static UINT wordCodePage = CP_ACP;

static void wordToWide(const char *word, WCHAR *wide, int capacity) {
    if (!MultiByteToWideChar(wordCodePage, 0, word, -1, wide, capacity))
        wide[0] = 0;
}

/* The title as the window manager keeps it: never sends a message, so it
 * works on a window whose thread is busy. */
static void ownTitle(HWND window, WCHAR *text, int capacity) {
    text[0] = 0;
    GetWindowTextW(window, text, capacity);
}

/* The text as the control itself reports it (an edit field's current
 * contents, a static's text), with a fallback for a window that does not
 * answer in time. */
static void controlText(HWND window, WCHAR *text, int capacity) {
    DWORD_PTR copied = 0;
    text[0] = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, (WPARAM)capacity, (LPARAM)text,
                             SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &copied))
        ownTitle(window, text, capacity);
    text[capacity - 1] = 0;
}

/* Printed in UTF-8. Newlines, carriage returns and tabs would break the line
 * and field structure of the output, so they are written as \n, \r and \t. */
static void printEscaped(const WCHAR *wide) {
    static char text[4 * TEXT_CAPACITY];
    if (!WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, NULL, NULL))
        text[0] = 0;
    for (const char *p = text; *p; ++p) {
        switch (*p) {
        case '\n': fputs("\\n", stdout); break;
        case '\r': fputs("\\r", stdout); break;
        case '\t': fputs("\\t", stdout); break;
        default: putchar((unsigned char)*p); break;
        }
    }
}

struct TitleSearch {
    const WCHAR *title;
    HWND found;
};

static BOOL CALLBACK matchTitle(HWND window, LPARAM param) {
    struct TitleSearch *search = (struct TitleSearch *)param;
    WCHAR title[TEXT_CAPACITY];
    if (!IsWindowVisible(window))
        return TRUE;
    ownTitle(window, title, TEXT_CAPACITY);
    if (lstrcmpW(title, search->title) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

static int commandWait(const char *title, DWORD timeout) {
    DWORD start = GetTickCount();
    static WCHAR wideTitle[TEXT_CAPACITY];
    wordToWide(title, wideTitle, TEXT_CAPACITY);
    for (;;) {
        struct TitleSearch search = {wideTitle, NULL};
        EnumWindows(matchTitle, (LPARAM)&search);
        if (search.found) {
            printf("0x%08X\n", (unsigned)(ULONG_PTR)search.found);
            return 0;
        }
        if (GetTickCount() - start >= timeout)
            break;
        Sleep(POLL_MS);
    }
    fprintf(stderr, "uidriver: no window titled \"%s\" within %lu ms\n", title, (unsigned long)timeout);
    return 1;
}

static int commandGone(HWND window, DWORD timeout) {
    DWORD start = GetTickCount();
    while (IsWindow(window)) {
        if (GetTickCount() - start >= timeout) {
            fprintf(stderr, "uidriver: window 0x%08X still there after %lu ms\n",
                    (unsigned)(ULONG_PTR)window, (unsigned long)timeout);
            return 1;
        }
        Sleep(POLL_MS);
    }
    return 0;
}

static int requireWindow(HWND window) {
    if (IsWindow(window))
        return 1;
    fprintf(stderr, "uidriver: 0x%08X is not a window\n", (unsigned)(ULONG_PTR)window);
    return 0;
}

static int commandTexts(HWND window) {
    static WCHAR text[TEXT_CAPACITY];
    char className[256];
    HWND child;
    if (!requireWindow(window))
        return 1;
    controlText(window, text, TEXT_CAPACITY);
    fputs("title\t", stdout);
    printEscaped(text);
    putchar('\n');
    /* Direct children in z-order, which for a dialog is template order. */
    for (child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char flags[8];
        int n = 0;
        LONG style = GetWindowLongA(child, GWL_STYLE);
        className[0] = 0;
        GetClassNameA(child, className, sizeof className);
        controlText(child, text, TEXT_CAPACITY);
        if (IsWindowVisible(child))
            flags[n++] = 'v';
        if (IsWindowEnabled(child))
            flags[n++] = 'e';
        if (lstrcmpiA(className, "Button") == 0) {
            DWORD_PTR state = 0;
            if (SendMessageTimeoutA(child, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &state) &&
                state == BST_CHECKED)
                flags[n++] = 'c';
            if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                flags[n++] = 'd';
        }
        if (lstrcmpiA(className, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
            DWORD_PTR icon = 0;
            if (SendMessageTimeoutA(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &icon) && icon)
                flags[n++] = 'i';
        }
        flags[n] = 0;
        printf("%d\t%s\t", (int)(unsigned short)GetWindowLongPtrA(child, GWLP_ID), className);
        printEscaped(text);
        printf("\t%s\n", flags);
    }
    return 0;
}

static HWND requireControl(HWND window, const char *idText) {
    HWND control;
    if (!requireWindow(window))
        return NULL;
    control = GetDlgItem(window, (int)strtol(idText, NULL, 0));
    if (!control)
        fprintf(stderr, "uidriver: window 0x%08X has no control %s\n", (unsigned)(ULONG_PTR)window, idText);
    return control;
}

static int commandSetText(HWND window, const char *idText, const char *text) {
    static WCHAR wide[TEXT_CAPACITY];
    DWORD_PTR result = 0;
    HWND control = requireControl(window, idText);
    if (!control)
        return 1;
    wordToWide(text, wide, TEXT_CAPACITY);
    if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, (LPARAM)wide, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &result) ||
        !result) {
        fprintf(stderr, "uidriver: setting the text of control %s failed\n", idText);
        return 1;
    }
    return 0;
}

/* A user cannot press a button that is hidden or greyed, nor one in a window
 * disabled by a modal box in front of it. */
static int commandClick(HWND window, const char *idText) {
    HWND control = requireControl(window, idText);
    HWND root;
    if (!control)
        return 1;
    root = GetAncestor(control, GA_ROOT);
    if (!IsWindowVisible(control) || !IsWindowEnabled(control) || !IsWindowEnabled(root)) {
        fprintf(stderr, "uidriver: control %s cannot be pressed (hidden or disabled)\n", idText);
        return 1;
    }
    if (!PostMessageA(control, BM_CLICK, 0, 0)) {
        fprintf(stderr, "uidriver: posting the click failed\n");
        return 1;
    }
    return 0;
}

static int commandKey(HWND window, const char *vkText) {
    UINT vk = (UINT)strtoul(vkText, NULL, 0);
    UINT scan = MapVirtualKeyA(vk, 0 /* MAPVK_VK_TO_VSC */);
    LPARAM down = (LPARAM)(1 | (scan << 16));
    LPARAM up = (LPARAM)(1 | (scan << 16) | (1u << 30) | (1u << 31));
    if (!requireWindow(window))
        return 1;
    if (!PostMessageA(window, WM_KEYDOWN, vk, down) || !PostMessageA(window, WM_KEYUP, vk, up)) {
        fprintf(stderr, "uidriver: posting the key failed\n");
        return 1;
    }
    return 0;
}

static int commandRun(const char *program, const char *commandLine, const char *resultFile,
                      const char *folder) {
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    DWORD code = 0;
    static char line[32768];
    FILE *result;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    lstrcpynA(line, commandLine, sizeof line);
    if (!CreateProcessA(program, line, NULL, NULL, FALSE, 0, NULL, folder, &startup, &process)) {
        fprintf(stderr, "uidriver: starting %s failed (%lu)\n", program, (unsigned long)GetLastError());
        return 1;
    }
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &code)) {
        fprintf(stderr, "uidriver: %s did not end\n", program);
        return 1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result = fopen(resultFile, "w");
    if (!result)
        return 1;
    fprintf(result, "%lu\n", (unsigned long)code);
    fclose(result);
    return 0;
}

/* Where a top-level window lies on the screen, frame included: in Wine's
 * virtual desktop no X window stands for it, so pictures are cut by this. */
static int commandRect(HWND window) {
    RECT rect;
    if (!requireWindow(window))
        return 1;
    if (!GetWindowRect(window, &rect)) {
        fprintf(stderr, "uidriver: the window's rectangle cannot be read\n");
        return 1;
    }
    printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    return 0;
}

/* The laid-out size of the window's client area and of each direct child:
 * "id width height" a line, the window itself as id 0. */
static int commandLayout(HWND window) {
    HWND child;
    RECT rect;
    if (!requireWindow(window))
        return 1;
    GetClientRect(window, &rect);
    printf("0 %ld %ld\n", rect.right, rect.bottom);
    for (child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        GetWindowRect(child, &rect);
        printf("%d %ld %ld\n", (int)(unsigned short)GetWindowLongPtrA(child, GWLP_ID), rect.right - rect.left,
               rect.bottom - rect.top);
    }
    return 0;
}

static int commandMove(HWND window, const char *xText, const char *yText) {
    if (!requireWindow(window))
        return 1;
    if (!SetWindowPos(window, NULL, (int)strtol(xText, NULL, 0), (int)strtol(yText, NULL, 0), 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
        fprintf(stderr, "uidriver: moving the window failed\n");
        return 1;
    }
    return 0;
}

static BOOL CALLBACK printWindow(HWND window, LPARAM param) {
    WCHAR title[TEXT_CAPACITY];
    char className[256];
    (void)param;
    if (!IsWindowVisible(window))
        return TRUE;
    className[0] = 0;
    GetClassNameA(window, className, sizeof className);
    ownTitle(window, title, TEXT_CAPACITY);
    printf("0x%08X\t%s\t", (unsigned)(ULONG_PTR)window, className);
    printEscaped(title);
    putchar('\n');
    return TRUE;
}

/* One action; args[0] names it. */
static int runCommand(int count, char **args) {
    if (strcmp(args[0], "wait") == 0 && count >= 2)
        return commandWait(args[1], parseTimeout(count, args, 2));
    if (strcmp(args[0], "texts") == 0 && count == 2)
        return commandTexts(parseHandle(args[1]));
    if (strcmp(args[0], "settext") == 0 && count == 4)
        return commandSetText(parseHandle(args[1]), args[2], args[3]);
    if (strcmp(args[0], "click") == 0 && count == 3)
        return commandClick(parseHandle(args[1]), args[2]);
    if (strcmp(args[0], "key") == 0 && count == 3)
        return commandKey(parseHandle(args[1]), args[2]);
    if (strcmp(args[0], "gone") == 0 && count >= 2)
        return commandGone(parseHandle(args[1]), parseTimeout(count, args, 2));
    if (strcmp(args[0], "rect") == 0 && count == 2)
        return commandRect(parseHandle(args[1]));
    if (strcmp(args[0], "layout") == 0 && count == 2)
        return commandLayout(parseHandle(args[1]));
    if (strcmp(args[0], "move") == 0 && count == 4)
        return commandMove(parseHandle(args[1]), args[2], args[3]);
    if (strcmp(args[0], "run") == 0 && (count == 4 || count == 5))
        return commandRun(args[1], args[2], args[3], count == 5 ? args[4] : NULL);
    if (strcmp(args[0], "list") == 0 && count == 1)
        return (EnumWindows(printWindow, 0), 0);
    return usage();
}

/* Many actions in one run: one a line on stdin, in UTF-8, its words separated by tabs;
 * each answered by its output (and complaints: stderr is joined to stdout)
 * and then a line of ASCII RS and its exit code. Under an emulated Wine a new
 * program takes more than a second to start, far longer than any action. */
static int serve(void) {
    static char line[TEXT_CAPACITY];
    enum { MAX_WORDS = 6 };
    char *words[MAX_WORDS];
    _dup2(_fileno(stdout), _fileno(stderr));
    wordCodePage = CP_UTF8;
    while (fgets(line, sizeof line, stdin)) {
        int count = 0, result;
        char *cursor = line;
        line[strcspn(line, "\r\n")] = 0;
        while (cursor && count < MAX_WORDS) {
            words[count++] = cursor;
            cursor = strchr(cursor, '\t');
            if (cursor)
                *cursor++ = 0;
        }
        result = cursor || !words[0][0] ? usage() : runCommand(count, words);
        fflush(stdout);
        fflush(stderr);
        printf("\x1e%d\n", result);
        fflush(stdout);
    }
    return 0;
}

int main(int argc, char **argv) {
    int result;
    /* Sizes as the screen has them: to a driver unaware of the display's
     * scale, every window of a program that is aware shows shrunk to 96 DPI. */
    FARPROC dpiAware = GetProcAddress(GetModuleHandleA("user32.dll"), "SetProcessDPIAware");
    if (dpiAware)
        ((BOOL(WINAPI *)(void))dpiAware)();
    /* Lines end in \n alone, whatever Windows would make of them. */
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc == 2 && strcmp(argv[1], "serve") == 0)
        return serve();
    if (argc < 2)
        return usage();
    result = runCommand(argc - 1, argv + 1);
    fflush(stdout);
    return result;
}
