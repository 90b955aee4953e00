// Fuzzes the record walker and the entry writer: the input is the whole
// archive, served from memory as the stub's own file, and every entry is
// "written" into discarded output. Whatever the bytes, a run must end with a
// code and never read or write out of bounds.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "engine/archive_file.h"
#include "engine/archive_run.h"
#include "engine/directory_check.h"
#include "engine/session.h"
#include "engine/user_io.h"
#include "image/sfx_config.h"
#include "platform/posix/posix_hooks.h"
#include "platform/posix/user_script.h"
#include "image/payload_text.h"

namespace {

// The ".ZIP" volume path of this name is the name itself, so a spanned run
// that is told to go on reads the same bytes again.
const char kSelfPath[] = "fuzz\\archive.ZIP";
const uint8_t kEmptyArchive[22] = {'P', 'K', 5, 6};

bool prepareEngine() {
    static char caption[PAYLOAD_CAPTION_SIZE], infoText[PAYLOAD_INFO_TEXT_SIZE], messages[SFX_MESSAGE_BUFFER_SIZE];
    payloadText.caption = caption;
    payloadText.infoText = infoText;
    session.messageBuffer = messages;
    session.volumeNumber = 1;
    strcpy(session.selfPath, kSelfPath);
    posixDiscardOutput(true);
    posixServeFromMemory(kSelfPath, kEmptyArchive, sizeof kEmptyArchive);
    static RecoveryPoint startup;
    if (SFX_SETJMP(startup) != 0) __builtin_trap();   // a plain, empty archive must open
    session.recovery = &startup;
    openArchive();
    session.recovery = nullptr;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = prepareEngine();
    (void)ready;
    resetUserScript();
    posixServeFromMemory(kSelfPath, data, (uint32_t)size);
    session.archiveFile = platformOpenRead(kSelfPath, SFX_SHARE_DENY_WRITE);
    archiveForget();   // a file opened here, not by the engine: no read-ahead of another

    // One input in four is walked as the first volume of a disk set; the
    // user goes on past two disk prompts and then gives up.
    session.spanned = size > 0 && (data[size - 1] & 3) == 0;
    session.volumesAreExe = 0;
    session.volumeNumber = 1;
    if (session.spanned) userScript.answers = {SFX_IDIGNORE, SFX_IDIGNORE, SFX_IDIGNORE};

    static char password[] = "fuzz";
    session.password = (size > 1 && (data[size - 2] & 1)) ? password : nullptr;
    session.overwriteAll = 0;
    strcpy(session.targetFolder, "out");
    session.bytesDone = session.progressMark = 0;
    session.filesDone = 0;

    // Half the single-file inputs are held to their last end record and its
    // directory, as a finished file is: read at start-up, then beside the walk.
    const uint8_t *end = nullptr;
    for (size_t p = size >= 4 ? size - 3 : 0; p-- > 0 && !end;)
        if (data[p] == 'P' && data[p + 1] == 'K' && data[p + 2] == 5 && data[p + 3] == 6) end = data + p;
    int code = 0;
    if (!session.spanned && end && (data[size - 1] & 2)) {
        sfxConfig.endRecordOffset = (uint32_t)(end - data);
        RecoveryPoint startup;
        if (SFX_SETJMP(startup) != 0) code = session.unwindCode;
        session.recovery = &startup;
        if (code == 0) readDirectory();
        session.recovery = nullptr;
    }
    if (code == 0) code = runExtraction();
    closeDirectory();
    session.listedChecked = 0;
    sfxConfig.endRecordOffset = 0;
    if (code < 0 || code > 2 || session.outputFile != 0 || session.running) __builtin_trap();
    return 0;
}
