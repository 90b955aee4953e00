// What main read from the command line, for every kind of output to build
// from. Plain settings: parsing and checking them is main's alone, and
// nothing here builds anything.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "tools/sfxbuild/archive/entry_packing.h"
#include "tools/sfxbuild/image/code_signer.h"
#include "tools/sfxbuild/image/image_seal.h"
#include "tools/sfxbuild/image/language_block.h"
#include "tools/sfxbuild/image/stub_resources.h"

// PayloadText limits: what the stub's buffers take, terminator excluded.
const size_t kFolderLimit = 260;
const size_t kMessageLimit = 513;
const size_t kCaptionLimit = 64;
const size_t kInfoLimit = 511;
const size_t kPayloadTextLimit = 1256;

struct Options {
    std::string stub, output, input;
    unsigned namesCodePage = 0;   // --names-codepage: the code page of ZIP input's unmarked names; 0: none given
    std::string sealAfterSigning;   // a signed file to fit into its room; nothing is built
    SignerCredentials signer;
    uint32_t signRoom = 0;
    bool version = false;
    PackOptions pack;
    std::string folder, message, caption, info;
    bool hasCaption = false;
    ResourceEdits resources;
    uint32_t options = 0;
    CrcMode crcMode = CrcMode::Headers;
    bool endCheck = true;
    bool askPassword = false;
    bool noPasswordPrompt = false;
    uint32_t spanSize = 0;   // 0: one finished file
    uint32_t volumeSize = 0; // --volumes: the program file and volume files beside it
    bool volumeExe = false;
    std::string run;       // as given to --run
    std::string runText;   // as the stub reads it, once checked against the archive
    uint8_t runFlags = 0;
    bool admin = false;
    LanguageChoice languages;   // --languages, --language, --language-file
    Bytes languageBlock;        // what they carry, built once from the catalogues; empty: none
};
