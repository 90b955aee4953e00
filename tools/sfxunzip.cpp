// sfxunzip: the extraction engine on Linux, run the way the stub runs it.
//
//   sfxunzip [--yes|--no|--cancel|--overwrite] [--password PW] [--names-codepage N] ARCHIVE FOLDER
//   sfxunzip [options] --temp ARCHIVE BASE
//
// Names without the UTF-8 mark that are not UTF-8 are read in code page 437,
// the OEM code page of a US system, or in code page N (any that iconv knows
// as "CPN": 850, 866, 932, ...), as the stub reads them on a system whose OEM
// code page that is.
// A finished file in installer mode gets a line "run: ..." on stdout after a
// successful unzip: the program's full path in quotes and its arguments, as
// the stub would start it (nothing is started here). --temp unzips into a
// fresh folder inside BASE, made and deleted by the seam calls the stub uses
// ("folder: ..." and "removed: ..." on stdout).
//
// ARCHIVE is a finished self-extractor (a Windows program whose sections hold
// the configuration record: it is loaded and every start-up check runs) or
// any other ZIP archive (read from offset 0,
// no checks). Every message box the stub would show is printed to stderr as
// "[caption] text"; overwrite questions are answered No unless --yes or
// --cancel says otherwise; disk prompts are given up. Exit status as the
// stub's: 0 every entry unzipped, 1 the user cancelled or gave up, 2 an error
// stopped the run or start-up.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <vector>

#include "engine/archive_run.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "engine/user_io.h"
#include "image/integrity.h"
#include "image/messages.h"
#include "image/resources.h"
#include "image/sfx_config.h"
#include "platform/platform.h"
#include "platform/posix/posix_hooks.h"
#include "platform/posix/user_script.h"
#include "image/payload_text.h"

namespace {

struct Options {
    int overwriteAnswer = SFX_IDNO;
    bool overwriteAll = false;
    const char *password = nullptr;
    const char *archive = nullptr;
    const char *folder = nullptr;
    bool temp = false;
};

int usage() {
    fprintf(stderr, "usage: sfxunzip [--yes|--no|--cancel|--overwrite] [--password PW] [--names-codepage N] [--temp] "
                    "ARCHIVE FOLDER\n");
    return 2;
}

bool parseArguments(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!strcmp(arg, "--yes")) {
            options.overwriteAnswer = SFX_IDYES;
        } else if (!strcmp(arg, "--no")) {
            options.overwriteAnswer = SFX_IDNO;
        } else if (!strcmp(arg, "--cancel")) {
            options.overwriteAnswer = SFX_IDCANCEL;
        } else if (!strcmp(arg, "--temp")) {
            options.temp = true;
        } else if (!strcmp(arg, "--overwrite")) {
            options.overwriteAll = true;
        } else if (!strcmp(arg, "--password")) {
            if (++i >= argc || !argv[i][0]) return false;
            options.password = argv[i];
        } else if (!strcmp(arg, "--names-codepage")) {
            char *end = nullptr;
            unsigned long page = ++i < argc ? strtoul(argv[i], &end, 10) : 0;
            if (!page || *end || page > 0xFFFF || !posixOemCodePage((unsigned)page)) {
                fprintf(stderr, "sfxunzip: --names-codepage takes a code page iconv knows as CPN, such as 850\n");
                return false;
            }
        } else if (arg[0] == '-' && arg[1] == '-') {
            return false;
        } else if (!options.archive) {
            options.archive = arg;
        } else if (!options.folder) {
            options.folder = arg;
        } else {
            return false;
        }
    }
    return options.archive && options.folder;
}

// A finished self-extractor carries its configuration record; the stub
// compiled it in, here it is loaded from the file. Only a Windows program
// has one, and only inside the sections its header lists: a plain ZIP that
// merely stores a stub (or any file holding the signature) is no
// self-extractor. The first occurrence in a section counts.
// False for anything else (or an unreadable file, which openArchive then
// reports).
//
// PE facts used: "MZ" at 0; the new header's offset at 60; there "PE\0\0",
// the section count at +6 and the optional header's size at +20; the section
// table behind the optional header, 40 bytes a section, with the size of the
// raw data at +16 and its file offset at +20.
uint32_t little32(const std::vector<char> &bytes, size_t at) {
    if (at + 4 > bytes.size()) return 0;
    return (uint8_t)bytes[at] | (uint8_t)bytes[at + 1] << 8 | (uint8_t)bytes[at + 2] << 16 |
           (uint32_t)(uint8_t)bytes[at + 3] << 24;
}

bool insideSection(const std::vector<char> &bytes, size_t start, size_t length) {
    if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    size_t header = little32(bytes, 60);
    if (header > bytes.size() || bytes.size() - header < 24 || memcmp(&bytes[header], "PE\0\0", 4) != 0)
        return false;
    size_t sections = little32(bytes, header + 6) & 0xFFFF;
    size_t table = header + 24 + (little32(bytes, header + 20) & 0xFFFF);
    for (size_t i = 0; i < sections; ++i) {
        size_t row = table + 40 * i;
        if (row + 40 > bytes.size()) return false;
        size_t size = little32(bytes, row + 16), offset = little32(bytes, row + 20);
        if (start >= offset && start - offset <= size && length <= size - (start - offset)) return true;
    }
    return false;
}

