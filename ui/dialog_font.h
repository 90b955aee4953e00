// The dialog font of the far-eastern code pages, which both dialogs take in
// place of their templates' font. Nothing here sends it to a window.
#pragma once

#include "ui/ui_state.h"

// Sets ui.cjkFont from the ANSI code page and makes ui.dialogFont for those
// code pages at the scale dpi (0 for the others, or when it cannot be made).
// The font held before is not deleted: whoever replaces it does.
void prepareDialogFont(int dpi);

inline bool useDialogFont() { return ui.cjkFont && ui.dialogFont; }
