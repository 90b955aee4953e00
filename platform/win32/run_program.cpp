// Installer mode's program: started by its full path, never looked up through
// the search path, and waited for together with everything it starts.
#include <windows.h>

#include "platform/long_path.h"
#include "platform/platform.h"
#include "platform/utf8.h"

// Buffers of the start, in one block: the program's full path, the
// application named to the system, the current folder, then the line. The
// program's name may reach deep into its folder: the whole text block of the
// payload behind a folder of 260 characters.
#define START_PATH_UNITS 2048

// The line is built in UTF-16, whatever call starts it: the program's name may
// be UTF-8 in any language, and only the wide call of the NT family takes
// that. Its length has no fixed bound (the passed switches come from our own
// command line), so the buffer is sized for what it will hold.
//
// A text that does not go in whole marks the line cut, and a cut line is never
// started: "/D=C:\Programme\" in place of the folder the setup was meant to
// get would install somewhere else, or a switch left off would not be quiet.
struct WideText {
    WCHAR *text;
    uint32_t used, capacity;
    bool cut;
};

static void appendAnsi(WideText &line, const char *ansi) {
    int units = MultiByteToWideChar(CP_ACP, 0, ansi, -1, line.text + line.used, (int)(line.capacity - line.used));
    if (units > 0) line.used += (uint32_t)units - 1;
    else line.cut = true;
    line.text[line.used] = 0;
}

static void appendUtf8(WideText &line, const char *utf8) {
    int32_t units = decodeUtf8(utf8, (uint16_t *)line.text + line.used, line.capacity - line.used);
    if (units >= 0) line.used += (uint32_t)units;
    else line.cut = true;
}

static void appendWide(WideText &line, const WCHAR *wide) {
    while (*wide && line.used + 1 < line.capacity) line.text[line.used++] = *wide++;
    if (*wide) line.cut = true;
    line.text[line.used] = 0;
}

static void appendChar(WideText &line, WCHAR c) {
    if (line.used + 1 < line.capacity) line.text[line.used++] = c;
    else line.cut = true;
    line.text[line.used] = 0;
}

static bool hasExtension(const char *name, const char *extension) {
    uint32_t length = (uint32_t)lstrlenA(name), extensionLength = (uint32_t)lstrlenA(extension);
    if (length <= extensionLength) return false;
    const char *tail = name + length - extensionLength;
    for (uint32_t i = 0; i < extensionLength; ++i)
        if ((tail[i] | 0x20) != extension[i]) return false;
    return true;
}

// Switches handed to a batch file pass through the command interpreter's own
// parser: these would start other commands or redirect, so they are refused
// rather than guessed at.
static bool safeForInterpreter(const char *passed) {
    for (const char *p = passed; *p; ++p)
        for (const char *bad = "&|<>^%!\r\n"; *bad; ++bad)
            if (*p == *bad) return false;
    return true;
}

// The interpreter the system names, when it names one by a full path; the
// system folder's cmd.exe otherwise. A bare name would be searched for.
static void appendInterpreter(WideText &line, const char *systemFolder) {
    char comSpec[MAX_PATH + 1];
    DWORD length = GetEnvironmentVariableA("ComSpec", comSpec, MAX_PATH);
    if (length > 3 && length < MAX_PATH && comSpec[1] == ':' && comSpec[2] == '\\') {
        appendAnsi(line, comSpec);
        return;
    }
    appendAnsi(line, systemFolder);
    appendAnsi(line, "\\cmd.exe");
}

typedef DWORD(WINAPI *GetShortPathNameWCall)(LPCWSTR, LPWSTR, DWORD);

