// The main dialog's other buttons: About, Help, Browse (through the shell's
// folder picker, loaded at run time) and Run Palvix (the archiver registered
// for the palvix class). None of them ever ends the dialog itself: the dialog
// does, on runArchiver's word.
#include "ui/secondary_commands.h"

#include <shlobj.h>

#include "engine/paths.h"
#include "engine/session.h"
#include "engine/user_io.h"
#include "image/dialog_ids.h"
#include "image/messages.h"
#include "image/resources.h"
#include "platform/platform.h"
#include "ui/archiver_command.h"
#include "ui/display_text.h"
#include "ui/ui_state.h"

// Message 38 with the longest file name there can be, as texts show it:
// Help always shows the whole name.
#define HELP_TEXT_SIZE (SFX_MESSAGE_BUFFER_SIZE + SFX_SHOWN_ANSI_CAPACITY)
#define LAST_WINEXEC_ERROR 31
#define UNZIP_TO_TITLE_UNITS 128

typedef HRESULT(WINAPI *GetMallocFunction)(IMalloc **);
typedef LPITEMIDLIST(WINAPI *BrowseForFolderFunction)(LPBROWSEINFOA);
typedef BOOL(WINAPI *PathFromIdListFunction)(LPCITEMIDLIST, LPSTR);

void showAbout(HWND dialog) {
    userMessageBox(messageText(MSG_ABOUT), SFX_CAPTION, MB_OK);
}

void showHelp() {
    char name[SFX_SHOWN_ANSI_CAPACITY], text[HELP_TEXT_SIZE];
    platformAnsiToShown(fileNamePart(session.selfPath), name, sizeof name);
    platformFormat(text, sizeof text, messageText(MSG_HELP), name);
    userMessageBox(text, SFX_CAPTION, MB_OK);
}

void browseFolder(HWND dialog) {
    IMalloc *allocator = 0;
    if (((GetMallocFunction)ui.getMalloc)(&allocator) != S_OK || !allocator) return;
    // Room for the name either call writes, in its own kind of character;
    // the wide call's record differs from the ANSI one only in those kinds.
    WCHAR displayName[MAX_PATH + 1], title[UNZIP_TO_TITLE_UNITS];
    BROWSEINFOA info;
    __builtin_memset(&info, 0, sizeof info);
    info.hwndOwner = dialog;
    info.pszDisplayName = (LPSTR)displayName;
    info.lpszTitle = messageText(MSG_UNZIP_TO_FOLDER);
    if (platformShowsUtf8()) {
        wideShown(info.lpszTitle, title, UNZIP_TO_TITLE_UNITS);
        info.lpszTitle = (LPCSTR)title;
    }
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
    LPITEMIDLIST item = ((BrowseForFolderFunction)ui.browseForFolder)(&info);
    if (item) {
        // The choice goes to the field alone; Unzip reads it from there.
        char chosen[MAX_PATH + 1];
        if (((PathFromIdListFunction)ui.pathFromIdList)(item, chosen)) SetDlgItemTextA(dialog, IDC_FOLDER, chosen);
        allocator->Free(item);
    }
    allocator->Release();
}

static void reportStartFailure(int result, const char *command) {
    formatStartFailure(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, result, command);
    userMessageBox(session.messageBuffer, SFX_CAPTION, MB_OK);
}

bool runArchiver() {
    char command[ARCHIVER_COMMAND_SIZE];
    __builtin_memset(command, 0, sizeof command);
    LONG size = REGISTERED_COMMAND_LIMIT;
    // With Shift held down the user gets the archiver's description even
    // when it is installed.
    bool installed = GetKeyState(VK_SHIFT) >= 0 &&
                     RegQueryValueA(HKEY_CLASSES_ROOT, ARCHIVER_COMMAND_KEY, command, &size) ==
                         ERROR_SUCCESS;
    if (!installed) {
        userMessageBox(messageText(MSG_ARCHIVER_MISSING), SFX_CAPTION, MB_OK);
        return false;
    }
    command[REGISTERED_COMMAND_LIMIT - 1] = 0;
    if (!composeArchiverCommand(command)) {
        reportStartFailure(ARCHIVER_COMMAND_TOO_LONG, command);
        return false;
    }
    UINT result = WinExec(command, SW_SHOWNORMAL);
    if (result > LAST_WINEXEC_ERROR) return true;
    reportStartFailure((int)result, command);
    return false;
}
