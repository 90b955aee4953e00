// The user, natively: a scripted double that answers the engine's questions and
// records everything it was shown, so tests can assert the exact texts.
#pragma once
#include <stdint.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

struct ShownBox {
    std::string text;
    std::string caption;
    unsigned style;
    int answer;
};

struct UserScript {
    std::vector<ShownBox> boxes;          // every message box, in order
    std::deque<int> answers;              // answers to give, in order (SFX_ID*)
    int overwriteAnswer = 0;              // answer to Yes/No/Cancel boxes once answers run out; 0 = No
    int pumpCalls = 0;
    int abortAtPump = -1;                 // pumpMessages returns true on this call (1-based); -1 never
    int unzippingShown = 0;               // showUnzipping calls
    std::vector<uint32_t> meterPositions; // MTR_SETPOS values
    int meterRefreshes = 0;
    bool busy = false;                    // the wait cursor is shown
    bool echo = false;                    // print each box to stderr as it is shown
    std::function<void(const std::string &text)> beforeAnswer;   // runs as each box is shown
                                                                   // (a test changes the disk here)
};

extern UserScript userScript;
void resetUserScript();
