// Installer mode's folder on the native seam: made fresh, and deleted without
// ever leaving it, whatever the program left inside.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

std::string makeTempDir() {
    char pattern[] = "/tmp/palvix-tree-XXXXXX";
    return mkdtemp(pattern);
}

void writeFile(const std::string &path, const std::string &text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
}

bool exists(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

TEST(FolderTree, FreshFoldersAreNewAndDistinct) {
    std::string base = makeTempDir();
    char first[261], second[261];
    ASSERT_TRUE(platformMakeUniqueFolder(base.c_str(), first));
    ASSERT_TRUE(platformMakeUniqueFolder(base.c_str(), second));
    EXPECT_STRNE(first, second);
    EXPECT_EQ(std::string(first).rfind(base + "\\palvix-", 0), 0u) << first;
    EXPECT_TRUE(platformDeleteTree(first));
    EXPECT_TRUE(platformDeleteTree(second));
    // A base so long that no name would fit below the folder is refused.
    std::string deep = base + "/" + std::string(250, 'd');
    EXPECT_FALSE(platformMakeUniqueFolder(deep.c_str(), first));
    rmdir(base.c_str());
}

// What a setup may leave behind: links pointing out of the folder (to a
// folder, to a file, to nowhere, to the folder itself), names the seam's
// path conversion would read as separators, and names of dots.
TEST(FolderTree, DeletionNeverLeavesTheFolder) {
    std::string root = makeTempDir();
    std::string outside = root + "/outside", folder = root + "/run";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    writeFile(outside + "/keep.txt", "keep");
    writeFile(root + "/victim", "victim");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + "/sub/deeper").c_str(), 0755), 0);
    writeFile(folder + "/sub/deeper/file.txt", "x");
    writeFile(folder + "/sub/readonly.txt", "x");
    chmod((folder + "/sub/readonly.txt").c_str(), 0444);
    ASSERT_EQ(symlink(outside.c_str(), (folder + "/folder-link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (folder + "/sub/file-link").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/palvix", (folder + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink(folder.c_str(), (folder + "/sub/loop").c_str()), 0);
    // As a Windows path, "..\victim" below run would name root/victim.
    writeFile(folder + "/..\\victim", "inside");
    writeFile(folder + "/sub/..\\..\\victim", "inside");
    writeFile(folder + "/...", "dots");
    ASSERT_EQ(mkdir((folder + "/.. ").c_str(), 0755), 0);
    writeFile(folder + "/.. /x", "x");

    std::string windowsPath = folder;
    EXPECT_TRUE(platformDeleteTree(windowsPath.c_str()));
    EXPECT_FALSE(exists(folder));
    EXPECT_TRUE(exists(outside + "/keep.txt"));
    EXPECT_TRUE(exists(root + "/victim"));
    EXPECT_TRUE(exists(outside));

    // A folder already gone is no failure; a path that is a link is not
    // entered or removed through.
    EXPECT_TRUE(platformDeleteTree(folder.c_str()));
    ASSERT_EQ(symlink(outside.c_str(), folder.c_str()), 0);
    EXPECT_FALSE(platformDeleteTree(folder.c_str()));
    EXPECT_TRUE(exists(outside + "/keep.txt"));
    unlink(folder.c_str());
    std::string cleanup = "rm -rf '" + root + "'";
    ASSERT_EQ(system(cleanup.c_str()), 0);
}

}  // namespace
