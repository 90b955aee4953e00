// The command Run Palvix starts: the archiver's registered open command with
// our own file as its argument. It only composes: it never starts anything
// nor calls Windows, so native tests can build it.
#pragma once
#include <stdint.h>

#include "image/messages.h"
#include "image/resources.h"

#define ARCHIVER_COMMAND_SIZE 268
#define REGISTERED_COMMAND_LIMIT 261   // what is read of the registered value

// The start result for a command refused before it was started: WinExec's
// own results are never negative.
#define ARCHIVER_COMMAND_TOO_LONG (-1)

#define SFX_COMMAND_TOO_LONG_TEXT messageText(MSG_COMMAND_TOO_LONG)

// Composes the command in place from the registered value (up to the first
// space: the program). False when the program and our quoted path do not
// fit; the command then holds the program alone.
bool composeArchiverCommand(char *command);

// The text shown when the command could not be started: message 14 with a
// WinExec result, or the too-long text naming the program.
void formatStartFailure(char *out, uint32_t capacity, int result, const char *command);
