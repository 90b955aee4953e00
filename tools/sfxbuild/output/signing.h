// Signing the program file of a build and fitting the signature into the
// room reserved for it: the last steps of a build. Nothing here lays out an
// archive or makes a signature of its own: osslsigncode signs.
#pragma once
#include <string>

#include "tools/sfxbuild/archive/zip_archive.h"
#include "tools/sfxbuild/output/options.h"

// Builds the output of o (one file, a disk set or volumes beside) and signs
// its program file with o.signer.
void buildSigned(const Options &o, const ZipArchive &archive);
// --seal-after-signing: fills the room of a file signed by another tool.
void sealAfterSigning(const std::string &path);