// Process creation takes a program's name up to 260 characters only: Wine's
// always, Windows' unless long paths are enabled for the whole system. A
// program deeper down is named by its short form, each folder's 8.3 name,
// with the \\?\ prefix kept, which both take. Where the volume keeps no short
// names the long name stays, and the start fails with a clear text. scratch
// holds START_PATH_UNITS units.
static void shortenProgramPath(HMODULE kernel, WideText &path, WCHAR *scratch) {
    GetShortPathNameWCall shortPathName =
        (GetShortPathNameWCall)(void *)GetProcAddress(kernel, "GetShortPathNameW");
    WCHAR shortForm[MAX_PATH];
    if (!shortPathName ||
        !extendedPathForm((const uint16_t *)path.text, (uint16_t *)scratch, START_PATH_UNITS))
        return;
    DWORD units = shortPathName(scratch, shortForm, MAX_PATH);
    if (units == 0 || units >= MAX_PATH) return;
    path.used = 0;
    appendWide(path, shortForm);
}

typedef BOOL(WINAPI *CreateProcessWCall)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                         LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
typedef HANDLE(WINAPI *CreateJobObjectCall)(LPSECURITY_ATTRIBUTES, LPCSTR);
typedef BOOL(WINAPI *AssignProcessToJobObjectCall)(HANDLE, HANDLE);
typedef BOOL(WINAPI *SetJobInformationCall)(HANDLE, int, LPVOID, DWORD);
typedef BOOL(WINAPI *QueryJobInformationCall)(HANDLE, int, LPVOID, DWORD, LPDWORD);

// A job holds the program and everything it starts, so that a setup that
// hands over to a child (msiexec, an unpacked second stage) and ends at once
// is still waited for. The job lets a child leave it when it asks to
// (installers that start the installed product do), and is not required: the
// 95 family and NT 4 have none, and before Windows 8 a process already in a
// job (started by a build service, say) cannot be put in another. Then the
// program alone is waited for.
static HANDLE makeJob(HMODULE kernel) {
    CreateJobObjectCall createJob = (CreateJobObjectCall)(void *)GetProcAddress(kernel, "CreateJobObjectA");
    SetJobInformationCall setInformation =
        (SetJobInformationCall)(void *)GetProcAddress(kernel, "SetInformationJobObject");
    if (!createJob || !setInformation) return 0;
    HANDLE job = createJob(0, 0);
    if (!job) return 0;
    JOBOBJECT_BASIC_LIMIT_INFORMATION limits;
    __builtin_memset(&limits, 0, sizeof limits);
    limits.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    setInformation(job, JobObjectBasicLimitInformation, &limits, sizeof limits);
    return job;
}

#define JOB_POLL_MS 200

static void waitForJob(HMODULE kernel, HANDLE job) {
    QueryJobInformationCall query =
        (QueryJobInformationCall)(void *)GetProcAddress(kernel, "QueryInformationJobObject");
    if (!query) return;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting;
    while (query(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, 0) &&
           accounting.ActiveProcesses != 0)
        Sleep(JOB_POLL_MS);
}

