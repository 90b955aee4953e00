// The one updating line on stderr that shows a build's progress: files and
// bytes done, the rate and the time left. Nothing appears when stderr is not a
// terminal or when quiet.
#pragma once
#include <stdint.h>

#include <atomic>
#include <chrono>

class ProgressLine {
public:
    ProgressLine(const char *what, uint64_t files, uint64_t bytes, bool quiet);
    ~ProgressLine();
    // Safe from any thread; show() draws what was added, from one thread.
    void add(uint64_t files, uint64_t bytes) {
        filesDone += files;
        bytesDone += bytes;
    }
    void show();
    void finish();   // the last state, and a new line

private:
    const char *what;
    uint64_t files, bytes;
    bool active, shown = false;
    std::atomic<uint64_t> filesDone{0}, bytesDone{0};
    std::chrono::steady_clock::time_point start;
};
