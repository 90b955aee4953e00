// The portable pieces of the front end: the folder the stub makes current,
// and the command Run Palvix starts.
#include "engine/paths.h"
#include "engine_support.h"
#include "ui/archiver_command.h"

using namespace enginetest;

namespace {

// "." and relative folders are taken from the stub's own folder; a stub in
// a drive's root must make the root current, not the drive's current folder.
TEST(OwnFolder, CutKeepsTheRootOfADrive) {
    struct {
        const char *path, *folder;
    } cases[] = {
        {"C:\\setup.exe", "C:\\"},
        {"C:\\dl\\setup.exe", "C:\\dl"},
        {"C:\\dl\\sub\\setup.exe", "C:\\dl\\sub"},
        {"\\\\server\\share\\setup.exe", "\\\\server\\share"},
        {"setup.exe", "setup.exe"},
    };
    for (const auto &c : cases) {
        char path[SFX_PATH_CAPACITY];
        snprintf(path, sizeof path, "%s", c.path);
        cutToFolder(path);
        EXPECT_STREQ(c.folder, path) << c.path;
    }
}

struct CommandCase {
    const char *label;
    const char *registered;
    const char *selfPath;
    uint32_t options;
    bool composed;
    const char *command;
};

class ArchiverCommandTest : public EngineTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ArchiverCommandTest, RegisteredProgramGetsOurQuotedPath) {
    const CommandCase &c = GetParam();
    const_cast<SfxConfig &>(sfxConfig).options = c.options;
    snprintf(session.selfPath, sizeof session.selfPath, "%s", c.selfPath);
    char command[ARCHIVER_COMMAND_SIZE] = {0};
    snprintf(command, REGISTERED_COMMAND_LIMIT, "%s", c.registered);
    EXPECT_EQ(c.composed, composeArchiverCommand(command));
    EXPECT_STREQ(c.command, command);
}

const std::string kLongSelf = "C:\\" + std::string(250, 'd') + "\\s.exe";   // 260 characters
const std::string kFittingSelf = "C:\\" + std::string(245, 'd') + "\\s.exe";
const std::string kFitting = "C:\\A.EXE \"" + kFittingSelf + "\"";          // 267 characters and the terminator

INSTANTIATE_TEST_SUITE_P(
    Commands, ArchiverCommandTest,
    ::testing::Values(
        CommandCase{"with_placeholder", "C:\\PROGRA~1\\ARCH\\ARCH.EXE \"%1\"", "C:\\dl\\setup.exe", 0, true,
                    "C:\\PROGRA~1\\ARCH\\ARCH.EXE \"C:\\dl\\setup.exe\""},
        CommandCase{"zip_volumes", "C:\\PROGRA~1\\ARCH\\ARCH.EXE \"%1\"", "C:\\dl\\setup.exe", SFXOPT_SPANNED, true,
                    "C:\\PROGRA~1\\ARCH\\ARCH.EXE \"C:\\dl\\setup.zip\""},
        CommandCase{"exe_volumes", "C:\\ARCH.EXE %1", "C:\\dl\\setup.exe", SFXOPT_SPANNED | SFXOPT_VOLUME_EXE, true,
                    "C:\\ARCH.EXE \"C:\\dl\\setup.exe\""},
        // Nothing was appended, so nothing is rewritten: the program stays as registered.
        CommandCase{"no_space", "C:\\ARCH.EXE", "C:\\dl\\setup.exe", 0, true, "C:\\ARCH.EXE"},
        CommandCase{"no_space_zip_volumes", "C:\\ARCH.EXE", "C:\\dl\\setup.exe", SFXOPT_SPANNED, true,
                    "C:\\ARCH.EXE"},
        CommandCase{"just_fits", "C:\\A.EXE %1", kFittingSelf.c_str(), 0, true, kFitting.c_str()},
        CommandCase{"too_long", "C:\\A.EXE %1", kLongSelf.c_str(), SFXOPT_SPANNED, false, "C:\\A.EXE"}),
    [](const ::testing::TestParamInfo<CommandCase> &info) { return info.param.label; });

// A command refused as too long is no start result: the text says so and
// names the program, where "Error 0" would read as a failed start.
TEST_F(EngineTest, StartFailureTextsNameTheCommand) {
    writeFile(dir + "/plain.zip", buildZip({}));
    ASSERT_EQ(0, openArchiveFile(dir + "/plain.zip"));   // the message table
    char text[SFX_MESSAGE_BUFFER_SIZE];
    formatStartFailure(text, sizeof text, ARCHIVER_COMMAND_TOO_LONG, "C:\\ARCH.EXE");
    EXPECT_STREQ("The command to start Palvix is too long: C:\\ARCH.EXE", text);
    formatStartFailure(text, sizeof text, 2, "C:\\ARCH.EXE \"C:\\dl\\setup.exe\"");
    EXPECT_STREQ("Error 2 running command C:\\ARCH.EXE \"C:\\dl\\setup.exe\"", text);
}

}  // namespace