int platformStartProgram(const char *folder, const char *program, const char *arguments, const char *passed,
                         bool wait, uint32_t *exitCode) {
    bool msi = hasExtension(program, ".msi");
    bool batch = hasExtension(program, ".bat") || hasExtension(program, ".cmd");
    if (batch && !safeForInterpreter(passed)) return SFX_RUN_BAD_SWITCHES;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    CreateProcessWCall createProcessW = (CreateProcessWCall)(void *)GetProcAddress(kernel, "CreateProcessW");
    char systemFolder[MAX_PATH + 1];
    UINT systemLength = GetSystemDirectoryA(systemFolder, MAX_PATH);
    if (!systemLength || systemLength >= MAX_PATH) return SFX_RUN_NOT_STARTED;

    uint32_t capacity = 3 * START_PATH_UNITS + (uint32_t)lstrlenA(arguments) + (uint32_t)lstrlenA(passed) + 32;
    WCHAR *block = (WCHAR *)platformAlloc((3 * START_PATH_UNITS + capacity) * sizeof(WCHAR));
    if (!block) return SFX_RUN_NOT_STARTED;
    WideText path = {block, 0, START_PATH_UNITS, false};
    WideText application = {block + START_PATH_UNITS, 0, START_PATH_UNITS, false};
    WideText current = {block + 2 * START_PATH_UNITS, 0, START_PATH_UNITS, false};
    WideText line = {block + 3 * START_PATH_UNITS, 0, capacity, false};
    appendAnsi(current, folder);
    appendWide(path, current.text);
    appendChar(path, '\\');
    appendUtf8(path, program);
    // A quote in the path would end the quoted name early; the builder never
    // stores one and no folder holds one, but the line is ours to keep whole.
    bool quoted = false;
    for (uint32_t i = 0; i < path.used; ++i)
        if (path.text[i] == '"') quoted = true;
    bool nt = (int32_t)GetVersion() >= 0;
    if (nt && path.used >= MAX_PATH && !path.cut) shortenProgramPath(kernel, path, application.text);

    // The application is named in full, so the system never searches for it;
    // the same path, quoted, begins the line, so the program sees its own
    // name first whatever the switches hold.
    if (msi) {
        appendAnsi(application, systemFolder);
        appendAnsi(application, "\\msiexec.exe");
    } else if (batch) {
        appendInterpreter(application, systemFolder);
    } else {
        appendWide(application, path.text);
    }
    appendChar(line, '"');
    appendWide(line, application.text);
    appendChar(line, '"');
    // /s: the interpreter takes what lies between the first and the last
    // quote as it stands, so the quoted path inside survives intact.
    if (msi || batch) {
        appendAnsi(line, msi ? " /i \"" : " /d /s /c \"\"");
        appendWide(line, path.text);
        appendChar(line, '"');
    }
    if (arguments[0]) {
        appendChar(line, ' ');
        appendUtf8(line, arguments);
    }
    if (passed[0]) {
        appendChar(line, ' ');
        appendAnsi(line, passed);
    }
    if (batch) appendChar(line, '"');
    if (quoted || path.cut || application.cut || current.cut || line.cut) {
        platformFree(block);
        return SFX_RUN_BAD_LINE;
    }

    HANDLE job = wait ? makeJob(kernel) : 0;
    PROCESS_INFORMATION process;
    __builtin_memset(&process, 0, sizeof process);
    STARTUPINFOW startup;
    __builtin_memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    DWORD flags = job ? CREATE_SUSPENDED : 0;
    BOOL started = FALSE;
    if (nt && createProcessW) {
        started =
            createProcessW(application.text, line.text, 0, 0, FALSE, flags, 0, current.text, &startup, &process);
    } else {
        // The 95 family: the same line in the ANSI code page, which is all
        // its names can hold. Its STARTUPINFOA has the same layout. A line
        // too long for the buffer fails the conversion, never cuts it.
        char *ansiLine = (char *)(current.text);   // the wide folder is no longer needed
        char ansiApplication[START_PATH_UNITS];
        if (WideCharToMultiByte(CP_ACP, 0, line.text, -1, ansiLine, (int)(START_PATH_UNITS * 2), 0, 0) &&
            WideCharToMultiByte(CP_ACP, 0, application.text, -1, ansiApplication, START_PATH_UNITS, 0, 0))
            started = CreateProcessA(ansiApplication, ansiLine, 0, 0, FALSE, flags, 0, folder,
                                     (LPSTARTUPINFOA)&startup, &process);
    }
    int result = SFX_RUN_NOT_STARTED;
    if (started) {
        AssignProcessToJobObjectCall assign =
            (AssignProcessToJobObjectCall)(void *)GetProcAddress(kernel, "AssignProcessToJobObject");
        if (job && !(assign && assign(job, process.hProcess))) {
            CloseHandle(job);
            job = 0;
        }
        if (flags) ResumeThread(process.hThread);
        *exitCode = 0;
        if (wait) {
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            *exitCode = code;
            if (job) waitForJob(kernel, job);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        result = SFX_RUN_DONE;
    }
    if (job) CloseHandle(job);
    platformFree(block);
    return result;
}
