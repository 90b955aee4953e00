// The stub's process from its first instruction to ExitProcess: the command
// tail, the front end's record, the checks start-up owns, the start-up
// message and options, and the main dialog. The top of the front end: nothing
// in ui/ calls into it, and it never deletes a folder itself: the installer does.
#include <windows.h>

#include "engine/archive_run.h"
#include "engine/decrypt.h"
#include "engine/errors.h"
#include "engine/paths.h"
#include "engine/session.h"
#include "engine/user_io.h"
#include "image/integrity.h"
#include "image/messages.h"
#include "image/resources.h"
#include "image/sfx_config.h"
#include "ui/dialog_font.h"
#include "ui/display_text.h"
#include "ui/installer.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "ui/startup.h"
#include "image/payload_text.h"
#include "platform/win32/library_search.h"
#include "ui/ui_state.h"
#include "ui/window_position.h"

#define MAIN_TEMPLATE_BLOCK_SIZE 1024   // the template (650 bytes in English) and zero bytes after it
#define MODULE_PATH_SIZE 512

// "." in the folder field stands for the stub's own folder (main dialog).
static void enterOwnFolder(HINSTANCE instance) {
    char path[MODULE_PATH_SIZE + 1];
    __builtin_memset(path, 0, sizeof path);
    if (GetModuleFileNameA(instance, path, MODULE_PATH_SIZE) == 0) return;
    cutToFolder(path);
    SetCurrentDirectoryA(path);
}

// Browse needs all three; any of them may stay 0 and the button goes.
static void loadShellEntryPoints() {
    HMODULE shell = loadSystemLibrary("shell32.dll");
    ui.shell32 = shell;
    if (!shell) return;
    // Its title is a shown text: the wide call where texts are shown in UTF-8.
    ui.browseForFolder = (void *)GetProcAddress(shell, platformShowsUtf8() ? "SHBrowseForFolderW" : "SHBrowseForFolder");
    ui.getMalloc = (void *)GetProcAddress(shell, "SHGetMalloc");
    ui.pathFromIdList = (void *)GetProcAddress(shell, "SHGetPathFromIDList");
}

static bool allocateTextBuffers() {
    payloadText.caption = (char *)platformAlloc(PAYLOAD_CAPTION_SIZE);
    payloadText.infoText = (char *)platformAlloc(PAYLOAD_INFO_TEXT_SIZE);
    session.messageBuffer = (char *)platformAlloc(SFX_MESSAGE_BUFFER_SIZE);
    return payloadText.caption && payloadText.infoText && session.messageBuffer;
}

void fixLongName(char *path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FindClose(search);
    char *name = path;
    for (char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    int room = SFX_PATH_CAPACITY - (int)(name - path);
    found.cFileName[MAX_PATH - 1] = 0;
    if (room > 1 && lstrlenA(found.cFileName) < room) lstrcpynA(name, found.cFileName, room);
}

static bool hasInfoSwitch(const char *tail) {
    static const char infoSwitch[] = "-info";
    for (const char *p = tail; *p; ++p) {
        int i = 0;
        while (infoSwitch[i] && p[i] == infoSwitch[i]) ++i;
        if (!infoSwitch[i]) return true;
    }
    return false;
}

static bool startsWith(const char *text, const char *word) {
    for (; *word; ++word, ++text)
        if (*text != *word) return false;
    return true;
}

void parseOptions(char *commandTail) {
    char *p = commandTail;
    while (*p && *p != '-' && *p != '/') ++p;
    if (!*p) return;
    ++p;
    if (lstrlenA(p) < 4) return;
    for (char *q = p; *q && *q != ' '; ++q) *q = (char)(*q & ~0x20);
    if (startsWith(p, messageText(MSG_NOAUTO))) {
        session.autoMode = 0;
        return;
    }
    const char *autoWord = messageText(MSG_AUTO);
    if (!startsWith(p, autoWord)) return;
    session.autoMode = 1;
    p += lstrlenA(autoWord);
    while (*p == ' ') ++p;
    if (!*p) return;
    bool quoted = false;
    if (*p == '"') {
        quoted = true;
        ++p;
    }
    int length = 0;
    while (p[length] && !(quoted && p[length] == '"')) ++length;
    // A folder longer than the field can hold is cut to 260 characters, the
    // same limit the folder field puts on typing; a path that long leaves no
    // room for a name below it, so the run refuses it rather than writing
    // anywhere else.
    if (length > SFX_PATH_CAPACITY - 1) length = SFX_PATH_CAPACITY - 1;
    for (int i = 0; i < length; ++i) session.targetFolder[i] = p[i];
    session.targetFolder[length] = 0;
}

static UINT startupMessageStyle() {
    if (!configHas(SFXOPT_START_ASK)) return MB_OK;
    return configHas(SFXOPT_START_OKCANCEL) ? MB_OKCANCEL : MB_YESNO;
}

// Returns false when the user declined to go on.
static bool showStartupMessage() {
    if (!payloadText.startupMessage) return true;
    const char *caption =
        configHas(SFXOPT_CAPTION) && payloadText.caption[0] ? payloadText.caption : SFX_CAPTION;
    int answer = userMessageBox(payloadText.startupMessage, caption, startupMessageStyle() | MB_TASKMODAL);
    if (answer == IDNO || answer == IDCANCEL) return false;
    platformFree(payloadText.startupMessage);
    payloadText.startupMessage = 0;
    return true;
}

static void runMainDialog(HINSTANCE instance) {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, MAIN_TEMPLATE_BLOCK_SIZE);
    if (!handle) return;
    void *block = GlobalLock(handle);
    if (block) {
        __builtin_memcpy(block, messageText(MSG_MAIN_TEMPLATE), mainTemplateLength());
        showDialog(instance, block, 0, MainDialogProc);
        session.mainWindow = 0;   // gone: later boxes (installer mode) have no owner
        GlobalUnlock(handle);
    }
    GlobalFree(handle);
}

