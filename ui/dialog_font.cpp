// Making the far-eastern dialog font at a scale; see dialog_font.h. It never
// deletes a font: the main dialog replaces it on a scale change, start-up
// deletes it at the end.
#include "ui/dialog_font.h"

#include <windows.h>

static bool isCjkCodePage(UINT codePage) {
    return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 ||
           codePage == 950;
}

// The dialog fonts of the far-eastern code pages do not have the metrics the
// template was laid out for; "Helv" maps to one that does, 14 pixels high at
// 100 per cent and as much larger as the display's scale.
void prepareDialogFont(int dpi) {
    ui.cjkFont = isCjkCodePage(GetACP()) ? 1 : 0;
    ui.dialogFont = 0;
    if (!ui.cjkFont) return;
    LOGFONTA font;
    __builtin_memset(&font, 0, sizeof font);
    font.lfHeight = MulDiv(14, dpi, USER_DEFAULT_SCREEN_DPI);
    font.lfCharSet = SHIFTJIS_CHARSET;
    font.lfClipPrecision = CLIP_STROKE_PRECIS | CLIP_LH_ANGLES;
    font.lfQuality = PROOF_QUALITY;
    font.lfPitchAndFamily = VARIABLE_PITCH;
    lstrcpynA(font.lfFaceName, "Helv", LF_FACESIZE);
    ui.dialogFont = CreateFontIndirectA(&font);
}
