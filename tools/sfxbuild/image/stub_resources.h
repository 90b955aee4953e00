// The stub's icon and version strings replaced. Only the resource section and
// the headers that describe it change: the stub's code and data stay as they
// are, byte for byte.
//
// Replaces the icon and the version strings of the stub before anything is
// appended to it, so that every offset the builder computes afterwards (the
// texts, the archive, the payload section, the image CRC) follows the new
// size of the file.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tools/sfxbuild/common/bytes.h"

struct ResourceEdits {
    std::string iconPath;   // an .ico file; empty keeps the stub's icon
    std::vector<std::pair<std::string, std::string>> versionStrings;   // name, UTF-8 text
    bool empty() const { return iconPath.empty() && versionStrings.empty(); }
};

// The names --version-info accepts; false for any other.
bool isVersionStringName(const std::string &name);

// Rewrites the stub's resource section, which must be its last section, with
// the edits applied. Every refusal is a BuildError and leaves stub unchanged.
void editStubResources(Bytes &stub, const ResourceEdits &edits);
