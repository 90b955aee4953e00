// The extraction run and the walk over the archive's records: the top of the
// engine, which the front end calls and which calls every room below it.
// Reads no field of a local record beyond its fixed part (the local record's
// room does) and writes nothing itself.
//
// Record format notes (PKWARE's application note; all numbers little-endian,
// all offsets absolute in the file). The walk never consults the central
// directory: it reads one 4-byte signature after another from the archive's
// first byte and dispatches on it.
//   local file header    PK 03 04 + 26-byte body (kept whole in localHeader)
//                        + name + extra field + data [+ 16-byte descriptor]
//   central header       PK 01 02 + 42-byte body + name + extra + comment;
//                        skipped, only the name length is checked
//   end of central dir   PK 05 06 + 18-byte body + comment; ends the walk
//   ZIP64 end record     PK 06 06, in front of its locator and the end
//                        record; ends the walk as the end record does
//   spanning marker      PK 0 0, stepped over
//   split marker         PK 07 08, stepped over as a disk set's first
//                        record, refused anywhere else
// The local headers carry everything extraction needs; the central directory
// is read once at start-up only to hold the walk to what it lists
// (directory_check.cpp).
#include "engine/archive_run.h"

#include "engine/archive_file.h"
#include "engine/byte_source.h"
#include "engine/crc32.h"
#include "engine/directory_check.h"
#include "engine/entry_output.h"
#include "engine/errors.h"
#include "engine/local_record.h"
#include "engine/session.h"
#include "engine/user_io.h"
#include "engine/text.h"
#include "image/integrity.h"
#include "image/messages.h"
#include "image/payload_text.h"
#include "image/resource_unpack.h"
#include "image/resources.h"
#include "image/sfx_config.h"
#include "image/translation.h"
#include "platform/platform.h"

#define CENTRAL_HEADER_SIZE 42
#define END_RECORD_SIZE 18

static uint8_t localHeaderSignature[4];
static uint8_t centralHeaderSignature[4];
static uint8_t endRecordSignature[4];
static uint8_t spanMarkerSignature[4];
static uint8_t splitMarkerSignature[4];
static uint8_t zip64EndSignature[4];

// The image carries each signature without its leading 'P', so a tool that
// scans the finished file for ZIP records finds only the appended archive's.
// The tails are read through a volatile pointer: otherwise the compiler may
// fold 'P' and the tail into one 32-bit constant in the code, which is exactly
// the byte sequence we must not carry.
static const char signatureTails[6][4] = {"K\3\4", "K\1\2", "K\5\6", "K00", "K\7\10", "K\6\6"};

static void formSignature(uint8_t *signature, int row) {
    const volatile char *tail = signatureTails[row];
    signature[0] = 'P';
    for (int i = 0; i < 3; ++i) signature[i + 1] = (uint8_t)tail[i];
}

static bool sameSignature(const uint8_t *bytes, const uint8_t *signature) {
    return bytes[0] == signature[0] && bytes[1] == signature[1] && bytes[2] == signature[2] &&
           bytes[3] == signature[3];
}

static void nextVolume() { promptForDisk((uint16_t)(session.volumeNumber + 1), session.volumesAreExe != 0); }

void openSelf() {
    session.archiveFile = platformOpenRead(session.selfPath, SFX_SHARE_DENY_WRITE);
    if (!session.archiveFile) reportHeaderCorrupt();
    archiveForget();
}

void openArchive() {
    // As little as possible runs before the image is known to be whole: a
    // changed byte of code that ran first could take the program down before
    // the check could refuse it.
    buildCrcTable();
    openSelf();
    if (sfxConfig.imageCrc != 0) {
        char signature[SFX_CONFIG_SIGNATURE_SIZE];
        for (int i = 0; i < SFX_CONFIG_SIGNATURE_SIZE; ++i) signature[i] = sfxConfig.signature[i];
        checkImageCrc(sfxConfig.archiveOffset, sfxConfig.imageCrc, signature);
    }
    formSignature(localHeaderSignature, 0);
    formSignature(centralHeaderSignature, 1);
    formSignature(endRecordSignature, 2);
    formSignature(spanMarkerSignature, 3);
    formSignature(splitMarkerSignature, 4);
    formSignature(zip64EndSignature, 5);
    session.spanned = configHas(SFXOPT_SPANNED) ? SPANNED_DISKS : configHas(SFXOPT_VOLUMES_BESIDE) ? SPANNED_BESIDE : 0;
    session.volumesAreExe = configHas(SFXOPT_VOLUME_EXE) ? 1 : 0;
    session.volumeNumber = 1;

    session.window = (uint8_t *)platformAlloc(SFX_WINDOW_ALLOC);
    session.inputBuffer = (uint8_t *)platformAlloc(SFX_INPUT_ALLOC);
    session.outputBuffer = (uint8_t *)platformAlloc(SFX_OUTPUT_ALLOC);
    if (!session.window || !session.inputBuffer || !session.outputBuffer) reportHeaderCorrupt();

    inflateResources();
    loadTranslation();
    if (session.spanned == SPANNED_DISKS) promptForDisk(1, true);
    readPayloadText();
    readDirectory();
}

