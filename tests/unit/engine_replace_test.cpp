// A file the archive replaces is replaced only by an entry that checks out:
// whatever stops the entry (its CRC, the user's abort, the user's Cancel) leaves
// the original as it was and no temporary behind. Files that did not exist
// before stay as far as they were written, as always.
#include <algorithm>

#include "engine_support.h"

using namespace enginetest;

namespace {

std::string listing(const std::string &folder) {
    return shellOutput("cd '" + folder + "' && find . -type f | sort");
}

ZipEntry withCrc(ZipEntry e, uint32_t crc) {
    e.forceCrc = true;
    e.crc = crc;
    return e;
}

struct ReplaceCase {
    const char *label;
    bool overwriteAll;
    int answer;                 // to the overwrite question when asked
    int abortAtPump;
    bool damaged;               // the entry's CRC is wrong
    int code;
    const char *content;        // what a.txt holds afterwards
};

class ReplaceTest : public EngineTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceTest, OriginalStaysUnlessTheNewFileChecksOut) {
    const ReplaceCase &c = GetParam();
    std::string out = dir + "/out";
    shell("mkdir -p '" + out + "'");
    writeFile(out + "/a.txt", "ORIGINAL");
    writeFile(out + "/~pvx0.tmp", "a file of the user's");   // not ours to take or remove
    std::string big(300000, 'n');
    for (size_t i = 0; i < big.size(); i += 7) big[i] = (char)('a' + i % 23);
    ZipEntry entry{"a.txt", big, 8};
    if (c.damaged) entry = withCrc(entry, crcOf(big) ^ 1);
    session.overwriteAll = c.overwriteAll;
    userScript.overwriteAnswer = c.answer;
    userScript.abortAtPump = c.abortAtPump;
    EXPECT_EQ(c.code, extract(buildZip({entry}), out));
    EXPECT_EQ(c.content ? std::string(c.content) : big, readFile(out + "/a.txt"));
    EXPECT_EQ("./a.txt\n./~pvx0.tmp\n", listing(out));
    EXPECT_EQ("a file of the user's", readFile(out + "/~pvx0.tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Overwrite, ReplaceTest,
    ::testing::Values(ReplaceCase{"replaced", true, 0, -1, false, 0, nullptr},
                      ReplaceCase{"replaced_after_yes", false, SFX_IDYES, -1, false, 0, nullptr},
                      ReplaceCase{"bad_crc_with_overwrite_all", true, 0, -1, true, UNWIND_ABORTED, "ORIGINAL"},
                      ReplaceCase{"bad_crc_after_yes", false, SFX_IDYES, -1, true, UNWIND_ABORTED, "ORIGINAL"},
                      ReplaceCase{"user_aborts_inside_the_entry", true, 0, 2, false, UNWIND_ABORTED, "ORIGINAL"},
                      ReplaceCase{"user_says_no", false, SFX_IDNO, -1, false, 0, "ORIGINAL"}),
    [](const ::testing::TestParamInfo<ReplaceCase> &info) { return std::string(info.param.label); });

// A file that was not there before is written in place, as it always was:
// after a failure what was written stays.
TEST_F(EngineTest, NewFileThatFailsStaysAsWritten) {
    std::string out = dir + "/out";
    ZipEntry entry = withCrc(ZipEntry{"new.txt", "fresh"}, 1);
    EXPECT_EQ(UNWIND_ABORTED, extract(buildZip({entry}), out));
    EXPECT_EQ("fresh", readFile(out + "/new.txt"));
    EXPECT_EQ("./new.txt\n", listing(out));
}

// Wherever a file's own path fits, the temporary beside it fits too: files
// at full-length paths (260 characters) are replaced, whatever the length of
// their own names.
TEST_F(EngineTest, FileAtAFullLengthPathIsReplaced) {
    for (const std::string name : {"a", "ab", "a.txt", "readme.md", "a-long-file-name.txt"}) {
        std::string folder = dir + "/" + std::to_string(name.size());
        size_t room = 260 - folder.size() - 1 - name.size();   // for the folders below it, separators included
        for (; room > 201; room -= 101) folder += "/" + std::string(100, 'f');
        folder += "/" + std::string(room - 1, 'f');
        std::string path = folder + "/" + name;
        ASSERT_EQ(260u, path.size()) << path;
        shell("mkdir -p '" + folder + "'");
        writeFile(path, "ORIGINAL");
        resetUserScript();
        session.overwriteAll = 1;
        EXPECT_EQ(0, extract(buildZip({{name, "replaced"}}), folder)) << name << ": " << boxTexts().back();
        EXPECT_EQ("replaced", readFile(path)) << name;
        EXPECT_EQ("./" + name + "\n", listing(folder)) << name;
        closeSession();
    }
}

// The temporary is made new by its create: a file or a link already under
// its name is passed over, never written to or through; a link in the file's
// own place is replaced as itself, and what it points to is never written.
TEST_F(EngineTest, ReplacingNeverWritesThroughALink) {
    std::string out = dir + "/out", outside = dir + "/outside";
    shell("mkdir -p '" + out + "' '" + outside + "'");
    writeFile(out + "/a.txt", "ORIGINAL");
    writeFile(out + "/~~~~0", "a file of the user's");
    writeFile(outside + "/kept.txt", "KEPT");
    shell("cd '" + out + "' && ln -s ../outside/made.txt '~~~~1' && ln -s ../outside/kept.txt '~~~~2' && "
          "ln -s ../outside/linked.txt b.txt");
    session.overwriteAll = 1;
    EXPECT_EQ(0, extract(buildZip({{"a.txt", "new a"}, {"b.txt", "new b"}}), out)) << boxTexts().back();
    EXPECT_EQ("new a", readFile(out + "/a.txt"));
    EXPECT_EQ("new b", readFile(out + "/b.txt"));
    EXPECT_EQ("a file of the user's", readFile(out + "/~~~~0"));
    EXPECT_EQ("./kept.txt\n", listing(outside));
    EXPECT_EQ("KEPT", readFile(outside + "/kept.txt"));
    EXPECT_EQ("../outside/made.txt", shellOutput("readlink '" + out + "/~~~~1'").substr(0, 19));
    EXPECT_EQ("", shellOutput("find '" + out + "' -type l -name b.txt"));
}

}  // namespace
