// Sealing the finished image: its CRC and checksum computed as the stub and
// the loader check them, and checked once more before the file is written.
//
// Image CRC and PE checksum. For stubs from 1.1 on, the whole-image CRC leaves
// the checksum out, and the two are computed one after the other. Older stubs
// cover the checksum with the CRC, and both must hold at once:
//
// CRC-32 is affine over GF(2): flipping a set of
// bits changes the CRC of a fixed-length region by the XOR of each bit's own
// effect, whatever the other bytes hold. Four consecutive bytes can produce
// any change, so four reserved bytes of SfxConfig ("balance") can cancel the
// effect of any checksum value on the CRC. The checksum, in turn, is the
// 16-bit folded word sum plus the file length, so it takes one of only 65536
// values; trying each one for a fixed point (the checksum of the file with the
// balance that value needs is that value) finds one for about two files in
// three. Otherwise one more reserved byte is changed and the search repeated.
#include "tools/sfxbuild/image/image_seal.h"

#include <string.h>

#include <array>

#include "image/sfx_config.h"
#include "tools/sfxbuild/common/build_error.h"

namespace {

struct CrcTable {
    uint32_t entry[256];
    CrcTable() {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            entry[n] = c;
        }
    }
};
const CrcTable table;

uint32_t crcRegister(uint32_t state, const uint8_t *bytes, size_t count) {
    while (count--) state = (state >> 8) ^ table.entry[(state ^ *bytes++) & 0xFF];
    return state;
}

uint32_t advanceOverZeros(uint32_t state, size_t count) {
    while (count--) state = (state >> 8) ^ table.entry[state & 0xFF];
    return state;
}

// How the CRC of [position, end) changes when bit k of the 4 little-endian
// bytes at position is flipped, for k = 0..31.
std::array<uint32_t, 32> bitEffects(uint32_t position, uint32_t end) {
    std::array<uint32_t, 32> effects;
    for (int k = 0; k < 32; k++) {
        uint32_t at = position + k / 8;
        uint8_t byte = (uint8_t)(1u << (k % 8));
        effects[k] = advanceOverZeros(crcRegister(0, &byte, 1), end - at - 1);
    }
    return effects;
}

// inverse[i] = the 32 balance bits whose combined effect is exactly bit i.
std::array<uint32_t, 32> invert(const std::array<uint32_t, 32> &effects) {
    std::array<uint32_t, 32> value = effects, combination;
    for (int k = 0; k < 32; k++) combination[k] = 1u << k;
    for (int bit = 0; bit < 32; bit++) {
        int pivot = bit;
        while (pivot < 32 && !(value[pivot] >> bit & 1)) pivot++;
        if (pivot == 32) throw BuildError("internal error: the balance bytes cannot steer the image CRC");
        std::swap(value[bit], value[pivot]);
        std::swap(combination[bit], combination[pivot]);
        for (int k = 0; k < 32; k++)
            if (k != bit && (value[k] >> bit & 1)) {
                value[k] ^= value[bit];
                combination[k] ^= combination[bit];
            }
    }
    return combination;
}

uint64_t wordSum(const Bytes &file, uint32_t checksumOffset) {
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        if (i == checksumOffset || i == checksumOffset + 2) continue;
        sum += i + 1 < file.size() ? get16(file, i) : file[i];
    }
    return sum;
}

// What 4 bytes at position add to the plain word sum.
uint64_t wordSumOf(uint32_t value, uint32_t position) {
    uint64_t sum = 0;
    for (int i = 0; i < 4; i++) sum += (uint64_t)((value >> (8 * i)) & 0xFF) << ((position + i) % 2 ? 8 : 0);
    return sum;
}

