/* text_watch: records the texts a window's controls are given, for the end-to-end
 * tests that need a text the stub shows only for an instant.
 *
 *   text_watch HWND HOOK_DLL READY_FILE STOP_FILE
 *
 * Hooks the sent messages of the thread that owns HWND, as each returns from
 * its window, with text_hook.dll (given by its full path), creates
 * READY_FILE once the hook is in place, and
 * keeps the hook until the window is gone, STOP_FILE appears or two minutes
 * have passed. With HWND 0 the hook is global, in place before the stub starts
 * (its start-up boxes come before any window to watch), and kept until
 * STOP_FILE appears or two minutes have passed. The texts go to the file named
 * by SFX_TEXT_LOG in the watched program's environment; other programs log
 * nothing.
 *
 * The hook is taken down here, never left to the end of the process: some
 * Wines keep a global hook of a killed process, and every later program would
 * then log each text once more. Exit code 0 means the hook is gone. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 5) {
        fputs("usage: text_watch HWND HOOK_DLL READY_FILE STOP_FILE\n", stderr);
        return 2;
    }
    HWND window = (HWND)(ULONG_PTR)strtoul(argv[1], NULL, 0);
    int global = window == NULL;
    DWORD thread = global ? 0 : GetWindowThreadProcessId(window, NULL);
    HMODULE dll = LoadLibraryA(argv[2]);
    HOOKPROC hook = dll ? (HOOKPROC)GetProcAddress(dll, "textHook@12") : NULL;
    if (!hook && dll) hook = (HOOKPROC)GetProcAddress(dll, "textHook");
    if ((!global && !thread) || !hook) {
        fprintf(stderr, "text_watch: no window %s or no hook in %s\n", argv[1], argv[2]);
        return 1;
    }
    HHOOK installed = SetWindowsHookExA(WH_CALLWNDPROCRET, hook, dll, thread);
    if (!installed) {
        fprintf(stderr, "text_watch: SetWindowsHookEx failed (%lu)\n", GetLastError());
        return 1;
    }
    HANDLE ready = CreateFileA(argv[3], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    for (int waited = 0; (global || IsWindow(window)) && waited < 120000; waited += 50) {
        if (GetFileAttributesA(argv[4]) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(50);
    }
    /* A thread's hook goes with the thread: once the watched window and its
     * program are gone there may be nothing left to take down. */
    if (!UnhookWindowsHookEx(installed) && (global || IsWindow(window))) {
        fprintf(stderr, "text_watch: UnhookWindowsHookEx failed (%lu)\n", GetLastError());
        return 1;
    }
    return 0;
}
