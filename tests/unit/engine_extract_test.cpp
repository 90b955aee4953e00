// Whole runs over archives made by real tools, compared with what unzip
// extracts from the same archive: folders, file contents and file times.
#include <dirent.h>
#include <sys/stat.h>

#include <map>

#include "engine_support.h"

using namespace enginetest;

namespace {

struct TreeItem {
    bool folder;
    std::string content;
    time_t modified;
    bool operator==(const TreeItem &o) const {
        return folder == o.folder && content == o.content && (folder || modified == o.modified);
    }
};

void collect(const std::string &root, const std::string &relative, std::map<std::string, TreeItem> &tree) {
    DIR *d = opendir((root + "/" + relative).c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string rel = relative.empty() ? name : relative + "/" + name;
        std::string full = root + "/" + rel;
        struct stat st;
        stat(full.c_str(), &st);
        bool folder = S_ISDIR(st.st_mode);
        tree[rel] = {folder, folder ? "" : readFile(full), st.st_mtime};
        if (folder) collect(root, rel, tree);
    }
    closedir(d);
}

std::map<std::string, TreeItem> treeOf(const std::string &root) {
    std::map<std::string, TreeItem> tree;
    collect(root, "", tree);
    return tree;
}

// A source tree with stored-worthy, compressible, random and empty files,
// nested and empty folders, all dated on even seconds (DOS times have two-
// second steps).
void makeSourceTree(const std::string &src) {
    shell("mkdir -p '" + src + "/sub/deeper' '" + src + "/emptydir' && cd '" + src +
          "' && head -c 70000 /dev/urandom > sub/random.bin && seq 1 30000 > sub/deeper/numbers.txt"
          " && : > empty.txt && printf hello > hello.txt"
          " && find . -exec touch -d '2021-03-04 05:06:08' {} +");
}

// Streaming zip leaves the sizes and CRC out of the local headers (flag bit
// 3); the builder copies them in from the central directory, and so do we.
std::string fillLocalHeadersFromCentral(std::string zip, int &streamed) {
    streamed = 0;
    size_t end = zip.rfind("PK\5\6");
    uint32_t count = get16(zip, end + 10);
    size_t at = get32(zip, end + 16);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t local = get32(zip, at + 42);
        if (get16(zip, at + 8) & 8) ++streamed;
        zip.replace(local + 14, 12, zip.substr(at + 16, 12));
        at += 46 + get16(zip, at + 28) + get16(zip, at + 30) + get16(zip, at + 32);
    }
    return zip;
}

struct ToolArchive {
    const char *label;
    const char *command;   // run in the source folder, writes ../archive.zip
    bool patchLocalHeaders;
};

class ToolArchiveTest : public EngineTest, public ::testing::WithParamInterface<ToolArchive> {};

TEST_P(ToolArchiveTest, ExtractsTheSameTreeAsUnzip) {
    const ToolArchive &tool = GetParam();
    std::string src = dir + "/src";
    makeSourceTree(src);
    ASSERT_EQ(0, shell("cd '" + src + "' && " + tool.command));
    std::string zip = readFile(dir + "/archive.zip");
    if (tool.patchLocalHeaders) {
        int streamed;
        zip = fillLocalHeadersFromCentral(zip, streamed);
        ASSERT_EQ(4, streamed) << "expected every file to have a data descriptor";
        writeFile(dir + "/archive.zip", zip);
    }
    ASSERT_EQ(0, shell("unzip -q -o '" + dir + "/archive.zip' -d '" + dir + "/ref' >/dev/null"));

    EXPECT_EQ(0, extract(zip));
    EXPECT_TRUE(userScript.boxes.empty()) << boxTexts()[0];
    auto expected = treeOf(dir + "/ref");
    auto actual = treeOf(dir + "/out");
    ASSERT_EQ(expected.size(), actual.size());
    for (auto &item : expected) {
        ASSERT_TRUE(actual.count(item.first)) << item.first;
        EXPECT_TRUE(item.second == actual[item.first]) << item.first;
    }
    EXPECT_EQ(4, session.filesDone);   // the four files; folders are not counted
}

const char *kPythonZip =
    "/usr/bin/python3 -c \"import zipfile,os\n"
    "with zipfile.ZipFile('../archive.zip','w') as z:\n"
    "  for root,dirs,files in sorted(os.walk('.')):\n"
    "    for d in sorted(dirs): z.write(os.path.join(root,d))\n"
    "    for f in sorted(files): z.write(os.path.join(root,f), compress_type="
    "zipfile.ZIP_DEFLATED if f.endswith('.txt') else zipfile.ZIP_STORED)\n\"";

INSTANTIATE_TEST_SUITE_P(Tools, ToolArchiveTest,
                         ::testing::Values(ToolArchive{"deflated", "zip -r -X -q ../archive.zip .", false},
                                           ToolArchive{"stored", "zip -0 -r -X -q ../archive.zip .", false},
                                           ToolArchive{"streamed", "zip -r -X -q - . | cat > ../archive.zip", true},
                                           ToolArchive{"python", kPythonZip, false}),
                         [](const ::testing::TestParamInfo<ToolArchive> &info) { return info.param.label; });

// The builder's layout: stub bytes and a text block in front, offsets absolute.
TEST_F(EngineTest, ArchiveBehindOtherBytesIsReadFromItsOffset) {
    std::string prefix(1000, 'x');
    std::string zip = buildZip({{"a.txt", "alpha"}, {"b/c.txt", "gamma"}}, (uint32_t)prefix.size());
    std::string archive = dir + "/self.exe";
    writeFile(archive, prefix + zip);
    volatile SfxConfig &config = sfxConfig;
    config.archiveOffset = 1000;
    config.endRecordOffset = 1000 + (uint32_t)zip.rfind("PK\5\6");
    ASSERT_EQ(0, openArchiveFile(archive));
    EXPECT_EQ(0, runInto(dir + "/out"));
    EXPECT_EQ("alpha", readFile(dir + "/out/a.txt"));
    EXPECT_EQ("gamma", readFile(dir + "/out/b/c.txt"));

    // A second run starts from the archive's first record again.
    EXPECT_EQ(0, runInto(dir + "/again"));
    EXPECT_EQ(2, session.filesDone);
    EXPECT_EQ("gamma", readFile(dir + "/again/b/c.txt"));
}

}  // namespace
