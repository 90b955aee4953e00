// Files of the builder's inputs and outputs, by path. Nothing here knows a
// format, and nothing here calls any other part of the builder.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>

#include "tools/sfxbuild/common/bytes.h"

bool isFolder(const std::string &path);
bool pathExists(const std::string &path);
// what names the file in error messages ("stub", "input").
Bytes readFile(const std::string &path, const std::string &what);
// Writes under a temporary name and renames when complete, so a failure
// leaves no half-written file under the real name.
void writeAtomically(const std::string &path, const Bytes &bytes);
// The same for a writer of its own: write puts the bytes into the temporary
// file and returns false on a write error; an exception it throws removes
// the temporary file and passes on.
void writeThroughTemporary(const std::string &path, const std::function<bool(FILE *)> &write);
// True when name is one of the temporary names a build of the file outputName
// writes beside it: outputName.tmpPID from writeAtomically, and
// outputName.stub.tmp, .signed.tmp and .unsigned.tmp (each perhaps with
// .tmpPID behind) while signing.
bool isTemporaryNameOf(const std::string &name, const std::string &outputName);
// Positions file at byte at, past 2 GiB too; false when it cannot.
bool seekFileTo(FILE *file, uint64_t at);
void makeFolder(const std::string &path);   // an existing folder is fine
void removeFile(const std::string &path);   // a missing file is fine
