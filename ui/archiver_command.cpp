// Composing the archiver's command line; see archiver_command.h. Our path is
// never cut to fit: a command too long is refused.
#include "ui/archiver_command.h"

#include "engine/session.h"
#include "engine/text.h"
#include "image/messages.h"
#include "image/resources.h"
#include "image/sfx_config.h"
#include "platform/platform.h"

bool composeArchiverCommand(char *command) {
    char *space = command;
    while (*space && *space != ' ') ++space;
    // A value without a space is started as it stands, with nothing added.
    if (!*space) return true;

    // A command that would not fit is refused, not cut: a cut path would
    // hand the archiver some other file.
    char *argument = space + 1;
    uint32_t room = ARCHIVER_COMMAND_SIZE - (uint32_t)(argument - command);
    uint32_t pathLength = textLength(session.selfPath);
    if (pathLength + 2 >= room) {
        *space = 0;
        return false;
    }
    platformFormat(argument, room, "\"%s\"", session.selfPath);

    // Volumes of such a set are stored as .zip files: the three characters
    // before the closing quote become "zip", inside our own path only.
    if (configHas(SFXOPT_SPANNED) && !configHas(SFXOPT_VOLUME_EXE) && pathLength >= 3) {
        char *closingQuote = argument + pathLength + 1;
        closingQuote[-3] = 'z';
        closingQuote[-2] = 'i';
        closingQuote[-1] = 'p';
    }
    return true;
}

// The command is the registry's and our own path, both in the ANSI code page.
void formatStartFailure(char *out, uint32_t capacity, int result, const char *command) {
    char shown[3 * ARCHIVER_COMMAND_SIZE];
    platformAnsiToShown(command, shown, sizeof shown);
    if (result == ARCHIVER_COMMAND_TOO_LONG)
        platformFormat(out, capacity, SFX_COMMAND_TOO_LONG_TEXT, shown);
    else
        platformFormat(out, capacity, messageText(MSG_RUN_ERROR), result, shown);
}
