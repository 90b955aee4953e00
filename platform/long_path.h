// Paths past the old 260-character limit. The NT family reaches 32,767 UTF-16
// units through the wide calls when a path carries the \\?\ prefix, but then
// the system takes the path exactly as given: no '/' becomes '\', no doubled
// separator is merged, no "." or ".." is resolved. So the form handed over
// is built here, canonical, and a path that cannot be made so is refused.
// Portable, so that the rules are tested on any machine.
#pragma once
#include <stdint.h>

// The most units a wide path may have, its terminator included.
#define SFX_LONG_PATH_UNITS 32768u
// Below this many units every call takes a plain path (the folder calls stop
// 12 short of MAX_PATH, leaving room for an 8.3 name).
#define SFX_PLAIN_PATH_UNITS 248u

// Writes path's \\?\ form into out (capacity units, terminator included):
// "C:\a\b" as \\?\C:\a\b, "\\server\share\a" as \\?\UNC\server\share\a.
// Separators are '\' and '/'; a run of them counts as one, and one at the end
// goes, except the root's; a "." component goes too. Returns the units
// written, without the terminator, or 0 when the path is not a full path
// (relative, a bare drive "C:x"), is in that form already, holds a ".."
// component, or does not fit.
uint32_t extendedPathForm(const uint16_t *path, uint16_t *out, uint32_t capacity);
