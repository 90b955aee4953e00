// ExtractSession: the one process-wide record of the extraction engine, and
// the recovery points that failures unwind to.
//
// Every field is plain data, so that an unwind by longjmp leaves nothing with a
// destructor behind. Each field names who writes it and how long it lives.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

#define SFX_PATH_CAPACITY 261        // 260 characters and the terminator
#define SFX_MAX_NAME_LENGTH 65535    // the longest name a record can hold
// An entry's full path: a target folder of 260 characters, a separator, the
// longest name. The buffers of that size lie among the zero-filled data, whose
// pages the system makes only when first touched: a run whose paths stay
// short uses the first page of each and no more, and none can fail to be had.
#define SFX_LONG_PATH_CAPACITY (SFX_PATH_CAPACITY + SFX_MAX_NAME_LENGTH + 1)
// What messages show of a longer path, shortened in the middle.
#define SFX_SHOWN_PATH_LIMIT 260
// A path of the ANSI code page as texts show it: a character of one or two
// bytes is at most three in UTF-8.
#define SFX_SHOWN_ANSI_CAPACITY (3 * SFX_PATH_CAPACITY)
#define SFX_INPUT_SIZE 2048          // InputBuffer: bytes used per refill
#define SFX_OUTPUT_SIZE 2048         // the progress grain; OutputBuffer's size
#define SFX_WINDOW_SIZE 32768        // SlidingWindow
#define SFX_INPUT_ALLOC 2068         // 20 bytes of slack beyond the used part
#define SFX_OUTPUT_ALLOC 2068
#define SFX_WINDOW_ALLOC 32776       // 8 bytes of slack
#define SFX_MESSAGE_BUFFER_SIZE 500
#define SFX_LOCAL_HEADER_SIZE 26

// How the archive goes on past the program's own file: on disks of a set, or
// in volume files beside the program.
#define SPANNED_DISKS 1
#define SPANNED_BESIDE 2

// Unwind codes.
#define UNWIND_CANCELLED 1   // Cancel at an overwrite question
#define UNWIND_ABORTED 2     // fatal error, confirmed abort, or a disk given up

// A saved execution context. The stub unwinds with __builtin_longjmp, which
// needs no runtime library but can only carry the value 1, so the code travels
// in ExtractSession.unwindCode. Native builds use the C library's setjmp so
// that the sanitizers see the unwind.
#if defined(SFX_FREESTANDING)
struct RecoveryPoint {
    void *context[5];
};
#define SFX_SETJMP(rp) __builtin_setjmp((rp).context)
#else
#include <setjmp.h>
struct RecoveryPoint {
    jmp_buf context;
};
#define SFX_SETJMP(rp) setjmp((rp).context)
#endif

// What a record says of its entry's data, with ZIP64 values in place of the
// saturated 32-bit slots: the layout of a ZIP64 data descriptor behind its
// signature, so that one comparison checks a descriptor against it, and one
// digest of it stands for the same values in a local and a central header.
// The sizes are kept as halves, low first (the file's byte order): a 64-bit
// value is only ever copied in, never computed with, on the way.
struct RecordSizes {
    uint32_t crc;
    uint32_t compressed[2];
    uint32_t uncompressed[2];
};
static_assert(sizeof(RecordSizes) == 20, "a ZIP64 descriptor's body");

struct ExtractSession {
    // --- set at start-up (ui/ or the native harness) ---------------------------
    char selfPath[SFX_PATH_CAPACITY];     // own file, long-name form; start-up; process
    char *messageBuffer;                  // 500 bytes for formatted messages; start-up; process

    // --- archive and output files ------------------------------------------------
    FileHandle archiveFile;   // own file or current volume; openSelf/promptForDisk; closed by closeSession
    FileHandle outputFile;    // file being written; createOutput..finishEntry; 0 between entries

    // --- paths and texts of the current entry --------------------------------------
    char targetFolder[SFX_PATH_CAPACITY];  // Unzip-to folder; payload, command line, dialog
    char entryPath[SFX_LONG_PATH_CAPACITY];     // entry name as read, then the full output path
    char entryLabel[SFX_LONG_PATH_CAPACITY];    // what messages and the status line show for the entry,
                                           // as texts are shown (platformShowsUtf8); shownPath
    char verifiedFolder[SFX_LONG_PATH_CAPACITY]; // a folder path, ending in '\', that exists with all its
                                           // parents; createFolders; emptied at the start of each run
    char tempPath[SFX_LONG_PATH_CAPACITY];      // the file being written in place of an existing one,
                                           // while it exists, else empty; createOutput..finishEntry,
                                           // removed by runExtraction after an unwind
    uint32_t utf8From;          // where entryPath's UTF-8 part begins (the name of an entry marked
                                // UTF-8), or SFX_ANSI_ONLY; processEntry, composeOutputPath
    int32_t verifiedUtf8;       // verifiedFolder was built from a UTF-8 name; createFolders

