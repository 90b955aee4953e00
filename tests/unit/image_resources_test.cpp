// The resource block: the message table and both dialog templates as the stub
// inflates them, and the guard bytes that catch a block inflating too far.
#include <zlib.h>

#include "engine_support.h"
#include "image/messages.h"
#include "image/resource_data.h"
#include "image_support.h"
#include "tools/message_texts.h"

namespace imagetest {
namespace {

// One control as read() decodes it. className and text hold the zero-terminated string, or "#XXXX"
// when the field was a 0xFFFF-prefixed ordinal.
struct TemplateItem {
    uint32_t style;
    int16_t x, y, width, height;
    uint16_t id;
    std::string className;   // "#0080" style for an atom
    std::string text;
};

// The header fields that read() keeps, plus the controls in template order. Fields the tests
// require to be zero are checked while reading and are not stored here.
struct DialogTemplate {
    uint32_t style;
    uint16_t count;
    int16_t x, y, width, height;
    std::string title, face;
    uint16_t pointSize;
    std::vector<TemplateItem> items;
    // Lets a test check that every byte from here to the end of its buffer is zero.
    size_t end;   // offset just behind the last item
};

// A reader of the in-memory dialog template format, written from the format's
// description (DLGTEMPLATE, DS_SETFONT, DWORD-aligned DLGITEMTEMPLATE items).
class TemplateReader {
public:
    // The reader does not own bytes. Every read is bounded by size: once a read would pass it, the
    // test gets a failure and the reads give 0.
    TemplateReader(const uint8_t *bytes, size_t size) : b(bytes), size(size) {}

    // Reads the header in format order. The menu and class must each be a single zero word,
    // because an ordinal would come back as "#XXXX" and fail the comparison with "".
    DialogTemplate read() {
        DialogTemplate t;
        t.style = dword();
        EXPECT_EQ(0u, dword()) << "extended style";
        t.count = word();
        t.x = (int16_t)word(), t.y = (int16_t)word(), t.width = (int16_t)word(), t.height = (int16_t)word();
        EXPECT_EQ("", nameOrOrdinal()) << "menu";
        EXPECT_EQ("", nameOrOrdinal()) << "class";
        t.title = string();
        // The point size and face are read without looking at the style, so any template given to
        // this reader must carry a font.
        t.pointSize = word();
        t.face = string();
        for (uint16_t i = 0; i < t.count; i++) {
            // Each item starts on a 4-byte boundary counted from bytes[0]. For example, at 42
            // rounds to 44, and 44 stays 44.
            at = (at + 3) & ~(size_t)3;
            TemplateItem item;
            item.style = dword();
            EXPECT_EQ(0u, dword()) << "item extended style";
            item.x = (int16_t)word(), item.y = (int16_t)word(), item.width = (int16_t)word(),
            item.height = (int16_t)word();
            item.id = word();
            item.className = nameOrOrdinal();
            item.text = nameOrOrdinal();
            // Creation data is not skipped, so the following items are only read correctly when
            // this count is zero.
            EXPECT_EQ(0, word()) << "creation data";
            t.items.push_back(item);
        }
        // This is the offset just behind the last creation-data word, with no padding to 4 bytes
        // added.
        t.end = at;
        return t;
    }

private:
    const uint8_t *b;
    size_t size;
    size_t at = 0;

