// Installer mode: unzip (into a fresh folder under TEMP with --temp), start
// the program, hand its exit code on, remove the fresh folder. It never
// deletes any folder but the one it made itself.
//
// The program starts only after a successful unzip; an unzip that failed or
// was cancelled keeps its exit code (2 or 1), so a script can tell that the
// program never ran. While the program runs the dialog is gone: nothing of
// ours can stop responding.
//
// The installer's state lives here and is written nowhere else; the main
// dialog reads the fresh folder and reports a successful unzip through the
// functions below.
#include "ui/installer.h"

#include <windows.h>

#include "engine/errors.h"
#include "engine/session.h"
#include "engine/user_io.h"
#include "image/messages.h"
#include "image/payload_text.h"
#include "image/resources.h"
#include "image/sfx_config.h"
#include "platform/platform.h"
#include "ui/default_folder.h"

#define NO_TEMP_FOLDER_TEXT messageText(MSG_NO_TEMP_FOLDER)
#define NOT_STARTED_TEXT messageText(MSG_NOT_STARTED)
#define BAD_SWITCHES_TEXT messageText(MSG_BAD_SWITCHES)
#define BAD_LINE_TEXT messageText(MSG_BAD_LINE)

static struct {
    char *passedSwitches;   // the command tail behind "--", for the program; start-up; process
    char madeFolder[SFX_PATH_CAPACITY];   // --temp: the fresh folder under TEMP, the only one ever
                            // deleted, or empty; written by start-up alone (nothing the user can
                            // type or browse to reaches it), emptied when it is deleted
    bool unzipDone;         // an Unzip succeeded and the program is to run; main dialog
} install;

bool installerMode() { return payloadText.runText != 0; }

const char *installFolder() { return install.madeFolder; }

void noteUnzipDone() { install.unzipDone = true; }

void splitPassedSwitches(char *tail) {
    install.passedSwitches = (char *)"";
    bool quoted = false;
    for (char *p = tail; *p; ++p) {
        if (*p == '"') quoted = !quoted;
        if (quoted || p[0] != '-' || p[1] != '-' || (p != tail && p[-1] != ' ') || (p[2] && p[2] != ' ')) continue;
        install.passedSwitches = p[2] ? p + 3 : p + 2;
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
    if (defaultTargetFolder(base) && platformMakeUniqueFolder(base, install.madeFolder)) {
        lstrcpynA(session.targetFolder, install.madeFolder, SFX_PATH_CAPACITY);
        session.autoMode = 1;
        return true;
    }
    install.madeFolder[0] = 0;
    char shown[SFX_SHOWN_ANSI_CAPACITY];
    platformAnsiToShown(base, shown, sizeof shown);
    platformFormat(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, NO_TEMP_FOLDER_TEXT, shown);
    userMessageBox(session.messageBuffer, SFX_CAPTION, MB_OK | MB_ICONERROR);
    return false;
}

// What is deleted is decided here and only here: the folder start-up made,
// never the Unzip-to folder, which the user may have typed or browsed to and
// which may hold their own files.
void removeInstallFolder() {
    if (install.madeFolder[0]) platformDeleteTree(install.madeFolder);
    install.madeFolder[0] = 0;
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
    int result = platformStartProgram(session.targetFolder, program, arguments, install.passedSwitches, wait, &code);
    if (result == SFX_RUN_DONE) return wait ? (int32_t)code : SFX_EXIT_DONE;
    char name[PAYLOAD_RUN_TEXT_SIZE];
    platformUtf8ToShown(program, name, sizeof name);
    const char *text = result == SFX_RUN_BAD_SWITCHES ? BAD_SWITCHES_TEXT
                       : result == SFX_RUN_BAD_LINE   ? BAD_LINE_TEXT
                                                      : NOT_STARTED_TEXT;
    platformFormat(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, text, name);
    userMessageBox(session.messageBuffer, SFX_CAPTION, MB_OK | MB_ICONERROR);
    return SFX_EXIT_FAILED;
}

int32_t finishInstall(int32_t exitCode) {
    if (install.unzipDone) exitCode = runProgram();
    removeInstallFolder();
    return exitCode;
}
