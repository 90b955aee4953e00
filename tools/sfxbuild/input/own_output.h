// What a build writes, so that a folder given as input leaves it out: a
// build into the folder it packs would otherwise pack its earlier output (and
// every earlier one inside that), growing with each run.
#pragma once
#include <string>

#include "tools/sfxbuild/common/folder_listing.h"

struct OwnOutput {
    bool known = false;   // false when the output's folder does not exist yet
    FolderId folder;      // where the output goes
    std::string name;     // the output's file name
    bool diskSet = false; // --span: the output is the folders disk1, disk2, ... beside name
};

// output: the path given with --output.
OwnOutput ownOutputOf(const std::string &output, bool diskSet);
// True when the item name of kind in the folder with the identity folder is
// written by this build: the output, its temporary files, or a disk folder.
bool isOwnOutput(const OwnOutput &own, const FolderId &folder, const std::string &name, ItemKind kind);
