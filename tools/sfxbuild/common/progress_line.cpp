// Drawing the progress line. It writes to stderr alone: stdout carries only
// what --help and --version print.
#include "tools/sfxbuild/common/progress_line.h"

#include <stdio.h>
#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

namespace {

void formatBytes(char *out, size_t size, double bytes) {
    const char *units[] = {"B", "KB", "MB", "GB"};
    int unit = 0;
    while (bytes >= 1000 && unit < 3) bytes /= 1000, unit++;
    snprintf(out, size, unit ? "%.1f %s" : "%.0f %s", bytes, units[unit]);
}

}  // namespace

ProgressLine::ProgressLine(const char *what, uint64_t files, uint64_t bytes, bool quiet)
    : what(what), files(files), bytes(bytes), active(!quiet && isatty(2)), start(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() {
    // Left by an error: the message that follows starts on a line of its own.
    if (shown) fputc('\n', stderr);
}

void ProgressLine::show() {
    if (!active) return;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t doneFiles = filesDone, doneBytes = bytesDone;
    char done[32], total[32], rate[32], left[32] = "";
    formatBytes(done, sizeof done, (double)doneBytes);
    formatBytes(total, sizeof total, (double)bytes);
    double perSecond = seconds > 0 ? doneBytes / seconds : 0;
    formatBytes(rate, sizeof rate, perSecond);
    // The first moments give no useful estimate of the time left.
    if (seconds > 1 && perSecond > 0 && doneBytes < bytes) {
        long remaining = (long)((bytes - doneBytes) / perSecond + 0.5);
        snprintf(left, sizeof left, ", %ld:%02ld left", remaining / 60, remaining % 60);
    }
    // Padded so that a shorter line covers a longer one before it.
    fprintf(stderr, "\r%s: %llu/%llu files, %s of %s, %s/s%s   ", what, (unsigned long long)doneFiles,
            (unsigned long long)files, done, total, rate, left);
    fflush(stderr);
    shown = true;
}

void ProgressLine::finish() {
    show();
    if (shown) fputc('\n', stderr);
    shown = false;
}
