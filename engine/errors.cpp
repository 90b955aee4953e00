// One place where every fatal error is shown and unwound: a breakpoint on
// reportFatal sees them all. Never returns, and never cleans up itself: the
// recovery point of the run or of start-up does.
#include "engine/errors.h"

#include "engine/session.h"
#include "engine/user_io.h"
#include "image/messages.h"
#include "image/resources.h"
#include "engine/text.h"

void reportFatal(const char *text) {
    session.userStopped = 0;   // an error, even after the user stopped an earlier run
    userMessageBox(text, SFX_CAPTION, SFX_MB_OK | SFX_MB_ICONERROR);
    unwindTo(UNWIND_ABORTED);
}

void reportHeaderCorrupt() { reportFatal(messageTextOr(MSG_HEADER_CORRUPT, SFX_HEADER_CORRUPT_TEXT)); }

void abortRun() {
    session.userStopped = 1;
    unwindTo(UNWIND_ABORTED);
}

int exitStatus(int unwindCode) {
    if (unwindCode == 0) return SFX_EXIT_DONE;
    if (unwindCode == UNWIND_CANCELLED || session.userStopped) return SFX_EXIT_DECLINED;
    return SFX_EXIT_FAILED;
}

// The path is selfPath even while a volume file is being read: users know
// the file they started, not the volume names.
void readError(int code) {
    char shown[SFX_SHOWN_ANSI_CAPACITY];
    platformAnsiToShown(session.selfPath, shown, sizeof shown);
    char *text = session.messageBuffer;
    int used = platformFormat(text, SFX_MESSAGE_BUFFER_SIZE, messageText(MSG_READ_ERROR), shown);
    platformFormat(text + used, SFX_MESSAGE_BUFFER_SIZE - used, " <%d>", code);
    reportFatal(text);
}

void reportFormatted(const char *format, const char *argument) {
    platformFormat(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, format, argument);
    reportFatal(session.messageBuffer);
}

void reportRefusal(int row, const char *argument) {
    platformFormat(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, messageText(row), argument);
    appendText(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, messageText(MSG_REFUSAL_END));
    reportFatal(session.messageBuffer);
}