    // --- options and password ------------------------------------------------------
    int32_t overwriteAll;       // "Overwrite files without prompting"; start-up, dialog
    char *password;             // last password typed, or 0; password dialog; process
    int32_t passwordRequired;   // SFXOPT_PASSWORD at start-up, then flag bit 0 per entry
    int32_t hasDescriptor;      // flag bit 3 of the current entry
    int32_t replacing;          // the current file entry's path exists already; confirmOverwrite

    // --- the current local header ----------------------------------------------------
    uint8_t localHeader[SFX_LOCAL_HEADER_SIZE];  // body after the signature; readLocalHeader
    uint64_t compressedLeft;    // entry bytes not yet read from the file; counted down by fillInput
    RecordSizes recordSizes;    // the local header's, ZIP64 values taken; readLocalHeader, processEntry
    int32_t zip64Record;        // the local header carried a ZIP64 field; its descriptor has 8-byte sizes
    uint64_t utcTimes[3];       // modified, accessed, created in 100 ns since 1601 (UTC), from the
                                // local extra field, 0 where it gives none; processEntry..finishEntry

    // --- byte source -------------------------------------------------------------------
    uint8_t *inputBuffer;       // 2068 bytes; openArchive..closeSession
    const uint8_t *inputPos;    // next byte nextByte delivers
    int32_t inputLeft;          // bytes left at inputPos

    // --- output staging --------------------------------------------------------------
    uint8_t *outputBuffer;      // 2068 bytes; openArchive..closeSession (an entry's tail now
                                // leaves with its last window: nothing is staged here)
    uint8_t *outputPos;         // next free byte of outputBuffer or of the memory target
    uint8_t *outputLimit;       // memory mode: end of the memory target; writes never pass it
    int32_t outputFill;         // bytes staged: 0 once an entry's last window is written
    uint64_t outputLeft;        // bytes the entry may still write: its listed size; extractEntry
    int32_t memoryMode;         // the decoder writes into memory (resource inflation only)

    // --- Deflate decoder (engine/inflate.cpp only) --------------------------------------
    uint8_t *window;            // 32776 bytes; openArchive..closeSession; never cleared
    uint32_t bitBuffer;
    uint16_t bitCount;
    uint16_t windowPos;
    uint16_t windowFilled;      // the current stream has filled the window once: every
                                // distance up to 32768 refers to its own output
    uint16_t fetchedByte;       // where nextByte stores each byte; never cleared
    uint16_t phantomBits;       // bits in bitBuffer that came from past the end of the data

    // --- checksums and cipher ------------------------------------------------------------
    uint32_t crc;
    uint32_t crcTable[256];     // built once by openArchive
    uint32_t keys[3];           // traditional cipher state

    // --- progress of the current run --------------------------------------------------
    uint32_t bytesDone;         // whole 2048-byte blocks written this run, counted in blocks so that
                                // 32 bits reach 8 TiB (output staging)
    uint32_t progressMark;      // bytesDone at the last meter update
    int32_t meterNameDue;       // the file being written has not yet been named to the meter;
                                // set as each file is created, cleared by output staging
    int32_t filesDone;          // file entries finished this run
    int32_t meterVisible;       // the meter is shown instead of the status line
    int32_t running;            // a run is in progress
    int32_t autoMode;           // unattended mode

    // --- the central directory (directory_check.cpp) ------------------------------------
    int32_t listedChecked;      // the walk is held to the directory; readDirectory at start-up
    uint32_t listedCount;       // headers the directory holds; readDirectory
    uint32_t listedStart;       // where its first header lies: offset in disk listedDisk (0: the
    uint16_t listedDisk;        // program's own file, n: volume n + 1 beside it); readDirectory
    uint32_t listedNext;        // headers read this run; rewindDirectory at each run's start

    // --- spanned archives ----------------------------------------------------------------
    int32_t spanned;            // SPANNED_DISKS, SPANNED_BESIDE or 0; openArchive
    int32_t volumesAreExe;
    uint16_t volumeNumber;

    // --- front end link ----------------------------------------------------------------------
    void *mainWindow;           // main dialog or 0; owner of every message box

    // --- unwinding ---------------------------------------------------------------------------
    RecoveryPoint *recovery;    // the active point: the run's while a run is on, else start-up's
    int32_t unwindCode;         // code carried to the point by the last unwind
    int32_t userStopped;        // that unwind was the user's choice (abortRun); reset by each run
};

extern ExtractSession session;

// Unwinds to the active recovery point; the point's owner reads the code from
// session.unwindCode. Establish a point with:
//     if (SFX_SETJMP(point) != 0) { code = session.unwindCode; ... }
// in the function that owns it, then make it active with session.recovery = &point.
[[noreturn]] void unwindTo(int code);
