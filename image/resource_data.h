// The compressed resource block as the build generates it (see
// tools/resource_generator.cpp), and the inflated layout both sides agree on.
#pragma once
#include <stdint.h>

#define MESSAGE_OFFSET_COUNT 71           // rows 0..69 and the main template
#define RESOURCE_TEXTS_LENGTH 4461        // the 70 texts with their terminators
#define RESOURCE_MAIN_TEMPLATE_LENGTH 650
#define RESOURCE_INFLATED_LENGTH 5111     // texts followed by the main template
#define RESOURCE_KEPT_LENGTH 6435         // the kept block, guard bytes included
#define RESOURCE_GUARD_OFFSET 6433        // 0xDE here, 0xAD behind it
#define RESOURCE_GUARD_FIRST 0xDE
#define RESOURCE_GUARD_SECOND 0xAD
#define PASSWORD_TEMPLATE_LENGTH 414
#define PASSWORD_BUFFER_SIZE 600

static_assert(RESOURCE_TEXTS_LENGTH + RESOURCE_MAIN_TEMPLATE_LENGTH == RESOURCE_INFLATED_LENGTH,
              "the template follows the texts directly");
static_assert(RESOURCE_INFLATED_LENGTH <= RESOURCE_GUARD_OFFSET,
              "the inflated block must end before the guard bytes");
static_assert(RESOURCE_GUARD_OFFSET + 2 == RESOURCE_KEPT_LENGTH, "the guard bytes end the block");
static_assert(PASSWORD_TEMPLATE_LENGTH <= PASSWORD_BUFFER_SIZE, "the password template fits its buffer");

// Entry n: where message n starts in the inflated block; entry 70 is the main
// template (= RESOURCE_TEXTS_LENGTH).
extern const uint16_t messageOffsets[MESSAGE_OFFSET_COUNT];   // every offset lies inside the 6435-byte block
// Raw Deflate streams (no zlib header or trailer) and their exact lengths,
// which is what the decoder is given.
extern const uint8_t ResourceBlock[];
extern const int32_t ResourceBlockLength;
extern const uint8_t PasswordDialogBlock[];
extern const int32_t PasswordDialogBlockLength;
