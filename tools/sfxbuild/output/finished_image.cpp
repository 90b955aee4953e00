// The stub made into a finished file's image and sealed. Nothing here places
// the archive: each kind of output gives its pieces and where its end record
// lies.
//
// Layout of the finished file: the stub, zero-padded to its file alignment;
// the translations, when the file carries any (languageBlockLength bytes);
// PayloadText (five zero-terminated strings); the archive with every offset
// absolute; zeros up to the next multiple of the file alignment. Everything
// from the stub's aligned end on is the raw data of the last section,
// "_palvix_", so that nothing behind the stub's image lies outside it.
// SfxConfig is found in the stub by its signature and filled in last, then
// the image CRC and the PE checksum are sealed. A set has the same stub and
// PayloadText in its program file.
#include "tools/sfxbuild/output/finished_image.h"

#include <ctype.h>

#include "image/sfx_config.h"
#include "tools/sfxbuild/archive/zip_writer.h"
#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/file_io.h"
#include "tools/sfxbuild/image/embedded_stub.h"
#include "tools/sfxbuild/image/image_seal.h"
#include "tools/sfxbuild/image/installer_settings.h"
#include "tools/sfxbuild/image/stub_resources.h"

const char kOldStubText[] =
    "this stub predates 1.2: it knows no installer mode (--run, --temp, --no-wait, --admin); use a newer stub";
const char kOldStubLanguagesText[] =
    "this stub predates 1.3: it shows no translations (--languages, --language, --language-file); use a newer stub";

namespace {

// Folder, reserved, start-up message, caption, information text.
Bytes payloadText(const Options &o) {
    Bytes text;
    for (const std::string *s : {&o.folder, &o.runText, &o.message, &o.caption, &o.info}) {
        putString(text, *s);
        text.push_back(0);
    }
    if (text.size() > kPayloadTextLimit)
        throw BuildError("the texts take " + std::to_string(text.size()) + " bytes with their terminators; at most " +
                         std::to_string(kPayloadTextLimit) + " are allowed");
    return text;
}

}  // namespace

Image startImage(const Options &o) {
    Image image;
    image.file = o.stub.empty() ? Bytes(embeddedStub, embeddedStub + embeddedStubSize) : readFile(o.stub, "stub");
    readStubLayout(image.file);   // refuses what is not a stub before its resources are read
    editStubResources(image.file, o.resources);
    image.layout = readStubLayout(image.file);
    // An older stub would unzip and end without running anything, or ask for
    // no rights: refused before anything is written.
    if ((!o.run.empty() || o.admin) && image.layout.stubVersion < STUB_VERSION_INSTALLER)
        throw BuildError(kOldStubText);
    if (!o.languageBlock.empty() && image.layout.stubVersion < STUB_VERSION_LANGUAGES)
        throw BuildError(kOldStubLanguagesText);
    if (o.admin) requireAdministrator(image.file);
    image.payloadStart = alignUp((uint32_t)image.file.size(), image.layout.fileAlignment);
    image.file.resize(image.payloadStart, 0);
    putBytes(image.file, o.languageBlock);
    image.textBlockOffset = (uint32_t)image.file.size();
    putBytes(image.file, payloadText(o));
    image.archiveOffset = (uint32_t)image.file.size();
    return image;
}

