// The file system as the builder sees it: folders listed, items examined and
// files opened by UTF-8 paths. Nothing here reads what a file holds.
//
// What the folder walk asks of the file system. Paths and names are UTF-8 on
// every build: on Linux they are the file system's own bytes, and the Windows
// build goes through the wide-character calls, so a name outside the ANSI
// code page reaches the archive intact.
#pragma once
#include <stdio.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

#include "tools/sfxbuild/common/bytes.h"

enum class ItemKind { File, Folder, Other };

// Which folder a path names, however it is spelt (links, case, "..").
struct FolderId {
    uint64_t volume = 0, index = 0;
    bool operator==(const FolderId &other) const { return volume == other.volume && index == other.index; }
};

struct ItemInfo {
    ItemKind kind = ItemKind::Other;
    uint64_t size = 0;
    time_t modified = 0;
    uint32_t modifiedFraction = 0;   // 100 ns steps past that second, as far as the system keeps them
};

// The folder named on the command line, as a path the calls below take.
std::string walkRootPath(const std::string &argument);
// The names in a folder, without "." and "..", in no particular order.
std::vector<std::string> folderNames(const std::string &path);
// Follows links, as the walk does. False when the item cannot be examined.
bool itemInfo(const std::string &path, ItemInfo &info);
Bytes readItemFile(const std::string &path);
// The file opened for reading in binary; null when it cannot be.
FILE *openItemFile(const std::string &path);
// False when the path names no folder that can be examined.
bool folderId(const std::string &path, FolderId &id);
