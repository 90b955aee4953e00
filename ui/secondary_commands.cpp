// The main dialog's other buttons: About, Help, Browse (through the shell's
// folder picker, loaded at run time) and Run Palvix (the archiver registered
// for the palvix class).
#include "ui/secondary_commands.h"

#include <shlobj.h>

#include "engine/paths.h"
#include "engine/session.h"
#include "engine/user_io.h"
#include "image/messages.h"
#include "image/resources.h"
#include "image/sfx_config.h"
#include "platform/platform.h"
#include "ui/main_dialog.h"
#include "ui/ui_state.h"

// Message 38 with the longest file name there can be: Help always shows the
// whole name.
#define HELP_TEXT_SIZE (SFX_MESSAGE_BUFFER_SIZE + SFX_PATH_CAPACITY)
#define COMMAND_SIZE 268
#define REGISTERED_COMMAND_LIMIT 261
#define LAST_WINEXEC_ERROR 31

typedef HRESULT(WINAPI *GetMallocFunction)(IMalloc **);
typedef LPITEMIDLIST(WINAPI *BrowseForFolderFunction)(LPBROWSEINFOA);
typedef BOOL(WINAPI *PathFromIdListFunction)(LPCITEMIDLIST, LPSTR);

static HWND mainWindow() { return (HWND)session.mainWindow; }

void showAbout(HWND dialog) {
    MessageBoxA(dialog, messageText(MSG_ABOUT), SFX_CAPTION, MB_OK);
}

void showHelp() {
    char text[HELP_TEXT_SIZE];
    platformFormat(text, sizeof text, messageText(MSG_HELP), fileNamePart(session.selfPath));
    MessageBoxA(mainWindow(), text, SFX_CAPTION, MB_OK);
}

void browseFolder(HWND dialog) {
    IMalloc *allocator = 0;
    if (((GetMallocFunction)ui.getMalloc)(&allocator) != S_OK || !allocator) return;
    char displayName[MAX_PATH + 1];
    BROWSEINFOA info;
    __builtin_memset(&info, 0, sizeof info);
    info.hwndOwner = dialog;
    info.pszDisplayName = displayName;
    info.lpszTitle = messageText(MSG_UNZIP_TO_FOLDER);
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
    LPITEMIDLIST item = ((BrowseForFolderFunction)ui.browseForFolder)(&info);
    if (item) {
        if (((PathFromIdListFunction)ui.pathFromIdList)(item, session.targetFolder))
            SetDlgItemTextA(dialog, IDC_FOLDER, session.targetFolder);
        allocator->Free(item);
    }
    allocator->Release();
}

static void reportStartFailure(int result, const char *command) {
    platformFormat(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, messageText(MSG_RUN_ERROR),
                   result, command);
    MessageBoxA(mainWindow(), session.messageBuffer, SFX_CAPTION, MB_OK);
}

// The registered command up to its first space, then our own path in quotes.
// A command that would not fit is refused, not cut: a cut path would hand the
// archiver some other file.
static bool composeCommand(char *command) {
    char *space = command;
    while (*space && *space != ' ') ++space;
    if (*space) {
        char *argument = space + 1;
        int room = COMMAND_SIZE - (int)(argument - command);
        if (lstrlenA(session.selfPath) + 2 >= room) {
            *space = 0;
            return false;
        }
        platformFormat(argument, (uint32_t)room, "\"%s\"", session.selfPath);
    }
    // Volumes of such a set are stored as .zip files.
    if (configHas(SFXOPT_SPANNED) && !configHas(SFXOPT_VOLUME_EXE)) {
        int length = lstrlenA(command);
        if (length >= 4) __builtin_memcpy(command + length - 4, "zip", 3);
    }
    return true;
}

bool runArchiver() {
    char command[COMMAND_SIZE];
    __builtin_memset(command, 0, sizeof command);
    LONG size = REGISTERED_COMMAND_LIMIT;
    // With Shift held down the user gets the archiver's description even
    // when it is installed.
    bool installed = GetKeyState(VK_SHIFT) >= 0 &&
                     RegQueryValueA(HKEY_CLASSES_ROOT, ARCHIVER_COMMAND_KEY, command, &size) ==
                         ERROR_SUCCESS;
    if (!installed) {
        MessageBoxA(mainWindow(), messageText(MSG_ARCHIVER_MISSING), SFX_CAPTION, MB_OK);
        return false;
    }
    command[REGISTERED_COMMAND_LIMIT - 1] = 0;
    if (!composeCommand(command)) {
        reportStartFailure(0, command);
        return false;
    }
    UINT result = WinExec(command, SW_SHOWNORMAL);
    if (result > LAST_WINEXEC_ERROR) return true;
    reportStartFailure((int)result, command);
    return false;
}
