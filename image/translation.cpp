// The translation for this user: the block in front of PayloadText is read,
// one language chosen, its stream inflated by the engine's decoder in memory
// mode, checked piece by piece, and handed to resources.cpp. It never changes
// a text that was already shown; start-up calls it once, before the first box
// that a translation could carry.
#include "image/translation.h"

#include "engine/errors.h"
#include "engine/session.h"
#include "image/resource_unpack.h"
#include "image/resources.h"
#include "image/sfx_config.h"
#include "platform/platform.h"

#define PRIMARY_LANGUAGE_MASK 0x3FFu

// The best entry wins, and of equals the first: the builder lists Simplified
// Chinese before Traditional, so a Chinese user of neither gets it.
int pickLanguage(const LanguageEntry *entries, uint32_t count, uint16_t userLanguage) {
    int chosen = -1, best = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t id = entries[i].langid;
        int fit = id == userLanguage                                        ? 3
                  : id != LANGUAGE_FOR_EVERY_USER &&
                          ((id ^ userLanguage) & PRIMARY_LANGUAGE_MASK) == 0 ? 2
                  : id == LANGUAGE_FOR_EVERY_USER                           ? 1
                                                                            : 0;
        if (fit > best) best = fit, chosen = (int)i;
    }
    return chosen;
}

// Every piece starts inside the translation, and the templates fit what the
// dialogs copy them into (the copy also gives them their 4-byte alignment).
// The buffer holds a zero byte behind the translation, so a text read from
// any piece ends inside it, whatever the stream held.
static bool holdsTogether(const uint8_t *text, uint32_t length) {
    const uint16_t *piece = (const uint16_t *)text;
    for (int i = 0; i < TRANSLATION_PIECE_COUNT; ++i)
        if (piece[i] >= length) return false;
    uint32_t main = piece[TRANSLATION_MAIN_TEMPLATE], password = piece[TRANSLATION_PASSWORD_TEMPLATE];
    return main <= password && password - main <= TRANSLATION_MAIN_TEMPLATE_MAX &&
           length - password <= TRANSLATION_PASSWORD_TEMPLATE_MAX;
}

// Where only ANSI texts are shown, every text and the dialogs' texts are
// converted in place (never longer than their UTF-8); one that does not come
// through whole leaves the translation out.
static bool showsWhole(uint8_t *text) {
    if (platformShowsUtf8()) return true;
    const uint16_t *piece = (const uint16_t *)text;
    for (int i = 0; i < TRANSLATION_MAIN_TEMPLATE; ++i)
        if (!platformTextToAnsi((char *)text + piece[i], TRANSLATION_MAX)) return false;
    return true;
}

// The entry for this user inflated and checked into *text (0 when no entry
// serves the user); false when the block or the translation is damaged.
static bool inflateChosen(const uint8_t *block, uint32_t length, uint8_t **text, uint32_t *textLength) {
    uint32_t count = *(const uint16_t *)block;
    if (LANGUAGE_BLOCK_HEADER_SIZE + count * sizeof(LanguageEntry) > length) return false;
    const LanguageEntry *entries = (const LanguageEntry *)(block + LANGUAGE_BLOCK_HEADER_SIZE);
    int chosen = pickLanguage(entries, count, platformUserLanguage());
    if (chosen < 0) return true;
    const LanguageEntry &entry = entries[chosen];
    uint32_t inflated = entry.inflatedLength;
    if (entry.streamOffset > length || entry.streamLength > length - entry.streamOffset ||
        inflated > TRANSLATION_MAX)
        return false;
    // One byte more than the translation: a stream that runs long fills it
    // and is caught by the count.
    *text = (uint8_t *)platformAlloc(inflated + 1);
    *textLength = inflated;
    return *text && inflateIntoMemory(block + entry.streamOffset, (int32_t)entry.streamLength, *text,
                                      inflated + 1) == inflated &&
           holdsTogether(*text, inflated);
}

void loadTranslation() {
    uint32_t length = sfxConfig.languageBlockLength;
    if (length == 0) return;
    if (length < LANGUAGE_BLOCK_HEADER_SIZE || sfxConfig.textBlockOffset < length) reportHeaderCorrupt();
    uint32_t offset = sfxConfig.textBlockOffset - length;
    uint8_t *block = (uint8_t *)platformAlloc(length);
    if (!block) reportHeaderCorrupt();
    uint8_t *text = 0;
    uint32_t textLength = 0;
    int32_t position = platformSeek(session.archiveFile, (int32_t)offset, SFX_SEEK_SET);
    bool whole = position >= 0 && (uint32_t)position == offset &&
                 platformRead(session.archiveFile, block, length) == (int32_t)length &&
                 inflateChosen(block, length, &text, &textLength);
    platformFree(block);
    if (!whole) {
        platformFree(text);
        reportHeaderCorrupt();
    }
    if (text && showsWhole(text))
        keepTranslation(text, textLength);
    else
        platformFree(text);
}