void finishImage(Image &image, const Options &o, uint32_t rawSize, uint32_t endRecordOffset, uint32_t options,
                 uint64_t totalSize) {
    Bytes &file = image.file;
    if (file.size() + image.tail.size() > kProgramFileLimit)
        throw BuildError("internal error: the program file would exceed 2 GiB");
    addPayloadSection(file, image.layout, image.payloadStart, rawSize);
    uint32_t config = image.layout.configOffset;
    set32(file, config + CONFIG_IMAGE_CRC, 0);
    set32(file, config + CONFIG_ARCHIVE_OFFSET, image.archiveOffset);
    set32(file, config + CONFIG_TEXT_BLOCK_OFFSET, image.textBlockOffset);
    if (!o.languageBlock.empty()) set16(file, config + CONFIG_LANGUAGE_BLOCK_LENGTH, (uint16_t)o.languageBlock.size());
    set32(file, config + CONFIG_END_RECORD_OFFSET, o.endCheck ? endRecordOffset : 0);
    set32(file, config + CONFIG_TOTAL_SIZE, (uint32_t)totalSize);
    set32(file, config + CONFIG_TOTAL_SIZE_HIGH, (uint32_t)(totalSize >> 32));
    // A stub that knows the signable rule gets it with the whole-image CRC, so
    // that a code signature leaves every check passing. An older stub's
    // whole-image CRC covers the checksum, which signing changes.
    bool signable = image.layout.stubVersion >= STUB_VERSION_SIGNABLE;
    if (o.crcMode == CrcMode::Full && signable) options |= SFXOPT_CRC_SIGNABLE;
    if (o.crcMode == CrcMode::Full && !signable && (o.signer.wanted() || o.signRoom))
        throw BuildError("this stub predates 1.1: its --crc full check would refuse the signed file; use --crc "
                         "headers or a newer stub");
    set32(file, config + CONFIG_OPTIONS, options);
    if (!o.runText.empty()) {
        file[config + CONFIG_RUN_FORMAT] = SFX_RUN_FORMAT;
        file[config + CONFIG_RUN_FLAGS] = o.runFlags;
    }
    set16(file, config + CONFIG_COMPLETE_MARKER, 0xFFFF);
    set32(file, config + CONFIG_ENTRY_POINT, image.layout.entryPoint);
    sealImage(file, image.layout, image.archiveOffset, o.crcMode, piecesWordSum(image.tail, file.size()),
              (uint32_t)image.tail.size());
}

void coverImageTail(Image &image, uint64_t endRecordOffset, uint32_t room) {
    uint64_t length = image.file.size() + image.tail.size();
    image.tail.putZeros(alignUp((uint32_t)length, image.layout.fileAlignment) - length);
    length = image.file.size() + image.tail.size();
    uint64_t comment = length + room - (endRecordOffset + 22);
    if (comment > 0xFFFF)
        throw BuildError("the archive comment with the padding and the signature room takes " +
                         std::to_string(comment) + " bytes; a ZIP comment holds at most 65535");
    image.tail.set16At(endRecordOffset + 20 - image.file.size(), (uint16_t)comment);
}

// Encrypted entries make the stub ask for the password before the first run
// unless told not to; without the question the first run stops at the first
// encrypted entry, whose flag then makes the next run ask.
uint32_t optionsFor(const Options &o, const ZipArchive &archive) {
    uint32_t options = o.options;
    if (o.askPassword || (anyEntryEncrypted(archive) && !o.noPasswordPrompt)) options |= SFXOPT_PASSWORD;
    return options;
}

void writeImage(const std::string &path, const Image &image) { writePiecesAtomically(path, image.file, image.tail); }

// The stub opens itself on disk 1 under its own name with ".EXE" for an
// extension, whatever kind the volumes are, and finds the volume files by
// that name with the extension replaced.
void splitOutputPath(const std::string &output, std::string &folder, std::string &name, std::string &base,
                     const char *option) {
    size_t slash = output.find_last_of("/\\");
    folder = slash == std::string::npos ? "." : output.substr(0, slash);
    if (folder.empty()) folder = "/";
    name = slash == std::string::npos ? output : output.substr(slash + 1);
    size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    for (char &c : extension) c = (char)toupper((unsigned char)c);
    if (dot == std::string::npos || dot == 0 || extension != ".EXE")
        throw BuildError(std::string("with ") + option + " the output must be named NAME.EXE, not \"" + name +
                         "\": the self-extractor finds its volumes by that name");
    if (!isFolder(folder)) throw BuildError("the output folder " + folder + " does not exist");
    base = name.substr(0, dot);
}