bool loadConfig(const char *path) {
    volatile uint8_t *record = reinterpret_cast<volatile uint8_t *>(&sfxConfig);
    // Only a Windows program can hold the record, so anything else is not read
    // further: a plain archive of any size costs two bytes here, and the
    // benchmark times the engine rather than this look.
    std::vector<char> bytes;
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {0, 0};
    if (in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z') {
        in.seekg(0, std::ios::end);
        std::streamoff size = in.tellg();
        if (size > 0) {
            bytes.resize((size_t)size);
            in.seekg(0);
            if (!in.read(bytes.data(), size)) bytes.clear();
        }
    }
    char signature[SFX_CONFIG_SIGNATURE_SIZE];
    for (int i = 0; i < SFX_CONFIG_SIGNATURE_SIZE; ++i) signature[i] = sfxConfig.signature[i];

    for (size_t p = 0; p + sizeof(SfxConfig) <= bytes.size(); ++p) {
        if (memcmp(&bytes[p], signature, SFX_CONFIG_SIGNATURE_SIZE) != 0) continue;
        if (!insideSection(bytes, p, sizeof(SfxConfig))) continue;
        for (size_t i = 0; i < sizeof(SfxConfig); ++i) record[i] = (uint8_t)bytes[p + i];
        return true;
    }
    for (size_t i = SFX_CONFIG_SIGNATURE_SIZE; i < sizeof(SfxConfig); ++i) record[i] = 0;
    return false;
}

bool copyBounded(char *target, const char *source) {
    if (strlen(source) >= SFX_PATH_CAPACITY) return false;
    strcpy(target, source);
    return true;
}

// The start-up checks that the stub shows itself, before any dialog exists.
void showStartupRefusal(int message) {
    userMessageBox(messageText(message), SFX_CAPTION, SFX_MB_OK | SFX_MB_ICONERROR);
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parseArguments(argc, argv, options)) return usage();
    if (!copyBounded(session.selfPath, options.archive)) {
        fprintf(stderr, "sfxunzip: archive path too long\n");
        return 2;
    }
    if (strlen(options.folder) >= SFX_PATH_CAPACITY) {
        fprintf(stderr, "sfxunzip: folder path too long\n");
        return 2;
    }
    bool finished = loadConfig(options.archive);

    userScript.echo = true;
    userScript.overwriteAnswer = options.overwriteAnswer;

    payloadText.caption = (char *)platformAlloc(PAYLOAD_CAPTION_SIZE);
    payloadText.infoText = (char *)platformAlloc(PAYLOAD_INFO_TEXT_SIZE);
    session.messageBuffer = (char *)platformAlloc(SFX_MESSAGE_BUFFER_SIZE);
    session.volumeNumber = 1;

    // The folder is made only once the archive has opened, as the stub does;
    // any failure after that still removes it.
    static bool folderMade = false;
    RecoveryPoint startup;
    if (SFX_SETJMP(startup) != 0) {
        if (folderMade) platformDeleteTree(session.targetFolder);
        return exitStatus(session.unwindCode);
    }
    session.recovery = &startup;

    openArchive();
    if (finished) {
        if (!checkEntryPoint()) {
            showStartupRefusal(MSG_DAMAGED);
            return SFX_EXIT_FAILED;
        }
        if (!checkComplete()) {
            showStartupRefusal(MSG_INCOMPLETE);
            return SFX_EXIT_FAILED;
        }
    }
    session.overwriteAll = options.overwriteAll || configHas(SFXOPT_OVERWRITE) ? 1 : 0;
    session.passwordRequired = configHas(SFXOPT_PASSWORD) ? 1 : 0;
    session.password = const_cast<char *>(options.password);
    strcpy(session.targetFolder, options.folder);
    if (options.temp) {
        if (!platformMakeUniqueFolder(options.folder, session.targetFolder)) {
            fprintf(stderr, "sfxunzip: cannot create a folder in %s\n", options.folder);
            return 2;
        }
        folderMade = true;
        printf("folder: %s\n", session.targetFolder);
    }
    session.bytesDone = 0;
    session.progressMark = 0;
    session.filesDone = 0;

    int code = runExtraction();
    if (code == 0) {
        printf(messageText(MSG_FILES_UNZIPPED), (int)session.filesDone);
        printf("\n");
        if (payloadText.runText) {
            // The run text is the program in quotes, then its arguments.
            const char *text = payloadText.runText;
            const char *close = strchr(text + 1, '"');
            printf("run: \"%s\\%.*s\"%s\n", session.targetFolder, close ? (int)(close - text - 1) : 0, text + 1,
                   close ? close + 1 : "");
        }
    } else {
        fprintf(stderr, "%s\n", messageText(MSG_UNZIP_ABORTED));
    }

    closeSession();
    if (folderMade) printf("%s: %s\n", platformDeleteTree(session.targetFolder) ? "removed" : "left", session.targetFolder);
    freeResources();
    platformFree(payloadText.caption);
    platformFree(payloadText.infoText);
    platformFree(payloadText.startupMessage);
    platformFree(payloadText.runText);
    platformFree(session.messageBuffer);
    return exitStatus(code);
}
