// Disk sets: reading the disk number from a label, the disk prompt and its
// answers, and a run over a set whose first volume is the only one.
#include <unistd.h>

#include "engine/archive_file.h"
#include "engine/volumes.h"
#include "engine_support.h"

using namespace enginetest;

namespace {

TEST(DiskLabel, NumberFollowsTheFirstSpaceOrDot) {
    struct {
        const char *label;
        uint16_t number;
    } cases[] = {
        {"PKBACK# 001", 1}, {"PKBACK#.002", 2}, {"PKBACK# A3", 3},  {"PKBACK# 12X", 12},
        {"PKBACK# 65537", 1}, {"PKBACK# ", 0},  {"PKBACK#.X", 0},   {"PKBACK#001", 0xFFFF},
        {"pkback# 001", 0xFFFF}, {"PKBACK", 0xFFFF}, {"", 0xFFFF}, {"PKBACK# 65535", 0xFFFF},
    };
    for (const auto &c : cases) EXPECT_EQ(c.number, diskNumberFromLabel(c.label)) << c.label;
}

// Linux drives have no labels, so every prompt starts with the missing-label
// question; what happens next is the user's answer.
class DiskPromptTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        writeFile(dir + "/plain.zip", buildZip({}));
        ASSERT_EQ(0, openArchiveFile(dir + "/plain.zip"));
        writeFile(dir + "/set.ZIP", "ZIPVOLUME");
        writeFile(dir + "/set.EXE", "EXEVOLUME");
        snprintf(session.selfPath, sizeof session.selfPath, "%s/set.exe", dir.c_str());
    }

    int prompt(uint16_t wanted, bool exe) {
        RecoveryPoint point;
        if (SFX_SETJMP(point) != 0) {
            session.recovery = nullptr;
            return session.unwindCode;
        }
        session.recovery = &point;
        promptForDisk(wanted, exe);
        session.recovery = nullptr;
        return 0;
    }

    std::string openedVolume() {
        char bytes[10] = {0};
        platformRead(session.archiveFile, bytes, 9);
        return bytes;
    }
};

TEST_F(DiskPromptTest, AbortGivesUpAndLeavesTheArchiveClosed) {
    userScript.answers = {SFX_IDRETRY, SFX_IDABORT};
    EXPECT_EQ(UNWIND_ABORTED, prompt(3, false));
    ASSERT_EQ(2u, userScript.boxes.size());
    EXPECT_EQ("The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 3.",
              userScript.boxes[0].text);
    EXPECT_EQ(SFX_MB_ABORTRETRYIGNORE | SFX_MB_ICONQUESTION, userScript.boxes[0].style);
    EXPECT_EQ(SFX_CAPTION, userScript.boxes[0].caption);
    EXPECT_EQ(0, session.archiveFile);
}

TEST_F(DiskPromptTest, IgnoreTakesTheDiskAndOpensTheVolumeFile) {
    userScript.answers = {SFX_IDIGNORE, SFX_IDIGNORE};
    EXPECT_EQ(0, prompt(2, false));
    EXPECT_EQ("ZIPVOLUME", openedVolume());
    EXPECT_EQ(2, session.volumeNumber);
    EXPECT_EQ(0, prompt(1, true));
    EXPECT_EQ("EXEVOLUME", openedVolume());
    EXPECT_EQ(1, session.volumeNumber);
}

TEST_F(DiskPromptTest, VolumePathTakesTheExtensionFromTheLastDot) {
    userScript.answers = {SFX_IDIGNORE, SFX_IDIGNORE};
    shell("mkdir -p '" + dir + "/v1.0'");
    writeFile(dir + "/v1.ZIP", "DOTFOLDER");
    snprintf(session.selfPath, sizeof session.selfPath, "%s/v1.0/setup", dir.c_str());
    EXPECT_EQ(0, prompt(1, false));
    EXPECT_EQ("DOTFOLDER", openedVolume());

    // No volume file where the path leads: the header-corrupt error.
    writeFile(dir + "/v1.0/setup", "");
    snprintf(session.selfPath, sizeof session.selfPath, "%s/v1.0/setup.exe", dir.c_str());
    EXPECT_EQ(UNWIND_ABORTED, prompt(1, false));
    EXPECT_EQ(SFX_HEADER_CORRUPT_TEXT, userScript.boxes.back().text);
}

// A path without any '.': the backward search stops at the start of the path
// (selfPath opens the session record, so a search that ran on would read
// outside it) and the extension is appended, also to a path of the full 260
// characters. Relative paths here, since the test folder's name has a dot.
TEST_F(DiskPromptTest, VolumePathWithoutAnyDotGetsTheExtensionAppended) {
    std::string longFolder;
    while (longFolder.size() + 41 < 250) longFolder += std::string(40, 'd') + "/";
    std::string longName = longFolder + std::string(260 - longFolder.size(), 'n');
    ASSERT_EQ(260u, longName.size());
    shell("mkdir -p '" + dir + "/" + longFolder + "'");
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(dir.c_str()));
    for (const std::string &name : {std::string("setup"), longName}) {
        writeFile(name + ".ZIP", "NODOT-ZIP");
        writeFile(name + ".EXE", "NODOT-EXE");
        snprintf(session.selfPath, sizeof session.selfPath, "%s", name.c_str());
        userScript.answers = {SFX_IDIGNORE, SFX_IDIGNORE};
        EXPECT_EQ(0, prompt(1, false)) << name;
        EXPECT_EQ("NODOT-ZIP", openedVolume()) << name;
        EXPECT_EQ(0, prompt(2, true)) << name;
        EXPECT_EQ("NODOT-EXE", openedVolume()) << name;
    }
    ASSERT_EQ(0, chdir(previous));
}