void sealFull(Bytes &file, const StubLayout &layout, uint32_t archiveOffset, uint64_t tailSum, uint32_t tailLength) {
    uint32_t config = layout.configOffset;
    uint32_t checksumField = peChecksumOffset(layout);
    uint32_t balanceField = config + CONFIG_BALANCE;
    if (checksumField + 4 > archiveOffset || balanceField + 4 > archiveOffset)
        throw BuildError("internal error: the image region misses the checksum or the configuration");

    std::array<uint32_t, 32> balanceFor = invert(bitEffects(balanceField, archiveOffset));
    std::array<uint32_t, 32> checksumEffects = bitEffects(checksumField, archiveOffset);
    // balanceNeeded[i]: the balance that cancels bit i of the checksum field.
    std::array<uint32_t, 32> balanceNeeded;
    for (int i = 0; i < 32; i++) {
        uint32_t b = 0;
        for (int bit = 0; bit < 32; bit++)
            if (checksumEffects[i] >> bit & 1) b ^= balanceFor[bit];
        balanceNeeded[i] = b;
    }
    uint32_t length = (uint32_t)file.size() + tailLength;
    for (int seed = 0; seed < 256; seed++) {
        file[config + CONFIG_BALANCE_SEED] = (uint8_t)seed;
        set32(file, balanceField, 0);
        set32(file, checksumField, 0);
        uint32_t crc;
        if (!imageRegionCrc(file, 0, archiveOffset, &crc))
            throw BuildError("internal error: the configuration signature is missing from the image");
        set32(file, config + CONFIG_IMAGE_CRC, crc);
        uint64_t base = wordSum(file, checksumField) + tailSum;
        for (uint32_t folded = 0; folded <= 0xFFFF; folded++) {
            uint32_t checksum = length + folded;
            uint32_t balance = 0;
            for (int i = 0; i < 32; i++)
                if (checksum >> i & 1) balance ^= balanceNeeded[i];
            if (peChecksumFromSum(base + wordSumOf(balance, balanceField), length) != checksum) continue;
            set32(file, balanceField, balance);
            set32(file, checksumField, checksum);
            return;
        }
    }
    throw BuildError("internal error: no checksum fits the image CRC");
}

}  // namespace

bool imageRegionCrc(const Bytes &file, uint32_t start, uint32_t end, uint32_t *crc, bool signable) {
    static const uint8_t signature[SFX_CONFIG_SIGNATURE_SIZE] = {'Q', 'O', 'R', 1, 's', 'f', 'x', 2};
    if (end > file.size() || start >= end) return false;
    size_t found = SIZE_MAX;
    for (size_t p = 0; p + SFX_CONFIG_SIGNATURE_SIZE <= end; p++)
        if (memcmp(&file[p], signature, SFX_CONFIG_SIGNATURE_SIZE) == 0) {
            found = p;
            break;
        }
    if (found == SIZE_MAX) return false;
    uint64_t pe = end >= 64 ? get32(file, 60) : UINT64_MAX;
    uint64_t checksum = pe + PE_OPTIONAL_CHECKSUM, certificates = pe + PE_CERTIFICATE_ENTRY;
    uint32_t state = 0xFFFFFFFFu;
    for (uint32_t i = start; i < end; i++) {
        bool zero = (i >= found + 8 && i < found + 12) ||
                    (signable && ((i >= checksum && i < checksum + 4) || (i >= certificates && i < certificates + 8)));
        uint8_t byte = zero ? 0 : file[i];
        state = crcRegister(state, &byte, 1);
    }
    *crc = ~state;
    return true;
}

void sealImage(Bytes &file, const StubLayout &layout, uint32_t archiveOffset, CrcMode mode, uint64_t tailSum,
               uint32_t tailLength) {
    auto checksum = [&](uint32_t field) {
        return peChecksumFromSum(wordSum(file, field) + tailSum, (uint32_t)file.size() + tailLength);
    };
    uint32_t imageCrcField = layout.configOffset + CONFIG_IMAGE_CRC;
    uint32_t checksumField = peChecksumOffset(layout);
    bool signable = (get32(file, layout.configOffset + CONFIG_OPTIONS) & SFXOPT_CRC_SIGNABLE) != 0;
    uint32_t start = mode == CrcMode::Headers ? layout.peOffset + PE_HEADER_SIZE : 0;
    if (mode == CrcMode::Full && !signable) {
        sealFull(file, layout, archiveOffset, tailSum, tailLength);
    } else {
        uint32_t crc = 0;
        set32(file, imageCrcField, 0);
        if (mode != CrcMode::None && !imageRegionCrc(file, start, archiveOffset, &crc, signable))
            throw BuildError("internal error: the configuration signature is missing from the image");
        set32(file, imageCrcField, crc);
        set32(file, checksumField, checksum(checksumField));
    }
    // Both values are checked the way their readers check them.
    uint32_t crc = 0;
    bool crcHolds = mode == CrcMode::None ||
                    (imageRegionCrc(file, start, archiveOffset, &crc, signable) && crc == get32(file, imageCrcField));
    if (!crcHolds || checksum(checksumField) != get32(file, checksumField))
        throw BuildError("internal error: the finished file does not verify");
}