int runExtraction() {
    session.running = 1;
    session.userStopped = 0;
    RecoveryPoint runPoint;
    RecoveryPoint *volatile outer = session.recovery;
    int code = 0;
    if (SFX_SETJMP(runPoint) != 0) code = session.unwindCode;
    session.recovery = &runPoint;
    userShowBusy(true);

    if (code == 0) {
        // Folders may have gone since the last run.
        session.verifiedFolder[0] = 0;
        rewindDirectory();
        if (session.spanned) promptForDisk(1, session.volumesAreExe != 0);
        // ".ZIP" volumes hold the archive alone, from their first byte; a
        // program that starts a set holds it behind the stub.
        if (session.spanned != SPANNED_DISKS || session.volumesAreExe) {
            uint32_t offset = sfxConfig.archiveOffset;
            if (archiveSeek((int32_t)offset, SFX_SEEK_SET) != (int32_t)offset)
                reportFatal(messageText(MSG_IO_ERROR));
        }
        walkRecords();
    } else {
        // What was written of a new file stays on disk; a file that was to
        // replace another goes, and the other stays as it was.
        if (session.outputFile) platformClose(session.outputFile);
        session.outputFile = 0;
        discardTemporary();
    }

    userShowBusy(false);
    session.running = 0;
    session.recovery = outer;
    return code;
}

void walkRecords() {
    // A disk set starts with the split marker, which other tools expect
    // there; anywhere else it is no record.
    bool setStart = session.spanned != 0;
    for (;; setStart = false) {
        uint8_t signature[4];
        if (archiveRead(signature, 4) != 4) {
            // A signature is never split across disks: the short bytes go.
            // Volumes beside the program were read on across their ends
            // already.
            if (session.spanned != SPANNED_DISKS) readError(9);
            nextVolume();
            if (archiveRead(signature, 4) != 4) readError(8);
        }
        if (sameSignature(signature, localHeaderSignature)) {
            if (session.listedChecked) checkListed(archivePosition());
            readLocalHeader();
        } else if (sameSignature(signature, centralHeaderSignature)) {
            // The central directory of a disk set lies on the last disk, which
            // is never asked for: the walk ends at its first header.
            if (session.spanned) return;
            skipCentralHeader();
        } else if (sameSignature(signature, endRecordSignature)) {
            checkAllListed();
            skipEndRecord();
            return;
        } else if (sameSignature(signature, zip64EndSignature)) {
            checkAllListed();
            return;
        } else if (!sameSignature(signature, spanMarkerSignature) &&
                   !(setStart && sameSignature(signature, splitMarkerSignature))) {
            // Every skip is counted to the byte, on a disk set too, so the
            // next record is exactly where the walk stands; bytes that are
            // no record are refused, never searched through. A descriptor
            // is only skipped behind an entry whose flags announce it. The
            // one thing a set may hold behind its last record on a disk is
            // the padding and signature of disk 1's program: that disk ends
            // there.
            if (!session.spanned || !firstDiskEndsAt(archivePosition() - 4))
                reportFatal(messageText(MSG_INVALID_HEADER));
            nextVolume();
        }
    }
}

void readLocalHeader() {
    if (archiveRead(session.localHeader, SFX_LOCAL_HEADER_SIZE) != SFX_LOCAL_HEADER_SIZE) {
        if (session.spanned != SPANNED_DISKS) readError(4);
        nextVolume();
        if (archiveRead(session.localHeader, SFX_LOCAL_HEADER_SIZE) != SFX_LOCAL_HEADER_SIZE)
            readError(3);
    }
    processEntry();
}

void skipCentralHeader() {
    uint8_t body[CENTRAL_HEADER_SIZE];
    if (archiveRead(body, CENTRAL_HEADER_SIZE) != CENTRAL_HEADER_SIZE) readError(6);
    uint16_t nameLength = fieldWord(body + 24);
    readExact(nameLength, session.entryPath);
    archiveSkip(fieldWord(body + 26));
    archiveSkip(fieldWord(body + 28));
}

void skipEndRecord() {
    uint8_t body[END_RECORD_SIZE];
    if (archiveRead(body, END_RECORD_SIZE) != END_RECORD_SIZE) readError(7);
    archiveSkip(fieldWord(body + 16));
}

void closeSession() {
    archiveForget();
    if (session.archiveFile) platformClose(session.archiveFile);
    if (session.outputFile) platformClose(session.outputFile);
    session.archiveFile = 0;
    session.outputFile = 0;
    platformFree(session.window);
    platformFree(session.inputBuffer);
    platformFree(session.outputBuffer);
    closeDirectory();
    session.listedChecked = 0;
    session.window = 0;
    session.inputBuffer = 0;
    session.outputBuffer = 0;
}