    // Little-endian. On overrun, word() returns 0 without advancing, so string() stops and later
    // fields read as 0 instead of running away.
    uint16_t word() {
        if (at + 2 > size) {
            ADD_FAILURE() << "template runs past its end";
            return 0;
        }
        uint16_t v = (uint16_t)(b[at] | b[at + 1] << 8);
        at += 2;
        return v;
    }
    // Low word first, as the format stores a DWORD.
    uint32_t dword() { return word() | (uint32_t)word() << 16; }
    // Reads UTF-16 code units up to a zero unit. Units from 0x80 up become '?', so only ASCII text
    // compares exactly.
    std::string string() {
        std::string s;
        while (uint16_t c = word()) s += c < 0x80 ? (char)c : '?';
        return s;
    }
    std::string nameOrOrdinal() {
        // The size check comes before peeking at the prefix. After the 0xFFFF marker, the next
        // word is the ordinal: 0x0080 becomes "#0080".
        if (at + 2 <= size && b[at] == 0xFF && b[at + 1] == 0xFF) {
            word();
            char text[8];
            snprintf(text, sizeof text, "#%04X", word());
            return text;
        }
        return string();
    }
};

// Every row must occupy exactly strlen+1 bytes between its offset and the next one, so
// messageOffsets needs MESSAGE_ROW_COUNT+1 entries.
TEST_F(ImageTest, EveryRowIsItsSourceTextZeroTerminatedAtItsOffset) {
    const char *block = messageText(0);
    // The main template begins right behind the texts, RESOURCE_TEXTS_LENGTH bytes after row 0.
    EXPECT_EQ(block + RESOURCE_TEXTS_LENGTH, messageText(MSG_MAIN_TEMPLATE));
    for (int row = 0; row < MESSAGE_ROW_COUNT; row++) {
        SCOPED_TRACE(row);
        const char *text = messageText(row);
        size_t room = messageOffsets[row + 1] - messageOffsets[row];
        ASSERT_EQ(strlen(messageTexts[row]) + 1, room);
        EXPECT_EQ(0, text[room - 1]);
        EXPECT_STREQ(messageTexts[row], text);   // ASCII passes the code page conversion unchanged
    }
}

// These rows are checked against literal text, so the runs of spaces, the line breaks and the
// escaped quotes must survive the table unchanged.
TEST_F(ImageTest, QuotedTextsKeepTheirExactSpacingAndBreaks) {
    EXPECT_STREQ("This is an incomplete self-extractor;\nplease re-create the file and try again.", messageText(0));
    EXPECT_STREQ("Zip file is damaged, truncated, or has been changed since it was created.   "
                 "If you downloaded this file, try downloading again.",
                 messageText(39));
    EXPECT_STREQ("Could not create \"%s\" - unzip operation cancelled.", messageText(32));
    EXPECT_STREQ("Zip contains filenames longer than are allowed by\nWindows. Palvix Self-Extractor cannot "
                 "process this\nZip file.",
                 messageText(50));
    std::string archiverMissing = messageText(27);
    // A find result of 0 means the row starts with this text; the next check only needs the text
    // somewhere in the row.
    EXPECT_EQ(0u, archiverMissing.find("Palvix not found on your system.\n\n"));
    EXPECT_NE(std::string::npos, archiverMissing.find("from the Palvix web site: https://www.example.com/palvix"));
    EXPECT_EQ(0u, std::string(messageText(43)).find("Palvix Self-Extractor\n"));
}

TEST_F(ImageTest, MainTemplateHoldsTheTabledControlsAndEndsInZeros) {
    const uint8_t *bytes = (const uint8_t *)messageText(MSG_MAIN_TEMPLATE);
    // The reader is bounded by the template's own length, so an item that runs past it fails the
    // test instead of reading into other data.
    DialogTemplate t = TemplateReader(bytes, RESOURCE_MAIN_TEMPLATE_LENGTH).read();
    EXPECT_EQ(0x90C800C4u, t.style);
    EXPECT_EQ(14, t.count);
    EXPECT_EQ(94, t.x);
    EXPECT_EQ(23, t.y);
    EXPECT_EQ(230, t.width);
    EXPECT_EQ(114, t.height);
    EXPECT_EQ("", t.title);
    EXPECT_EQ(8, t.pointSize);
    EXPECT_EQ("MS Sans Serif", t.face);

    // Rows are listed in template order. A class is either an ordinal ("#0080" form) or a plain
    // string such as "meter".
    struct Expected {
        uint16_t id;
        const char *className;
        uint32_t style;
        const char *text;
        int16_t x, y, width, height;
    };
    const Expected expected[] = {
        {101, "#0082", 0x50020080, "", 6, 6, 162, 24},
        {105, "#0082", 0x50020000, "Unzip to &folder: ", 6, 32, 74, 8},
        {106, "#0081", 0x50810080, "", 6, 40, 108, 12},
        {115, "#0080", 0x50010000, "&Browse...", 118, 39, 50, 14},
        {102, "#0080", 0x50010003, "&Overwrite files without prompting", 6, 56, 161, 10},
        {111, "#0080", 0x50010003, "", 6, 70, 166, 10},
        {1, "#0080", 0x50010001, "&Unzip", 174, 6, 50, 14},
        {113, "#0080", 0x50010000, "Run &Palvix", 174, 24, 50, 14},
        {2, "#0080", 0x50010000, "&Close", 174, 42, 50, 14},
        {112, "#0080", 0x50010000, "&About", 174, 60, 50, 14},
        {104, "#0080", 0x50010000, "&Help", 174, 78, 50, 14},
        {103, "#0082", 0x50020080, "", 17, 82, 153, 8},
        {109, "#0082", 0x50020081, "", 0, 101, 230, 8},
        {201, "meter", 0x50800000, "", 6, 98, 218, 12},
    };
    // ASSERT rather than EXPECT, so the loop never indexes past the 14 expected rows.
    ASSERT_EQ(14u, t.items.size());
    for (size_t i = 0; i < t.items.size(); i++) {
        SCOPED_TRACE(i);
        const TemplateItem &item = t.items[i];
        EXPECT_EQ(expected[i].id, item.id);
        EXPECT_EQ(expected[i].className, item.className);
        EXPECT_EQ(expected[i].style, item.style);
        EXPECT_EQ(expected[i].text, item.text);
        EXPECT_EQ(expected[i].x, item.x);
        EXPECT_EQ(expected[i].y, item.y);
        EXPECT_EQ(expected[i].width, item.width);
        EXPECT_EQ(expected[i].height, item.height);
    }
    // Start-up copies 1024 bytes from the template; all of them lie in the
    // kept block and everything behind the template is zero.
    for (size_t i = t.end; i < 1024; i++) ASSERT_EQ(0, bytes[i]) << "byte " << i;
}

// The returned buffer belongs to the test and is freed with platformFree. It is
// PASSWORD_BUFFER_SIZE bytes; the template must end within PASSWORD_TEMPLATE_LENGTH, and every
// byte after it must be zero.
TEST_F(ImageTest, PasswordTemplateIsInflatedIntoAZeroFilledBuffer) {
    uint8_t *buffer = inflatePasswordTemplate();
    ASSERT_NE(nullptr, buffer);
    DialogTemplate t = TemplateReader(buffer, PASSWORD_BUFFER_SIZE).read();
    EXPECT_EQ(0x90C800C4u, t.style);
    EXPECT_EQ("Palvix Self-Extractor - Password", t.title);
    EXPECT_EQ(71, t.x);
    EXPECT_EQ(71, t.y);
    EXPECT_EQ(186, t.width);
    EXPECT_EQ(76, t.height);
    EXPECT_EQ("MS Sans Serif", t.face);
    ASSERT_EQ(4u, t.items.size());
    EXPECT_EQ(401, t.items[0].id);
    EXPECT_EQ("This self-extracting Zip file is password protected.\n\nPlease type the &password:", t.items[0].text);
    EXPECT_EQ(402, t.items[1].id);
    EXPECT_EQ(0x508100A0u, t.items[1].style);
    EXPECT_EQ("OK", t.items[2].text);
    EXPECT_EQ(35, t.items[2].x);
    EXPECT_EQ("Cancel", t.items[3].text);
    EXPECT_EQ(101, t.items[3].x);
    EXPECT_LE(t.end, (size_t)PASSWORD_TEMPLATE_LENGTH);
    for (size_t i = t.end; i < PASSWORD_BUFFER_SIZE; i++) ASSERT_EQ(0, buffer[i]) << "byte " << i;
    // Inflating the template must leave the session out of memory mode, so later extraction writes
    // to files again.
    EXPECT_EQ(0, session.memoryMode);
    platformFree(buffer);
}

// Inflated data may fill the block up to the guard bytes; data that reaches
// them passes only if it happens to write the guard values themselves, and
// nothing is ever written past the block (ASan would see it).
TEST_F(ImageTest, GuardBytesCatchABlockThatInflatesTooFar) {
    // passes tells whether inflation must return normally or abort with the damaged-header box.
    struct Case {
        const char *what;
        std::string data;
        bool passes;
    };
    // Exactly RESOURCE_GUARD_OFFSET bytes, so fill stops one byte short of the first guard byte.
    // One more byte writes into the guard.
    const std::string fill(RESOURCE_GUARD_OFFSET, 'm');
    const Case cases[] = {
        {"ends exactly at the byte before the guard", fill, true},
        {"reaches the first guard byte", fill + "x", false},
        {"reaches the second guard byte with it wrong", fill + "\xDE" "x", false},
        {"writes the guard values themselves", fill + "\xDE\xAD", true},
        {"runs 3000 bytes past the block", std::string(RESOURCE_KEPT_LENGTH + 3000, 'z'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the recorded boxes, so both the empty check and lastBoxText see only this case.
        resetUserScript();
        freeResources();   // each case is a start-up of its own, with no table decoded before
        std::string stream = enginetest::rawDeflate(c.data);
        // The stream comes from memory with its exact size. guarded turns an abort into its unwind
        // code.
        int code = guarded([&] { inflateResourcesFrom((const uint8_t *)stream.data(), (int32_t)stream.size()); });
        // The session must leave memory mode on both paths, including after an unwind.
        EXPECT_EQ(0, session.memoryMode);
        if (c.passes) {
            EXPECT_EQ(0, code);
            EXPECT_TRUE(userScript.boxes.empty());
            // A passing case leaves its inflated data as the text block, so row 0 starts with the
            // fill byte.
            EXPECT_EQ('m', messageText(0)[0]);
        } else {
            EXPECT_EQ(UNWIND_ABORTED, code);
            EXPECT_EQ(SFX_HEADER_CORRUPT_TEXT, lastBoxText());
        }
    }
}

}  // namespace
}  // namespace imagetest
