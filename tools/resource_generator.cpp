// Build-time tool: compresses the message texts and the two dialog templates
// into the raw Deflate streams the stub inflates at start-up, and writes them
// as C++ source.
//
//     resource_generator OUT.cpp
//
// It refuses (exit status 1, nothing written) to emit a block whose inflated
// layout the stub would misread: the texts part must be exactly
// RESOURCE_TEXTS_LENGTH bytes so the main template starts where the last entry
// of messageOffsets says, the template must fit
// its 650 bytes, the whole block must end before the guard bytes, and the
// password template must fit its 414 bytes. It also refuses a compressed
// stream that happens to hold a complete ZIP signature or the configuration
// signature: the stub image must hold neither, or a tool scanning the finished
// file would find a false ZIP record or the builder a second SfxConfig.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/resource_data.h"
#include "tools/dialog_template_encoder.h"
#include "tools/dialog_templates.h"
#include "tools/false_signatures.h"
#include "tools/message_texts.h"
#include "tools/raw_deflate.h"

typedef std::vector<uint8_t> Bytes;

static bool fail(const std::string &why) {
    std::fprintf(stderr, "resource_generator: %s\n", why.c_str());
    return false;
}

static bool placeTemplate(const DialogLayout &layout, const char *what, Bytes &out) {
    out = encodeDialogTemplate(layout);
    if (out.size() > layout.templateSize)
        return fail(std::string(what) + " template is " + std::to_string(out.size()) +
                    " bytes; its place in the block holds " + std::to_string(layout.templateSize));
    out.resize(layout.templateSize, 0);
    return true;
}

static bool buildTexts(Bytes &texts, uint32_t offsets[MESSAGE_OFFSET_COUNT]) {
    for (int row = 0; row < MESSAGE_ROW_COUNT; row++) {
        offsets[row] = (uint32_t)texts.size();
        for (const char *p = messageTexts[row]; *p; p++) texts.push_back((uint8_t)*p);
        texts.push_back(0);
    }
    offsets[MESSAGE_ROW_COUNT] = (uint32_t)texts.size();
    if (texts.size() != RESOURCE_TEXTS_LENGTH)
        return fail("the message texts take " + std::to_string(texts.size()) + " bytes with their terminators; the "
                    "block needs exactly " + std::to_string(RESOURCE_TEXTS_LENGTH) +
                    " (a changed row changes RESOURCE_TEXTS_LENGTH and the lengths behind it in image/resource_data.h)");
    return true;
}

static bool holdsForbiddenPattern(const Bytes &data) {
    return falseSignatureAt(data.data(), data.size()) != data.size();
}

static bool inflatesTo(const Bytes &stream, const Bytes &expected) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK) return false;
    Bytes out(expected.size() + 64);
    z.next_in = const_cast<Bytes::value_type *>(stream.data());
    z.avail_in = (uInt)stream.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int status = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole && out == expected;
}

// The smallest clean stream wins; a level or strategy whose output happens to
// contain a forbidden pattern is simply passed over.
static bool compress(const Bytes &input, const char *what, Bytes &best) {
    best.clear();
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_FIXED, Z_HUFFMAN_ONLY};
    for (int strategy : strategies)
        for (int level = 9; level >= 1; level--) {
            Bytes candidate;
            if (!deflateRaw(input, level, strategy, candidate)) continue;
            if (holdsForbiddenPattern(candidate) || !inflatesTo(candidate, input)) continue;
            if (best.empty() || candidate.size() < best.size()) best = candidate;
        }
    if (best.empty())
        return fail(std::string("every compression of the ") + what +
                    " holds a ZIP or configuration signature");
    return true;
}

static void writeArray(FILE *out, const char *name, const Bytes &data) {
    std::fprintf(out, "const uint8_t %s[%zu] = {", name, data.size());
    for (size_t i = 0; i < data.size(); i++)
        std::fprintf(out, "%s%u,", i % 20 == 0 ? "\n    " : "", data[i]);
    std::fprintf(out, "\n};\nconst int32_t %sLength = %zu;\n\n", name, data.size());
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: resource_generator OUT.cpp\n");
        return 2;
    }
    Bytes block, mainTemplate, passwordTemplate, resourceStream, passwordStream;
    uint32_t offsets[MESSAGE_OFFSET_COUNT];
    if (!buildTexts(block, offsets)) return 1;
    if (!placeTemplate(mainDialogLayout, "the main dialog", mainTemplate)) return 1;
    if (!placeTemplate(passwordDialogLayout, "the password dialog", passwordTemplate)) return 1;
    block.insert(block.end(), mainTemplate.begin(), mainTemplate.end());
    if (block.size() != RESOURCE_INFLATED_LENGTH)
        return fail("the inflated block would be " + std::to_string(block.size()) + " bytes, not " +
                    std::to_string(RESOURCE_INFLATED_LENGTH)), 1;
    if (!compress(block, "resource block", resourceStream)) return 1;
    if (!compress(passwordTemplate, "password template", passwordStream)) return 1;

    std::string temporary = std::string(argv[1]) + ".tmp";
    FILE *out = std::fopen(temporary.c_str(), "w");
    if (!out) return fail("cannot write " + temporary), 1;
    std::fprintf(out, "// Generated by tools/resource_generator.cpp; do not edit.\n"
                      "#include \"image/resource_data.h\"\n\n");
    for (int i = 0; i < MESSAGE_OFFSET_COUNT; i++)
        if (offsets[i] > 0xFFFF) return fail("message offsets no longer fit 16 bits"), 1;
    std::fprintf(out, "const uint16_t messageOffsets[%d] = {", MESSAGE_OFFSET_COUNT);
    for (int i = 0; i < MESSAGE_OFFSET_COUNT; i++)
        std::fprintf(out, "%s%u,", i % 10 == 0 ? "\n    " : " ", offsets[i]);
    std::fprintf(out, "\n};\n\n");
    writeArray(out, "ResourceBlock", resourceStream);
    writeArray(out, "PasswordDialogBlock", passwordStream);
    bool written = std::fflush(out) == 0 && !std::ferror(out);
    written = std::fclose(out) == 0 && written;
    if (!written || std::rename(temporary.c_str(), argv[1]) != 0) {
        std::remove(temporary.c_str());
        return fail("cannot write " + std::string(argv[1])), 1;
    }
    std::printf("resource block: %zu -> %zu bytes; password template: %zu -> %zu bytes\n", block.size(),
                resourceStream.size(), passwordTemplate.size(), passwordStream.size());
    return 0;
}
