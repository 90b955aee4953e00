// Report once, where the error is found, then unwind.
#pragma once

[[noreturn]] void reportFatal(const char *text);
[[noreturn]] void reportHeaderCorrupt();
[[noreturn]] void abortRun();
[[noreturn]] void readError(int code);

#define SFX_HEADER_CORRUPT_TEXT \
    "Palvix Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
#define SFX_NO_MEMORY_TEXT "not enough memory"
#define SFX_NO_RESOURCE_MEMORY_TEXT "no memory for resources"
