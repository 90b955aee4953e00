/* recorder: stands in for the archiver that Run Palvix starts. It writes the
 * command line it was given, exactly, to the file named by the environment
 * variable PALVIX_RECORDER_OUT (or recorded.txt beside itself) and exits. A
 * GUI program, so starting it opens no console. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR tail, int show) {
    char path[MAX_PATH + 1];
    const char *line = GetCommandLineA();
    DWORD written = 0;
    HANDLE file;
    (void)instance; (void)previous; (void)tail; (void)show;
    if (!GetEnvironmentVariableA("PALVIX_RECORDER_OUT", path, sizeof path) ||
        path[0] == 0) {
        char *slash = NULL, *p;
        GetModuleFileNameA(NULL, path, MAX_PATH);
        path[MAX_PATH] = 0;
        for (p = path; *p; ++p)
            if (*p == '\\') slash = p;
        lstrcpyA(slash ? slash + 1 : path, "recorded.txt");
    }
    file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    WriteFile(file, line, (DWORD)lstrlenA(line), &written, NULL);
    CloseHandle(file);
    return 0;
}
