// PayloadText: the five strings in front of the archive, applied to the
// session and the front end's buffers, and the blocks that are refused before
// anything is applied.
#include "image/payload_text.h"
#include "image_support.h"

namespace imagetest {
namespace {

const uint32_t kTextAt = 0x40;

class PayloadTextTest : public ImageTest {
protected:
    // Serves a file with the given text block at kTextAt and the archive
    // offset right behind it (or where archiveOffset says).
    int read(const std::string &block, uint32_t options = 0, int64_t archiveOffset = -1) {
        file.assign(kTextAt, 'x');
        file.insert(file.end(), block.begin(), block.end());
        file.insert(file.end(), 16, 'z');
        SET_CONFIG(textBlockOffset, kTextAt);
        SET_CONFIG(archiveOffset,
                  archiveOffset < 0 ? kTextAt + (uint32_t)block.size() : (uint32_t)archiveOffset);
        SET_CONFIG(options, options);
        serve();
        resetUserScript();
        return guarded([] { readPayloadText(); });
    }

    static std::string strings(const std::string &folder, const std::string &reserved, const std::string &message,
                               const std::string &caption, const std::string &info) {
        return folder + '\0' + reserved + '\0' + message + '\0' + caption + '\0' + info + '\0';
    }
};

TEST_F(PayloadTextTest, AppliesEachStringWhereItBelongs) {
    ASSERT_EQ(0, read(strings("C:\\Target", "ignored", "Hello\nthere", "My Caption", "-gui -overwrite"),
                      SFXOPT_CAPTION));
    EXPECT_STREQ("C:\\Target", session.targetFolder);
    ASSERT_NE(nullptr, payloadText.startupMessage);
    EXPECT_STREQ("Hello\nthere", payloadText.startupMessage);
    EXPECT_STREQ("My Caption", payloadText.caption);
    EXPECT_STREQ("-gui -overwrite", payloadText.infoText);
}

TEST_F(PayloadTextTest, CaptionNeedsItsOptionAndEmptyStringsLeaveNoMessage) {
    strcpy(payloadText.caption, "before");
    ASSERT_EQ(0, read(strings("", "", "", "Ignored", ""), 0));
    EXPECT_STREQ("before", payloadText.caption);
    EXPECT_EQ(nullptr, payloadText.startupMessage);
    EXPECT_STREQ("", session.targetFolder);
}

TEST_F(PayloadTextTest, NoTextBlockChangesNothing) {
    strcpy(session.targetFolder, "kept");
    SET_CONFIG(textBlockOffset, 0);
    SET_CONFIG(archiveOffset, 0x1000);
    ASSERT_EQ(0, guarded([] { readPayloadText(); }));
    EXPECT_STREQ("kept", session.targetFolder);
    EXPECT_EQ(nullptr, payloadText.startupMessage);
}

TEST_F(PayloadTextTest, StringsAtTheirLimitsAreTakenWhole) {
    const std::string folder(260, 'f'), message(513, 'm'), caption(64, 'c'), info(511, 'i');
    ASSERT_EQ(0, read(strings(folder, "", "", caption, info), SFXOPT_CAPTION));
    EXPECT_EQ(folder, session.targetFolder);
    EXPECT_EQ(caption, payloadText.caption);
    EXPECT_EQ(info, payloadText.infoText);
    ASSERT_EQ(0, read(strings("", "", message, "", "")));
    EXPECT_EQ(message, payloadText.startupMessage);
}

// Each of these would overflow a buffer or read past the block; each is a
// damaged header, and nothing of the block is applied.
TEST_F(PayloadTextTest, RefusesBlocksThatDoNotFit) {
    struct Case {
        const char *what;
        std::string block;
        int64_t archiveOffset;
    };
    const Case cases[] = {
        {"folder of 261", strings(std::string(261, 'f'), "", "", "", ""), -1},
        {"message of 514", strings("", "", std::string(514, 'm'), "", ""), -1},
        {"caption of 65", strings("", "", "", std::string(65, 'c'), ""), -1},
        {"information text of 512", strings("", "", "", "", std::string(512, 'i')), -1},
        {"block of 1257", strings("", std::string(1252, 'r'), "", "", ""), -1},
        {"four terminators", std::string("a\0b\0c\0d\0e", 9), -1},
        {"no bytes at all", "", -1},
        {"archive offset in front of the text block", strings("a", "", "", "", ""), kTextAt - 1},
        {"block running past the end of the file", strings("a", "", "", "", ""), kTextAt + 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        strcpy(session.targetFolder, "kept");
        EXPECT_EQ(UNWIND_ABORTED, read(c.block, SFXOPT_CAPTION, c.archiveOffset));
        EXPECT_EQ(SFX_HEADER_CORRUPT_TEXT, lastBoxText());
        EXPECT_STREQ("kept", session.targetFolder);
        EXPECT_EQ(nullptr, payloadText.startupMessage);
    }
}

}  // namespace
}  // namespace imagetest

// The image, the engine, the platform seams and the tools know no window:
// nothing of theirs includes the front end, so they build and run natively
// without it.
TEST(Layering, OnlyTheFrontEndIncludesTheFrontEnd) {
    std::string found;
    if (FILE *pipe = popen("cd '" SFX_SOURCE_DIR "' && grep -rl '#include \"ui/' engine image platform tools", "r")) {
        char line[512];
        while (fgets(line, sizeof line, pipe)) found += line;
        pclose(pipe);
    }
    EXPECT_EQ("", found);
}
