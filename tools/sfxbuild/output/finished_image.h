// The finished file's image: the stub, its texts and the configuration record
// filled in and sealed, with the archive behind it as pieces. Shared by every
// kind of output; it never decides where the archive goes, which is the
// caller's.
#pragma once
#include <stdint.h>

#include <string>

#include "tools/sfxbuild/archive/pieces.h"
#include "tools/sfxbuild/archive/zip_archive.h"
#include "tools/sfxbuild/common/bytes.h"
#include "tools/sfxbuild/image/pe_image.h"
#include "tools/sfxbuild/output/options.h"

// The payload section's raw data, and with it the program file, stays below
// 2 GiB: the stub maps and reads it with signed 32-bit positions.
const uint64_t kProgramFileLimit = 0x7FFFFFFF;

// The refusal of installer mode for a stub before 1.2.
extern const char kOldStubText[];
// The refusal of translations for a stub before 1.3.
extern const char kOldStubLanguagesText[];

// The stub with the translations and PayloadText behind it: everything up to
// archiveOffset, in memory; what follows (the archive and the padding) as
// pieces, streamed from where the entries' data lies when the file is written.
struct Image {
    Bytes file;
    Pieces tail;
    StubLayout layout;
    uint32_t payloadStart;      // the stub's end, aligned: the payload section and the translations start here
    uint32_t textBlockOffset;   // PayloadText, right behind the translations
    uint32_t archiveOffset;
};

Image startImage(const Options &o);
// The payload section covers rawSize bytes from payloadStart on; what the
// file holds beyond them is read by the stub but not mapped by the loader.
void finishImage(Image &image, const Options &o, uint32_t rawSize, uint32_t endRecordOffset, uint32_t options,
                 uint64_t totalSize);
// Pads the file to its alignment and makes the end record's comment (the
// record lies in the tail) reach over the padding and room bytes beyond.
void coverImageTail(Image &image, uint64_t endRecordOffset, uint32_t room);
// The options of the configuration record for this archive.
uint32_t optionsFor(const Options &o, const ZipArchive &archive);
void writeImage(const std::string &path, const Image &image);

// The output of a set, DIR/NAME.EXE, taken apart: folder DIR, name NAME.EXE
// and base NAME. option names the kind of set in the refusal of another name.
void splitOutputPath(const std::string &output, std::string &folder, std::string &name, std::string &base,
                     const char *option = "--span");
