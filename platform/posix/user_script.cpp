// The scripted user of the native tests: answers each question from the
// script and records what it was shown. Never used by the stub.
#include "platform/posix/user_script.h"

#include <stdio.h>

#include "engine/user_io.h"

UserScript userScript;

void resetUserScript() { userScript = UserScript(); }

namespace {

// Without a scripted answer the double answers like a careful user: it
// confirms information, keeps existing files and gives up on disk prompts.
int defaultAnswer(unsigned style) {
    switch (style & 0xF) {
    case SFX_MB_OK:
    case SFX_MB_OKCANCEL:
        return SFX_IDOK;
    case SFX_MB_YESNOCANCEL:
        return userScript.overwriteAnswer ? userScript.overwriteAnswer : SFX_IDNO;
    case SFX_MB_YESNO:
        return SFX_IDNO;
    case SFX_MB_ABORTRETRYIGNORE:
        return SFX_IDABORT;
    default:
        return SFX_IDCANCEL;
    }
}

}  // namespace

int userMessageBox(const char *text, const char *caption, unsigned style) {
    if (userScript.beforeAnswer) userScript.beforeAnswer(text ? text : "");
    int answer;
    if (!userScript.answers.empty()) {
        answer = userScript.answers.front();
        userScript.answers.pop_front();
    } else {
        answer = defaultAnswer(style);
    }
    userScript.boxes.push_back({text ? text : "", caption ? caption : "", style, answer});
    if (userScript.echo) fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    return answer;
}

bool pumpMessages() {
    userScript.pumpCalls++;
    return userScript.pumpCalls == userScript.abortAtPump;
}

void userShowBusy(bool busy) { userScript.busy = busy; }

void showUnzipping() { userScript.unzippingShown++; }

void meterSetPosition(uint32_t position) { userScript.meterPositions.push_back(position); }

void meterRefresh() { userScript.meterRefreshes++; }
