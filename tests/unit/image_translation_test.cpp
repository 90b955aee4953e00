// Translations carried in front of PayloadText: which one a user gets, what
// it changes, and the blocks that are refused before any text is taken.
#include "image/translation.h"

#include "engine_support.h"
#include "image/messages.h"
#include "image/resource_data.h"
#include "image_support.h"
#include "tools/message_texts.h"

namespace imagetest {
namespace {

// The order this test pins down: exact LANGID first, then the first entry with the same primary
// language (the low 10 bits), then the for-every-user entry, else -1. For example, 0x0C07 & 0x3FF
// = 0x07, which matches 0x0407 at index 2.
TEST(PickLanguageTest, ExactThenPrimaryThenEveryUserThenNone) {
    const LanguageEntry carried[] = {
        {0x0804, 0, 0, 0, 0},   // Chinese (Simplified), first of its primary language
        {0x0404, 0, 0, 0, 0},   // Chinese (Traditional)
        {0x0407, 0, 0, 0, 0},   // German
        {0x0416, 0, 0, 0, 0},   // Portuguese (Brazil)
    };
    struct Case {
        uint16_t user;
        int expected;
    } cases[] = {
        {0x0407, 2},   // de-DE: exact
        {0x0C07, 2},   // de-AT: the primary language
        {0x0404, 1},   // zh-TW: exact, though zh-CN comes first
        {0x0C04, 0},   // zh-HK, not listed: the first Chinese
        {0x0816, 3},   // pt-PT takes pt-BR
        {0x0409, -1},  // English: none
        {0x0411, -1},  // Japanese: none
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(c.expected, pickLanguage(carried, 4, c.user));
    }
    // An exact match still wins over the for-every-user entry (0x0419 gives 0). A count of 0 gives
    // -1 even though the array has entries, so the count alone bounds the search.
    const LanguageEntry forEveryone[] = {{0x0419, 0, 0, 0, 0}, {LANGUAGE_FOR_EVERY_USER, 0, 0, 0, 0}};
    EXPECT_EQ(0, pickLanguage(forEveryone, 2, 0x0419));
    EXPECT_EQ(1, pickLanguage(forEveryone, 2, 0x0409));
    EXPECT_EQ(-1, pickLanguage(forEveryone, 0, 0x0409));
}

// Little-endian, low byte first.
void put16(Bytes &b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
// Low half first, so the 32 bits land little-endian.
void put32(Bytes &b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A translation laid out as the builder lays it out: every row "<tag> n",
// the dialogs' texts, and two stand-in templates.
Bytes translation(const std::string &tag, uint32_t mainSize = 64, uint32_t passwordSize = 48,
                  const std::string &dialogTag = "") {
    // head is the offset table of TRANSLATION_PIECE_COUNT 16-bit entries. Each offset counts from
    // the translation's first byte, head included.
    Bytes pieces;
    std::vector<uint32_t> offsets;
    const uint32_t head = TRANSLATION_PIECE_COUNT * 2;
    for (int row = 0; row < TRANSLATION_TEXT_ROWS; row++) {
        // Rows are "<tag> n" with a zero byte. With tag "de", row 0 "de 0" takes 5 bytes, so row 1
        // starts at head + 5.
        offsets.push_back(head + (uint32_t)pieces.size());
        std::string text = tag + " " + std::to_string(row);
        pieces.insert(pieces.end(), text.begin(), text.end());
        pieces.push_back(0);
    }
    offsets.push_back(head + (uint32_t)pieces.size());
    const std::string &d = dialogTag.empty() ? tag : dialogTag;
    std::string dialogs = d + " &Unzip\n" + d + " &Close";
    pieces.insert(pieces.end(), dialogs.begin(), dialogs.end());
    pieces.push_back(0);
    while ((head + pieces.size()) % 4) pieces.push_back(0);
    offsets.push_back(head + (uint32_t)pieces.size());
    pieces.insert(pieces.end(), mainSize, 'M');
    offsets.push_back(head + (uint32_t)pieces.size());
    pieces.insert(pieces.end(), passwordSize, 'P');
    Bytes out;
    // Offsets are written as 16 bits, so a translation built here must stay under 64 KiB.
    for (uint32_t offset : offsets) put16(out, offset);
    out.insert(out.end(), pieces.begin(), pieces.end());
    return out;
}

struct Carried {
    uint16_t langid;
    Bytes text;
};

// Layout: a count word and a zero word, then per language its LANGID, a zero word, the stream
// offset from the block's start, the stream size and the inflated size; the raw-deflate streams
// follow in entry order.
Bytes languageBlock(const std::vector<Carried> &languages) {
    std::vector<std::string> streams;
    for (const Carried &c : languages)
        streams.push_back(enginetest::rawDeflate(std::string(c.text.begin(), c.text.end())));
    Bytes block;
    put16(block, (uint32_t)languages.size());
    put16(block, 0);
    // The first stream starts right behind the header and all the entries.
    uint32_t at = LANGUAGE_BLOCK_HEADER_SIZE + (uint32_t)(languages.size() * sizeof(LanguageEntry));
    for (size_t i = 0; i < languages.size(); i++) {
        put16(block, languages[i].langid);
        put16(block, 0);
        put32(block, at);
        put32(block, (uint32_t)streams[i].size());
        put32(block, (uint32_t)languages[i].text.size());
        at += (uint32_t)streams[i].size();
    }
    for (const std::string &s : streams) block.insert(block.end(), s.begin(), s.end());
    return block;
}

class TranslationTest : public ImageTest {
protected:
    // Puts back the US English user and non-Latin-1 names before the base teardown, so the next
    // test starts with the default platform.
    void TearDown() override {
        posixUserLanguage(0x0409);
        posixLatin1Names(false);
        ImageTest::TearDown();
    }

    // Serves a file whose PayloadText sits right behind block, as the builder
    // places them, and loads this user's translation.
    int load(const Bytes &block, uint16_t user, uint32_t lengthField = UINT32_MAX) {
        // The file is 0x40 filler bytes, then block, then 64 zeros, with PayloadText right behind
        // the block. The length field is measured back from textAt.
        const uint32_t textAt = 0x40 + (uint32_t)block.size();
        file.assign(0x40, 'x');
        file.insert(file.end(), block.begin(), block.end());
        file.insert(file.end(), 64, 0);
        SET_CONFIG(textBlockOffset, textAt);
        SET_CONFIG(archiveOffset, textAt + 5);
        uint32_t length = lengthField == UINT32_MAX ? (uint32_t)block.size() : lengthField;
        // Only two bytes of the length are stored, so 0xFFFF is the largest length a case can
        // give.
        volatile uint8_t *record = reinterpret_cast<volatile uint8_t *>(&sfxConfig);
        record[__builtin_offsetof(SfxConfig, languageBlockLength)] = (uint8_t)length;
        record[__builtin_offsetof(SfxConfig, languageBlockLength) + 1] = (uint8_t)(length >> 8);
        serve();
        posixUserLanguage(user);
        // Clears the boxes after serving, so a test sees only what loadTranslation showed.
        resetUserScript();
        return guarded([] { loadTranslation(); });
    }
};

// A de-AT user gets the German entry through its primary language; the Russian entry comes first
// but does not match.
TEST_F(TranslationTest, TheUsersLanguageReplacesEveryRowAndBothTemplates) {
    Bytes block = languageBlock({{0x0419, translation("ru")}, {0x0407, translation("de", 96, 40)}});
    ASSERT_EQ(0, load(block, 0x0C07));   // de-AT
    EXPECT_STREQ("de 34", messageText(MSG_UNZIPPING));
    EXPECT_STREQ("de 0", messageText(0));
    EXPECT_STREQ("de 69", messageText(MESSAGE_ROW_COUNT - 1));
    // messageTextOr returns the translated row, not its fallback, once that row exists.
    EXPECT_STREQ("de 60", messageTextOr(MSG_HEADER_CORRUPT, SFX_HEADER_CORRUPT_TEXT));
    EXPECT_EQ('M', messageText(MSG_MAIN_TEMPLATE)[0]);
    // 96 and 40 are the template sizes given to translation("de", 96, 40).
    EXPECT_EQ(96u, mainTemplateLength());
    uint32_t length = 0;
    const uint8_t *password = translatedPasswordTemplate(&length);
    ASSERT_NE(nullptr, password);
    EXPECT_EQ(40u, length);
    EXPECT_EQ('P', password[0]);
    EXPECT_TRUE(userScript.boxes.empty());
}

// A length field of 0 means no block at all. UINT32_MAX makes load use the block's real size.
TEST_F(TranslationTest, NoBlockOrNoMatchingLanguageKeepsTheEnglish) {
    inflateResources();
    struct Case {
        const char *what;
        uint16_t user;
        uint32_t lengthField;
    } cases[] = {{"no block", 0x0407, 0}, {"a language not carried", 0x0411, UINT32_MAX}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, load(languageBlock({{0x0407, translation("de")}}), c.user, c.lengthField));
        EXPECT_STREQ(messageTexts[MSG_UNZIPPING], messageText(MSG_UNZIPPING));
        EXPECT_EQ((uint32_t)RESOURCE_MAIN_TEMPLATE_LENGTH, mainTemplateLength());
        uint32_t length = 0;
        // A null result means no translated password template, so the built-in one is used.
        EXPECT_EQ(nullptr, translatedPasswordTemplate(&length));
    }
}

// With Latin-1 names on, a translation is taken only if both its rows and its dialog texts convert
// into the ANSI code page. Otherwise the English rows stay.
TEST_F(TranslationTest, AnAnsiOnlySystemTakesATranslationOnlyWhenItsCodePageHoldsItWhole) {
    inflateResources();
    posixLatin1Names(true);   // the 95 family: texts are shown in the ANSI code page
    struct Case {
        const char *what;
        std::string rows, dialogs;
        const char *shown;
    } cases[] = {
        {"rows outside the code page", "\xD0\xA0\xD1\x83", "Ok", messageTexts[MSG_UNZIPPING]},
        {"only the dialogs outside it", "\xC3\x9C", "\xD0\xA0", messageTexts[MSG_UNZIPPING]},
        {"all of it inside", "\xC3\x9C", "\xC3\x9C", "\xDC 34"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, load(languageBlock({{0x0407, translation(c.rows, 64, 48, c.dialogs)}}), 0x0407));
        EXPECT_STREQ(c.shown, messageText(MSG_UNZIPPING));
    }
}

// A damaged text reads as a damaged text, never past the translation: the
// buffer keeps a zero byte behind it.
TEST_F(TranslationTest, ALastTextWithoutItsTerminatorEndsInsideTheBuffer) {
    Bytes unterminated = translation("de");   // the password template, last, is 48 'P's
    // Cuts to the password piece's offset plus its 48 bytes, so the translation ends on the last
    // 'P' with no zero after it.
    unterminated.resize(((uint16_t *)unterminated.data())[TRANSLATION_PASSWORD_TEMPLATE] + 48);
    ASSERT_EQ(0, load(languageBlock({{0x0407, unterminated}}), 0x0407));
    uint32_t length = 0;
    const uint8_t *password = translatedPasswordTemplate(&length);
    ASSERT_NE(nullptr, password);
    // strlen stops at 48, which shows a zero byte follows the copied translation inside the
    // buffer.
    EXPECT_EQ(48u, strlen((const char *)password));
}

// Each case must abort with the damaged-header box before any row is taken over.
TEST_F(TranslationTest, ABlockThatDoesNotHoldTogetherIsADamagedHeader) {
    Bytes good = translation("de");
    Bytes pastEnd = good;   // a row that starts behind the translation
    ((uint16_t *)pastEnd.data())[5] = (uint16_t)good.size();
    Bytes swapped = good;   // the templates in the wrong order
    std::swap(((uint16_t *)swapped.data())[TRANSLATION_MAIN_TEMPLATE],
              ((uint16_t *)swapped.data())[TRANSLATION_PASSWORD_TEMPLATE]);
    // The main template is TRANSLATION_MAIN_TEMPLATE_MAX + 4 bytes, over the copy limit by 4.
    Bytes hugeTemplate = translation("de", TRANSLATION_MAIN_TEMPLATE_MAX + 4);

    struct Case {
        const char *what;
        Bytes block;
        uint32_t lengthField;
    };
    Bytes lyingLength = languageBlock({{0x0407, good}});
    // Byte 12 of the first entry is the low byte of its inflated size.
    lyingLength[LANGUAGE_BLOCK_HEADER_SIZE + 12] += 1;   // inflatedLength one more than the stream gives
    Bytes streamOutside = languageBlock({{0x0407, good}});
    // Byte 5 of the first entry is the second byte of its stream offset. 0x7F there makes the
    // offset at least 0x7F00 = 32512.
    streamOutside[LANGUAGE_BLOCK_HEADER_SIZE + 5] = 0x7F;   // streamOffset far past the block
    Bytes tooManyEntries = languageBlock({{0x0407, good}});
    // The low byte of the count becomes 0xFF, so the header claims 255 entries in a block that
    // holds one.
    tooManyEntries[0] = 0xFF;
    const Case cases[] = {
        {"a row past the end", languageBlock({{0x0407, pastEnd}}), UINT32_MAX},
        {"templates in the wrong order", languageBlock({{0x0407, swapped}}), UINT32_MAX},
        {"a template too big to copy", languageBlock({{0x0407, hugeTemplate}}), UINT32_MAX},
        {"a length the stream does not fill", lyingLength, UINT32_MAX},
        {"a stream outside the block", streamOutside, UINT32_MAX},
        {"more entries than the block holds", tooManyEntries, UINT32_MAX},
        {"a length field past the file's start", languageBlock({{0x0407, good}}), 0xFFFF},
        {"a block too short for its header", languageBlock({{0x0407, good}}), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the rows, so the check that nothing was taken reads "" only if this load put
        // nothing in.
        freeResources();
        EXPECT_EQ(UNWIND_ABORTED, load(c.block, 0x0407, c.lengthField));
        EXPECT_EQ(SFX_HEADER_CORRUPT_TEXT, lastBoxText());
        EXPECT_STREQ("", messageText(MSG_UNZIPPING));   // nothing of it was taken
    }
}

}  // namespace
}  // namespace imagetest
