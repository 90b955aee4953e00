// Installer mode: unzip (into a fresh folder under TEMP with --temp), start
// the program, hand its exit code on, remove the fresh folder.
//
// The program starts only after a successful unzip; an unzip that failed or
// was cancelled keeps its exit code (2 or 1), so a script can tell that the
// program never ran. While the program runs the dialog is gone: nothing of
// ours can stop responding.
#include "ui/installer.h"

#include <windows.h>

#include "engine/errors.h"
#include "engine/session.h"
#include "engine/user_io.h"
#include "image/messages.h"
#include "image/payload_text.h"
#include "image/sfx_config.h"
#include "platform/platform.h"
#include "ui/default_folder.h"
#include "ui/ui_state.h"

#define NO_TEMP_FOLDER_TEXT "Cannot create a folder in %s"
#define NOT_STARTED_TEXT "Cannot start %s"
#define BAD_SWITCHES_TEXT "Switches for %s may not hold & | < > ^ %% !"
#define BAD_LINE_TEXT "Cannot start %s: its command line is damaged or too long"

bool installerMode() { return payloadText.runText != 0; }

void splitPassedSwitches(char *tail) {
    ui.passedSwitches = (char *)"";
    bool quoted = false;
    for (char *p = tail; *p; ++p) {
        if (*p == '"') quoted = !quoted;
        if (quoted || p[0] != '-' || p[1] != '-' || (p != tail && p[-1] != ' ') || (p[2] && p[2] != ' ')) continue;
        ui.passedSwitches = p[2] ? p + 3 : p + 2;
        // "/auto C:\Out -- /quiet": the folder ends before the spaces.
        while (p > tail && p[-1] == ' ') --p;
        *p = 0;
        return;
    }
}

bool prepareInstallFolder() {
    if (!(sfxConfig.runFlags & SFXRUN_TEMP)) return true;
    char base[UI_FOLDER_WORK_SIZE];
    __builtin_memset(base, 0, sizeof base);
    if (defaultTargetFolder(base) && platformMakeUniqueFolder(base, ui.madeFolder)) {
        lstrcpynA(session.targetFolder, ui.madeFolder, SFX_PATH_CAPACITY);
        session.autoMode = 1;
        return true;
    }
    ui.madeFolder[0] = 0;
    platformFormat(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, NO_TEMP_FOLDER_TEXT, base);
    userMessageBox(session.messageBuffer, SFX_CAPTION, MB_OK | MB_ICONERROR);
    return false;
}

// What is deleted is decided here and only here: the folder start-up made,
// never the Unzip-to folder, which the user may have typed or browsed to and
// which may hold their own files.
void removeInstallFolder() {
    if (ui.madeFolder[0]) platformDeleteTree(ui.madeFolder);
    ui.madeFolder[0] = 0;
}

// The run text is "PROGRAM" ARGUMENTS, the program's name in quotes.
static int32_t runProgram() {
    char *program = payloadText.runText + 1;
    char *arguments = program;
    while (*arguments && *arguments != '"') ++arguments;
    if (*arguments) *arguments++ = 0;
    while (*arguments == ' ') ++arguments;
    bool wait = !(sfxConfig.runFlags & SFXRUN_NO_WAIT);
    uint32_t code = 0;
    int result = platformStartProgram(session.targetFolder, program, arguments, ui.passedSwitches, wait, &code);
    if (result == SFX_RUN_DONE) return wait ? (int32_t)code : SFX_EXIT_DONE;
    char name[SFX_PATH_CAPACITY];
    platformUtf8ToAnsi(program, name, sizeof name);
    const char *text = result == SFX_RUN_BAD_SWITCHES ? BAD_SWITCHES_TEXT
                       : result == SFX_RUN_BAD_LINE   ? BAD_LINE_TEXT
                                                      : NOT_STARTED_TEXT;
    platformFormat(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, text, name);
    userMessageBox(session.messageBuffer, SFX_CAPTION, MB_OK | MB_ICONERROR);
    return SFX_EXIT_FAILED;
}

int32_t finishInstall(int32_t exitCode) {
    if (ui.unzipDone) exitCode = runProgram();
    removeInstallFolder();
    return exitCode;
}