// A set read from its first volume: the split marker in front is stepped
// over, the walk ends at the first central header, with no end record needed;
// bytes that are no record are refused, never searched through.
TEST_F(EngineTest, SpannedRunEndsAtTheCentralDirectoryAndRefusesStrayBytes) {
    for (bool stray : {false, true}) {
        std::string zip = "PK\7\10" + buildZip({{"a.txt", "alpha"}, {"b.txt", "beta"}});
        if (stray) zip.insert(zip.find("PK\3\4", 8), "JUNKJUNK");
        zip = zip.substr(0, zip.find("PK\1\2") + 10);
        std::string out = dir + (stray ? "/stray" : "/clean");
        shell("mkdir -p '" + dir + "/disk'");
        writeFile(dir + "/disk/set.ZIP", zip);
        writeFile(dir + "/disk/set.EXE", "stub");   // Linux names are case-sensitive
        resetUserScript();
        sfxConfig.options = SFXOPT_SPANNED;
        userScript.answers = {SFX_IDIGNORE, SFX_IDIGNORE};
        ASSERT_EQ(0, openArchiveFile(dir + "/disk/set.EXE"));
        EXPECT_EQ(1, session.spanned);
        EXPECT_EQ(0, session.volumesAreExe);
        EXPECT_EQ(stray ? UNWIND_ABORTED : 0, runInto(out));
        EXPECT_EQ("alpha", readFile(out + "/a.txt"));
        EXPECT_EQ(!stray, exists(out + "/b.txt"));
        if (stray) EXPECT_EQ("Invalid ZIP header.  Possible cause: file transfer error.", userScript.boxes.back().text);
        else EXPECT_EQ(2u, userScript.boxes.size());   // one prompt at start-up, one per run
        closeSession();
    }
}

// A set of several disks, swapped in as the prompts ask for them (Linux
// drives have no labels: each prompt is the missing-label question, and
// Ignore takes whatever is in the drive).
class DiskSetTest : public EngineTest {
protected:
    std::vector<std::string> disks;

    void SetUp() override {
        EngineTest::SetUp();
        shell("mkdir -p '" + dir + "/drive'");
        writeFile(dir + "/drive/set.EXE", "stub");
        userScript.beforeAnswer = [this](const std::string &text) {
            size_t at = text.find("Insert disk number ");
            if (at == std::string::npos) return;
            size_t wanted = (size_t)atoi(text.c_str() + at + 19);
            if (wanted >= 1 && wanted <= disks.size()) writeFile(dir + "/drive/set.ZIP", disks[wanted - 1]);
        };
        sfxConfig.options = SFXOPT_SPANNED;
    }

    // The set's bytes split at the given offsets.
    void split(const std::string &set, std::vector<size_t> cuts) {
        cuts.push_back(set.size());
        size_t from = 0;
        for (size_t cut : cuts) {
            disks.push_back(set.substr(from, cut - from));
            from = cut;
        }
    }
};

// An installer run a second time: a stored archive (a .jar) crosses a disk
// boundary and the user keeps the old copy. The skip is counted across the
// disk change, so the records inside the jar are data, never entries, and
// the entry behind it is the next one written.
TEST_F(DiskSetTest, SkippedEntryIsCountedAcrossTheDiskChange) {
    std::vector<ZipEntry> inner;
    for (int i = 0; i < 40; ++i) inner.push_back({"inner" + std::to_string(i) + ".class", std::string(60, 'c')});
    std::string jar = buildZip(inner);
    std::string set = "PK\7\10" + buildZip({{"app.jar", jar}, {"zz-readme.txt", "read me"}});
    set = set.substr(0, set.find("PK\1\2", set.find("read me")) + 46);
    // Cut inside the jar where its records lie four bytes apart from the
    // next disk's start, as a walk that stepped through the data would find them.
    size_t jarData = set.find(jar), cut = jarData + 600;
    while ((jar.find("PK\3\4", cut - jarData) + jarData - cut) % 4 != 0) ++cut;
    split(set, {cut});
    std::string out = dir + "/out";

    userScript.answers = {SFX_IDIGNORE, SFX_IDIGNORE, SFX_IDIGNORE};
    ASSERT_EQ(0, openArchiveFile(dir + "/drive/set.EXE"));
    ASSERT_EQ(0, runInto(out)) << userScript.boxes.back().text;
    EXPECT_EQ(jar, readFile(out + "/app.jar"));
    writeFile(out + "/zz-readme.txt", "old");

    userScript.answers = {SFX_IDIGNORE, SFX_IDNO, SFX_IDIGNORE, SFX_IDYES};
    EXPECT_EQ(0, runInto(out)) << userScript.boxes.back().text;
    EXPECT_EQ(1, session.filesDone);
    EXPECT_EQ("read me", readFile(out + "/zz-readme.txt"));
    EXPECT_EQ("", shellOutput("cd '" + out + "' && ls | grep inner"));
}

}  // namespace
