// sfxbuild: turns the stub and a ZIP archive (or a folder, zipped here) into
// a finished self-extractor. See usage() for the options.
//
// Layout of the finished file: the stub, zero-padded to its file alignment;
// PayloadText (five zero-terminated strings); the archive with every offset
// absolute; zeros up to the next multiple of the file alignment. Everything
// from PayloadText on is the raw data of the last section, "_palvix_".
// SfxConfig is found in the stub by its signature and filled in last, then
// the image CRC and the PE checksum are sealed.
//
// Any failure leaves no output file: the result is written under a temporary
// name and renamed only when complete.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "image/sfx_config.h"
#include "tools/sfxbuild/build_error.h"
#include "tools/sfxbuild/image_seal.h"
#include "tools/sfxbuild/pe_image.h"
#include "tools/sfxbuild/zip_archive.h"

namespace {

// PayloadText limits: what the stub's buffers take, terminator excluded.
const size_t kFolderLimit = 260;
const size_t kMessageLimit = 513;
const size_t kCaptionLimit = 64;
const size_t kInfoLimit = 511;
const size_t kPayloadTextLimit = 1256;

const char kUsage[] =
    "usage: sfxbuild --stub STUB.exe --output OUT.exe [options] INPUT\n"
    "\n"
    "Makes a Palvix self-extractor from STUB.exe and INPUT, which is a ZIP archive\n"
    "(made by any tool) or a folder (zipped here, with its sub-folders).\n"
    "\n"
    "options:\n"
    "  --folder TEXT      default Unzip-to folder (at most 260 characters)\n"
    "  --message TEXT     start-up message shown before the dialog (at most 513)\n"
    "  --ask              the start-up message asks Yes/No; No ends the program\n"
    "  --ask-okcancel     the start-up message asks OK/Cancel\n"
    "  --caption TEXT     caption of the message boxes and the dialog (at most 64)\n"
    "  --title-caption    the dialog's title is the caption\n"
    "  --info TEXT        text shown by the -info command line option (at most 511)\n"
    "  --auto             unattended: unzip at once and close afterwards\n"
    "  --overwrite        \"Overwrite files without prompting\" starts ticked\n"
    "  --password         ask for the password before unzipping (set by itself\n"
    "                     when the archive holds encrypted entries)\n"
    "  --crc MODE         image check: full, headers (default; leaves out the\n"
    "                     executable's headers) or none\n"
    "  --no-end-check     do not check the end record at start-up\n"
    "  --store            folder input: store files without compression\n"
    "  --help             show this text\n"
    "\n"
    "The texts together take at most 1256 bytes. Entries must be stored or\n"
    "Deflate, with names of at most 200 bytes; ZIP64 and AES or strong\n"
    "encryption are not supported. https://www.example.com/palvix\n";

struct Options {
    std::string stub, output, input;
    std::string folder, message, caption, info;
    bool hasCaption = false;
    uint32_t options = 0;
    CrcMode crcMode = CrcMode::Headers;
    bool endCheck = true;
    bool store = false;
};

bool isFolder(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Bytes readFile(const std::string &path, const std::string &what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError("cannot open " + what + " " + path);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw BuildError("cannot read " + what + " " + path);
    return bytes;
}

void checkLimit(const std::string &text, size_t limit, const char *what) {
    if (text.size() > limit)
        throw BuildError(std::string(what) + " is " + std::to_string(text.size()) + " characters long; at most " +
                         std::to_string(limit) + " are allowed");
}

Options parseOptions(int argc, char **argv, bool &help) {
    Options o;
    help = false;
    auto value = [&](int &i) -> std::string {
        if (i + 1 >= argc) throw BuildError(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") help = true;
        else if (a == "--stub") o.stub = value(i);
        else if (a == "--output" || a == "-o") o.output = value(i);
        else if (a == "--folder") o.folder = value(i);
        else if (a == "--message") o.message = value(i);
        else if (a == "--caption") o.caption = value(i), o.hasCaption = true;
        else if (a == "--info") o.info = value(i);
        else if (a == "--ask") o.options |= SFXOPT_START_ASK;
        else if (a == "--ask-okcancel") o.options |= SFXOPT_START_ASK | SFXOPT_START_OKCANCEL;
        else if (a == "--title-caption") o.options |= SFXOPT_TITLE_CAPTION;
        else if (a == "--auto") o.options |= SFXOPT_AUTO;
        else if (a == "--overwrite") o.options |= SFXOPT_OVERWRITE;
        else if (a == "--password") o.options |= SFXOPT_PASSWORD;
        else if (a == "--no-end-check") o.endCheck = false;
        else if (a == "--store") o.store = true;
        else if (a == "--crc") {
            std::string mode = value(i);
            if (mode == "full") o.crcMode = CrcMode::Full;
            else if (mode == "headers") o.crcMode = CrcMode::Headers;
            else if (mode == "none") o.crcMode = CrcMode::None;
            else throw BuildError("--crc takes full, headers or none, not \"" + mode + "\"");
        } else if (a.size() > 1 && a[0] == '-') throw BuildError("unknown option " + a);
        else if (o.input.empty()) o.input = a;
        else throw BuildError("more than one INPUT given");
    }
    if (help) return o;
    if (o.stub.empty() || o.output.empty() || o.input.empty())
        throw BuildError("--stub, --output and INPUT are required (see --help)");
    if (o.hasCaption) o.options |= SFXOPT_CAPTION;
    if (o.crcMode == CrcMode::Headers) o.options |= SFXOPT_CRC_SKIP_HEADERS;
    checkLimit(o.folder, kFolderLimit, "the folder");
    checkLimit(o.message, kMessageLimit, "the message");
    checkLimit(o.caption, kCaptionLimit, "the caption");
    checkLimit(o.info, kInfoLimit, "the information text");
    return o;
}

// Folder, reserved, start-up message, caption, information text.
Bytes payloadText(const Options &o) {
    Bytes text;
    for (const std::string *s : {&o.folder, (const std::string *)nullptr, &o.message, &o.caption, &o.info}) {
        if (s) putString(text, *s);
        text.push_back(0);
    }
    if (text.size() > kPayloadTextLimit)
        throw BuildError("the texts take " + std::to_string(text.size()) + " bytes with their terminators; at most " +
                         std::to_string(kPayloadTextLimit) + " are allowed");
    return text;
}

Bytes buildFinishedFile(const Options &o) {
    Bytes file = readFile(o.stub, "stub");
    StubLayout layout = readStubLayout(file);
    ZipArchive archive = isFolder(o.input) ? zipFolder(o.input, o.store) : readZipArchive(readFile(o.input, "input"), o.input);
    uint32_t options = o.options | (anyEntryEncrypted(archive) ? SFXOPT_PASSWORD : 0);

    uint32_t textBlockOffset = alignUp((uint32_t)file.size(), layout.fileAlignment);
    file.resize(textBlockOffset, 0);
    putBytes(file, payloadText(o));
    uint32_t archiveOffset = (uint32_t)file.size();
    WrittenArchive written = writeZipArchive(archive, archiveOffset);
    putBytes(file, written.bytes);
    file.resize(alignUp((uint32_t)file.size(), layout.fileAlignment), 0);
    if (file.size() > 0x7FFFFFFF) throw BuildError("the finished file would exceed 2 GiB, which the stub cannot read");
    addPayloadSection(file, layout, textBlockOffset, (uint32_t)file.size() - textBlockOffset);

    uint32_t config = layout.configOffset;
    set32(file, config + CONFIG_IMAGE_CRC, 0);
    set32(file, config + CONFIG_ARCHIVE_OFFSET, archiveOffset);
    set32(file, config + CONFIG_TEXT_BLOCK_OFFSET, textBlockOffset);
    set32(file, config + CONFIG_END_RECORD_OFFSET, o.endCheck ? written.endRecordOffset : 0);
    set32(file, config + CONFIG_TOTAL_SIZE, totalUncompressedSize(archive));
    set32(file, config + CONFIG_OPTIONS, options);
    set16(file, config + CONFIG_COMPLETE_MARKER, 0xFFFF);
    set32(file, config + CONFIG_ENTRY_POINT, layout.entryPoint);
    sealImage(file, layout, archiveOffset, o.crcMode);
    return file;
}

void writeAtomically(const std::string &path, const Bytes &bytes) {
    std::string temporary = path + ".tmp" + std::to_string((long)getpid());
    FILE *out = fopen(temporary.c_str(), "wb");
    if (!out) throw BuildError("cannot create " + temporary);
    bool written = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    written = fclose(out) == 0 && written;
#ifdef _WIN32
    if (written) remove(path.c_str());   // rename does not replace on Windows
#endif
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        remove(temporary.c_str());
        throw BuildError("cannot write " + path);
    }
}

}  // namespace

int main(int argc, char **argv) {
    try {
        bool help;
        Options o = parseOptions(argc, argv, help);
        if (help) {
            fputs(kUsage, stdout);
            return 0;
        }
        writeAtomically(o.output, buildFinishedFile(o));
        return 0;
    } catch (const BuildError &e) {
        fprintf(stderr, "sfxbuild: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "sfxbuild: out of memory\n");
        return 1;
    }
}
