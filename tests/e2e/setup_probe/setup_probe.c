/* setup_probe: stands in for the setup program of installer mode. It appends
 * what it saw to the file named by PALVIX_SETUP_OUT, one "key=value" line
 * each: its command line, current folder and own path, then acts on its
 * switches and exits:
 *   /exit N        end with code N (default 0)
 *   /child         start a copy of itself with /late and end at once: the
 *                  copy writes "late=1" after three seconds
 *   /hold          wait (at most 30 s) until the record holds "holding=1",
 *                  then end: another process, started from outside, holds a
 *                  file of the folder open by then
 *   /holder PATH   open PATH without sharing, record "holding=1", keep it
 *                  open for six seconds
 *   /leave         make the system folder current, so that nothing of the
 *                  program's holds its folder, and record "left=1"
 * Every run also leaves a file of its own, made-by-setup.txt, beside itself. */
#include <windows.h>

static int recordHas(const char *text) {
    char path[MAX_PATH + 1], buffer[8192];
    HANDLE file;
    DWORD got = 0;
    int n = lstrlenA(text), i;
    if (!GetEnvironmentVariableA("PALVIX_SETUP_OUT", path, sizeof path)) return 0;
    file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    ReadFile(file, buffer, sizeof buffer - 1, &got, NULL);
    CloseHandle(file);
    for (i = 0; i + n <= (int)got; ++i)
        if (CompareStringA(LOCALE_INVARIANT, 0, buffer + i, n, text, n) == CSTR_EQUAL) return 1;
    return 0;
}

static void record(const char *key, const char *value) {
    char path[MAX_PATH + 1];
    HANDLE file;
    DWORD written;
    if (!GetEnvironmentVariableA("PALVIX_SETUP_OUT", path, sizeof path)) return;
    file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    WriteFile(file, key, (DWORD)lstrlenA(key), &written, NULL);
    WriteFile(file, "=", 1, &written, NULL);
    WriteFile(file, value, (DWORD)lstrlenA(value), &written, NULL);
    WriteFile(file, "\r\n", 2, &written, NULL);
    CloseHandle(file);
}

static int hasSwitch(const char *line, const char *word) {
    int n = lstrlenA(word);
    const char *p;
    for (p = line; *p; ++p)
        if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, p, n, word, n) == CSTR_EQUAL &&
            (p[n] == 0 || p[n] == ' '))
            return 1;
    return 0;
}

static void startCopy(const char *self, const char *word, DWORD flags) {
    char line[2 * MAX_PATH];
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    wsprintfA(line, "\"%s\" %s", self, word);
    if (CreateProcessA(self, line, NULL, NULL, FALSE, flags, NULL, NULL, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        record("copy-failed", word);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR tail, int show) {
    const char *line = GetCommandLineA();
    char self[MAX_PATH + 1], folder[MAX_PATH + 1], mine[MAX_PATH + 32];
    const char *code;
    char *slash = NULL, *p;
    HANDLE file;
    (void)instance; (void)previous; (void)show;
    GetModuleFileNameA(NULL, self, MAX_PATH);
    self[MAX_PATH] = 0;
    GetCurrentDirectoryA(MAX_PATH, folder);
    lstrcpyA(mine, self);
    for (p = mine; *p; ++p)
        if (*p == '\\') slash = p;
    if (slash) lstrcpyA(slash + 1, "made-by-setup.txt");

    if (hasSwitch(line, "/late")) {
        Sleep(3000);
        record("late", "1");
        return 0;
    }
    p = (char *)line;
    for (; *p; ++p)
        if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, p, 8, "/holder ", 8) == CSTR_EQUAL) break;
    if (*p) {
        file = CreateFileA(p + 8, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
        record("holding", file == INVALID_HANDLE_VALUE ? "0" : "1");
        Sleep(6000);
        CloseHandle(file);
        return 0;
    }
    record("line", line);
    record("cwd", folder);
    record("exe", self);
    file = CreateFileA(mine, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (hasSwitch(line, "/child")) startCopy(self, "/late", 0);
    if (hasSwitch(line, "/leave")) {
        char system[MAX_PATH + 1];
        GetSystemDirectoryA(system, MAX_PATH);
        record("left", SetCurrentDirectoryA(system) ? "1" : "0");
    }
    if (hasSwitch(line, "/hold")) {
        int tries;
        for (tries = 0; tries < 300 && !recordHas("holding=1"); ++tries) Sleep(100);
    }
    code = tail;
    for (p = (char *)line; *p; ++p)
        if (p[0] == '/' && (p[1] | 0x20) == 'e' && (p[2] | 0x20) == 'x' && (p[3] | 0x20) == 'i' &&
            (p[4] | 0x20) == 't' && p[5] == ' ') {
            int n = 0;
            for (p += 6; *p >= '0' && *p <= '9'; ++p) n = n * 10 + (*p - '0');
            return n;
        }
    (void)code;
    return 0;
}
