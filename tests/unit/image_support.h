// Shared helpers of the image tests: the engine prepared as openArchive
// prepares it (buffers, CRC table, message table), a file served from memory,
// and a recovery point to catch what the code under test reports.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/archive_file.h"
#include "engine/archive_run.h"
#include "engine/crc32.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "image/resource_unpack.h"
#include "image/resources.h"
#include "image/sfx_config.h"
#include "platform/posix/posix_hooks.h"
#include "platform/posix/user_script.h"
#include "image/payload_text.h"

namespace imagetest {

typedef std::vector<uint8_t> Bytes;

inline void set32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

// The standard CRC-32 of b[start, end), computed here independently.
inline uint32_t crcOf(const Bytes &b, size_t start, size_t end) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = start; i < end; i++) {
        crc ^= b[i];
        for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Byte by byte: the record is packed on 2-byte boundaries, so some of its
// 32-bit fields are not 4-byte aligned.
inline void setConfigAt(size_t offset, uint32_t value) {
    volatile uint8_t *record = reinterpret_cast<volatile uint8_t *>(&sfxConfig);
    for (int i = 0; i < 4; i++) record[offset + i] = (uint8_t)(value >> (8 * i));
}
#define SET_CONFIG(field, value) setConfigAt(__builtin_offsetof(SfxConfig, field), (value))

inline void clearConfig() {
    volatile uint8_t *record = reinterpret_cast<volatile uint8_t *>(&sfxConfig);
    for (size_t i = SFX_CONFIG_SIGNATURE_SIZE; i < sizeof(SfxConfig); ++i) record[i] = 0;
}

const char kSelfPath[] = "C:\\image-test\\self.exe";

class ImageTest : public ::testing::Test {
protected:
    Bytes file;   // served as kSelfPath once serve() has run

    void SetUp() override {
        resetUserScript();
        memset(&session, 0, sizeof session);
        clearConfig();
        posixServeFromMemory(nullptr, nullptr, 0);
        session.window = (uint8_t *)calloc(1, SFX_WINDOW_ALLOC);
        session.inputBuffer = (uint8_t *)calloc(1, SFX_INPUT_ALLOC);
        session.outputBuffer = (uint8_t *)calloc(1, SFX_OUTPUT_ALLOC);
        session.messageBuffer = (char *)calloc(1, SFX_MESSAGE_BUFFER_SIZE);
        session.volumeNumber = 1;
        snprintf(session.selfPath, sizeof session.selfPath, "%s", kSelfPath);
        buildCrcTable();
        payloadText.caption = (char *)calloc(1, PAYLOAD_CAPTION_SIZE);
        payloadText.infoText = (char *)calloc(1, PAYLOAD_INFO_TEXT_SIZE);
        payloadText.startupMessage = nullptr;
        ASSERT_EQ(0, guarded([] { inflateResources(); }));
    }

    void TearDown() override {
        if (session.archiveFile) platformClose(session.archiveFile);
        freeResources();
        free(session.window);
        free(session.inputBuffer);
        free(session.outputBuffer);
        free(session.messageBuffer);
        free(payloadText.caption);
        free(payloadText.infoText);
        free(payloadText.startupMessage);
        payloadText.caption = payloadText.infoText = payloadText.startupMessage = nullptr;
        memset(&session, 0, sizeof session);
        clearConfig();
        posixServeFromMemory(nullptr, nullptr, 0);
    }

    // Serves file as our own file and opens it as openSelf would.
    void serve() {
        posixServeFromMemory(kSelfPath, file.data(), (uint32_t)file.size());
        if (session.archiveFile) platformClose(session.archiveFile);
        session.archiveFile = platformOpenRead(kSelfPath, SFX_SHARE_DENY_WRITE);
        archiveForget();   // a file opened here, not by the engine: no read-ahead of another
        ASSERT_NE(0, session.archiveFile);
    }

    // Runs body under a recovery point: 0 when it returned, else the unwind
    // code. body must hold nothing with a destructor across the call.
    template <class Body>
    static int guarded(Body body) {
        RecoveryPoint point;
        if (SFX_SETJMP(point) != 0) {
            session.recovery = nullptr;
            return session.unwindCode;
        }
        session.recovery = &point;
        body();
        session.recovery = nullptr;
        return 0;
    }

    static std::string lastBoxText() { return userScript.boxes.empty() ? "" : userScript.boxes.back().text; }
};

}  // namespace imagetest
