// Report once, where the error is found, then unwind.
#pragma once

[[noreturn]] void reportFatal(const char *text);
[[noreturn]] void reportHeaderCorrupt();
// The user stopped the run (confirmed the abort question, gave up on a disk):
// unwinds as an error does, but the process ends as declined.
[[noreturn]] void abortRun();
[[noreturn]] void readError(int code);
// A message text formatted with one argument (a name, a path).
[[noreturn]] void reportFormatted(const char *format, const char *argument);
// A refusal of our own: the row's text formatted with one argument, then
// MSG_REFUSAL_END behind it.
[[noreturn]] void reportRefusal(int row, const char *argument);

// The process's exit code, so that a script that starts the program can tell
// what happened: every entry unzipped, the user cancelled or declined, or an
// error stopped the run or start-up.
#define SFX_EXIT_DONE 0
#define SFX_EXIT_DECLINED 1
#define SFX_EXIT_FAILED 2
// The exit code for a run's (or start-up's) unwind code.
int exitStatus(int unwindCode);

// The English of three rows of the message table, for the moments before the
// table is decoded.
#define SFX_HEADER_CORRUPT_TEXT \
    "Palvix Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
#define SFX_NO_MEMORY_TEXT "not enough memory"
#define SFX_NO_RESOURCE_MEMORY_TEXT "no memory for resources"