static void shutDown() {
    forgetPassword();
    closeSession();
    platformFree(payloadText.caption);
    platformFree(payloadText.infoText);
    platformFree(session.messageBuffer);
    payloadText.caption = payloadText.infoText = session.messageBuffer = 0;
    freeResources();
    if (ui.dialogFont) DeleteObject((HGDIOBJ)ui.dialogFont);
    if (ui.shell32) FreeLibrary((HMODULE)ui.shell32);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandTail, int) {
    // First of all: the font, the cursors and the dialogs below may make
    // system DLLs load others by name.
    restrictLibrarySearch();
    // Some system DLLs pull in ole32 through a lookup of their own that the
    // restriction above does not reach (Wine's input-method DLL does, on the
    // first window). Once the system folder's copy is loaded, every later
    // lookup by name finds that one.
    loadSystemLibrary("ole32.dll");
    prepareDialogFont(windowDpi(0));
    ui.waitCursor = LoadCursorA(0, IDC_WAIT);
    ui.arrowCursor = LoadCursorA(0, IDC_ARROW);
    enterOwnFolder(instance);
    ui.instance = instance;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    DWORD version = GetVersion();
    loadShellEntryPoints();
    if (!allocateTextBuffers()) {
        // Nothing is loaded yet that could say it in other words.
        userMessageBox(SFX_NO_MEMORY_TEXT, SFX_CAPTION, MB_OK | MB_ICONERROR);
        return SFX_EXIT_FAILED;
    }
    session.selfPath[SFX_PATH_CAPACITY - 1] = 0;
    GetModuleFileNameA(instance, session.selfPath, SFX_PATH_CAPACITY - 1);
    fixLongName(session.selfPath);

    // Failures reported before or between runs end the program here; the
    // process exit releases what was held. The exit code tells a script that
    // started us what happened (see exitStatus).
    RecoveryPoint startup;
    if (SFX_SETJMP(startup) != 0) {
        removeInstallFolder();
        return exitStatus(session.unwindCode);
    }
    session.recovery = &startup;

    openArchive();

    if (!checkEntryPoint()) {
        userMessageBox(messageText(MSG_DAMAGED), SFX_CAPTION, MB_OK | MB_ICONERROR);
        return SFX_EXIT_FAILED;
    }
    // Switches for the program are no concern of ours: not even -info.
    if (installerMode()) splitPassedSwitches(commandTail);
    // -info counts anywhere in the tail, inside a word too, so a folder named
    // for /auto can hold it. A file built without an information text has
    // nothing to show: the switch is passed over rather than answered with a
    // box that says nothing and an unzip that never happens.
    if (payloadText.infoText[0] && hasInfoSwitch(commandTail)) {
        userMessageBox(payloadText.infoText, SFX_CAPTION, MB_OK);
        return SFX_EXIT_DONE;
    }
    ui.newShell = 0;
    BYTE majorVersion = LOBYTE(LOWORD(version));
    if (version & 0x80000000u) {
        if (majorVersion < 4) {
            userMessageBox(messageText(MSG_NEEDS_WIN32), SFX_CAPTION, MB_OK);
            return SFX_EXIT_FAILED;
        }
        ui.newShell = 1;
    } else if (majorVersion >= 4) {
        ui.newShell = 1;
    }
    if (!checkComplete()) {
        userMessageBox(messageText(MSG_INCOMPLETE), SFX_CAPTION, MB_OK | MB_ICONERROR);
        return SFX_EXIT_FAILED;
    }
    session.overwriteAll = configHas(SFXOPT_OVERWRITE) ? 1 : 0;
    session.passwordRequired = configHas(SFXOPT_PASSWORD) ? 1 : 0;
    registerMeterClass(instance);
    if (!showStartupMessage()) return SFX_EXIT_DECLINED;
    session.autoMode = configHas(SFXOPT_AUTO) ? 1 : 0;
    parseOptions(commandTail);
    if (installerMode() && !prepareInstallFolder()) return SFX_EXIT_FAILED;

    // Nothing is done until the dialog says so (see onInitDialog): a dialog
    // that could not be made unzipped nothing.
    ui.exitCode = SFX_EXIT_FAILED;
    runMainDialog(instance);
    int32_t exitCode = ui.exitCode;
    if (installerMode()) {
        closeSession();
        exitCode = finishInstall(exitCode);
    }
    shutDown();
    return exitCode;
}

// The linker's entry: no C runtime start-up runs before this. The stack the
// loader hands over is only 4-byte aligned.
extern "C" __attribute__((force_align_arg_pointer)) void __stdcall entryPoint() {
    char *line = GetCommandLineA();
    char terminator = *line == '"' ? '"' : ' ';
    char *tail = line;
    if (*tail) ++tail;
    while (*tail && *tail != terminator) ++tail;
    if (*tail) ++tail;
    ExitProcess((UINT)WinMain(GetModuleHandleA(0), 0, tail, 0));
}
