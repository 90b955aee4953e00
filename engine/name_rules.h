// The rules a name in the archive must meet before anything of its entry is
// made: the stub holds every entry to them, and the builder holds every name
// it would write to the same code, so that it never makes a file the stub
// refuses halfway through.
#pragma once
#include <stdint.h>

// Whether a byte starts a double-byte character of the code page the name is
// read in (0: a single-byte name, or UTF-8).
typedef bool (*LeadBytePredicate)(uint8_t byte);

// A name that would leave the target folder, open a device or name a stream
// of another file. With dropLeadingSeparator (a target folder is set), the
// one leading separator that output paths drop is allowed.
bool nameIsUnsafe(const char *name, bool dropLeadingSeparator, LeadBytePredicate leadByte);

// A UTF-8 name as the system may come to see it: fullwidth forms of ASCII as
// ASCII, the superscript digits as digits, any other character beyond ASCII
// as a letter no rule is about. Returns NAME_INVALID for a text that is not
// valid UTF-8, else whether a character beyond ASCII was seen. folded holds as
// many bytes as name.
#define NAME_INVALID (-1)
int foldName(const char *name, char *folded);
