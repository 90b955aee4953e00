// Encrypted entries: archives encrypted by zip itself, and hand-encrypted
// ones (fixed header bytes, so a wrong password fails for certain).
#include "engine/decrypt.h"
#include "engine_support.h"

using namespace enginetest;

namespace {

// The traditional cipher written out independently of the engine, on zlib's
// CRC-32: one raw CRC step of k over c is ~crc32(~k, c).
struct TestCipher {
    uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;
    static uint32_t step(uint32_t k, uint8_t c) { return ~(uint32_t)crc32(~k, &c, 1); }
    explicit TestCipher(const std::string &password) {
        for (char c : password) update((uint8_t)c);
    }
    void update(uint8_t c) {
        k0 = step(k0, c);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = step(k2, (uint8_t)(k1 >> 24));
    }
    uint8_t encrypt(uint8_t plain) {
        uint32_t t = (k2 & 0xFFFF) | 2;
        uint8_t c = (uint8_t)(plain ^ (uint8_t)((t * (t ^ 1)) >> 8));
        update(plain);
        return c;
    }
};

// An encrypted entry as zip writes one: 12 header bytes, the last the check
// byte (CRC high byte, or the time's with flag bit 3), then the data.
ZipEntry encryptedEntry(const std::string &name, const std::string &content, const std::string &password,
                        uint16_t method = 0, uint16_t extraFlags = 0) {
    ZipEntry e;
    e.name = name;
    e.content = content;
    e.method = method;
    e.flags = (uint16_t)(1 | extraFlags);
    uint8_t check = (extraFlags & 8) ? (uint8_t)(e.time >> 8) : (uint8_t)(crcOf(content) >> 24);
    std::string plain = std::string("0123456789A") + (char)check + entryData(e);
    TestCipher cipher(password);
    e.useRaw = true;
    for (char c : plain) e.raw += (char)cipher.encrypt((uint8_t)c);
    return e;
}

void makeFiles(const std::string &src) {
    shell("mkdir -p '" + src + "' && cd '" + src + "' && seq 1 5000 > numbers.txt && printf plain > plain.txt"
          " && head -c 3000 /dev/urandom > noise.bin");
}

struct ToolCase {
    const char *label;
    const char *command;   // in src, writes ../archive.zip
    bool streamed;
};

class ZipPasswordTest : public EngineTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(ZipPasswordTest, RightPasswordExtractsWhatZipEncrypted) {
    std::string src = dir + "/src";
    makeFiles(src);
    ASSERT_EQ(0, shell("cd '" + src + "' && " + GetParam().command));
    std::string zip = readFile(dir + "/archive.zip");
    if (GetParam().streamed) {
        // Copy the sizes and CRC into the local headers, as the builder does.
        size_t end = zip.rfind("PK\5\6");
        size_t at = get32(zip, end + 16);
        for (uint32_t i = 0; i < get16(zip, end + 10); ++i) {
            if (get16(zip, at + 8) & 1) EXPECT_TRUE(get16(zip, at + 8) & 8);
            zip.replace(get32(zip, at + 42) + 14, 12, zip.substr(at + 16, 12));
            at += 46 + get16(zip, at + 28) + get16(zip, at + 30) + get16(zip, at + 32);
        }
    }
    session.password = const_cast<char *>("Secret");
    EXPECT_EQ(0, extract(zip)) << (userScript.boxes.empty() ? "" : userScript.boxes[0].text);
    for (const char *name : {"numbers.txt", "noise.bin"})
        EXPECT_TRUE(readFile(src + "/" + name) == readFile(dir + "/out/" + name)) << name;
    // plain.txt was added without a password: read undecrypted after the others.
    EXPECT_EQ("plain", readFile(dir + "/out/plain.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Zip, ZipPasswordTest,
    ::testing::Values(
        ToolCase{"deflated", "zip -q -P Secret ../archive.zip numbers.txt noise.bin && zip -q ../archive.zip plain.txt",
                 false},
        ToolCase{"stored",
                 "zip -0 -q -P Secret ../archive.zip numbers.txt noise.bin && zip -q ../archive.zip plain.txt", false},
        ToolCase{"streamed",
                 "zip -q -P Secret - numbers.txt noise.bin | cat > ../archive.zip && zip -q ../archive.zip plain.txt",
                 true}),
    [](const ::testing::TestParamInfo<ToolCase> &info) { return info.param.label; });

// The hand-encrypted entries are what unzip reads too, so the fixture itself
// is sound.
TEST_F(EngineTest, HandEncryptedEntriesDecrypt) {
    std::string text(3000, 'w');
    std::string zip = buildZip({encryptedEntry("s.txt", text, "pw"), encryptedEntry("d.txt", text, "pw", 8),
                                encryptedEntry("t.txt", text, "pw", 8, 8)});
    writeFile(dir + "/archive.zip", zip);
    ASSERT_EQ(0, shell("unzip -q -P pw '" + dir + "/archive.zip' -d '" + dir + "/ref'"));
    session.password = const_cast<char *>("pw");
    EXPECT_EQ(0, extract(zip));
    for (const char *name : {"s.txt", "d.txt", "t.txt"}) EXPECT_TRUE(readFile(dir + "/out/" + name) == text) << name;
}

struct RefusalCase {
    const char *label;
    const char *password;   // 0: none given
    uint16_t flags;         // flag bit 3 moves the check byte to the time
    const char *message;
};

class PasswordRefusalTest : public EngineTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PasswordRefusalTest, RunStopsBeforeTheFileExists) {
    const RefusalCase &c = GetParam();
    session.password = const_cast<char *>(c.password);
    EXPECT_EQ(UNWIND_ABORTED,
              extract(buildZip({encryptedEntry("sub/s.txt", "secret text", "Secret", 0, c.flags)})));
    ASSERT_EQ(1u, userScript.boxes.size());
    EXPECT_EQ(c.message, userScript.boxes[0].text);
    EXPECT_FALSE(exists(dir + "/out/sub/s.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PasswordRefusalTest,
    ::testing::Values(RefusalCase{"none", nullptr, 0, "No password specified"},
                      RefusalCase{"other_case", "secret", 0, "Incorrect password specified"},
                      RefusalCase{"longer", "Secret ", 0, "Incorrect password specified"},
                      RefusalCase{"time_check_byte", "secret", 8, "Incorrect password specified"}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return info.param.label; });

// Declining to overwrite never reads the encryption header, so no password
// is needed for that entry.
TEST_F(EngineTest, SkippedEncryptedEntryNeedsNoPassword) {
    shell("mkdir -p '" + dir + "/out'");
    writeFile(dir + "/out/s.txt", "mine");
    userScript.answers.push_back(SFX_IDNO);
    EXPECT_EQ(0, extract(buildZip({encryptedEntry("s.txt", "theirs", "pw"), {"next.txt", "next"}})));
    EXPECT_EQ(1u, userScript.boxes.size());
    EXPECT_EQ("mine", readFile(dir + "/out/s.txt"));
    EXPECT_EQ("next", readFile(dir + "/out/next.txt"));
    EXPECT_EQ(0, session.passwordRequired);   // the last header read was plain
}

TEST_F(EngineTest, ShortEncryptionHeaderIsReadErrorFourteen) {
    std::string zip = buildZip({encryptedEntry("s.txt", "secret", "pw")});
    session.password = const_cast<char *>("pw");
    EXPECT_EQ(UNWIND_ABORTED, extract(zip.substr(0, 30 + 5 + 7)));
    ASSERT_EQ(1u, userScript.boxes.size());
    EXPECT_EQ("Error reading " + dir + "/archive.zip.  Possible cause: bad disk or file transfer error. <14>",
              userScript.boxes[0].text);
}

}  // namespace

// An encrypted entry shorter than its 12-byte header cannot be decrypted:
// reading the header would run into the next record and the count of bytes
// left would wrap. It is refused, naming the entry, before anything is
// created, with or without a password.
TEST_F(EngineTest, EncryptedEntryShorterThanItsHeaderIsRefused) {
    for (uint32_t size : {0u, 1u, 11u}) {
        for (const char *password : {"pw", (const char *)nullptr}) {
            SCOPED_TRACE(std::to_string(size) + (password ? " with password" : " without"));
            shell("rm -rf '" + dir + "/out'");
            resetUserScript();
            closeSession();
            ZipEntry e{"sub/short.txt", ""};
            e.flags = 1;
            e.useRaw = true;
            e.raw = std::string(size, 'x');
            session.password = const_cast<char *>(password);
            EXPECT_EQ(UNWIND_ABORTED, extract(buildZip({e, {"next.txt", "next"}})));
            ASSERT_EQ(1u, userScript.boxes.size());
            EXPECT_EQ("Zip damaged: the encrypted file sub/short.txt is too short to hold its encryption header; "
                      "unzip operation cancelled.",
                      userScript.boxes[0].text);
            EXPECT_FALSE(exists(dir + "/out"));
        }
    }
}

// The password and the keys drawn from it do not stay behind in memory: a
// replaced or forgotten password is wiped before its block is freed.
TEST_F(EngineTest, PasswordsAreWipedBeforeTheirBlocksAreFreed) {
    std::string freed;
    posixRecordFrees(&freed);
    ASSERT_TRUE(setPassword("first secret", 12));
    ASSERT_TRUE(setPassword("second", 6));
    EXPECT_STREQ("second", session.password);
    initKeys(session.password);
    forgetPassword();
    posixRecordFrees(nullptr);
    EXPECT_EQ(nullptr, session.password);
    EXPECT_EQ(std::string(13 + 7, '\0'), freed);
    for (uint32_t key : session.keys) EXPECT_EQ(0u, key);
}
