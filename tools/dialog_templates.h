// The two dialog layouts the stub carries: the main dialog and the password
// dialog. The resource generator turns each into a Win32 in-memory dialog
// template (DLGTEMPLATE with DS_SETFONT, DWORD-aligned DLGITEMTEMPLATE items,
// UTF-16LE strings) and compresses it into the stub. Host-side only.
#pragma once
#include <stdint.h>

#include "image/dialog_ids.h"
#include "image/resource_data.h"

// Control classes the dialog manager knows by atom are written as such; any
// other class name (the meter) is written out as a string.
struct DialogControl {
    uint16_t id;
    const char *className;
    uint32_t style;     // complete style, WS_CHILD | WS_VISIBLE included
    const char *text;
    int16_t x, y, width, height;   // dialog units
};

struct DialogLayout {
    uint32_t style;
    int16_t x, y, width, height;
    const char *title;
    uint16_t pointSize;
    const char *faceName;
    const DialogControl *controls;
    uint16_t controlCount;
    uint32_t templateSize;   // bytes the template occupies in the inflated block
};

// WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK
#define DIALOG_FRAME_STYLE 0x90C800C4u

// Template order is tab order. The status line (109) and the meter (201) share
// the bottom strip; only one of them is visible at a time.
static const DialogControl mainDialogControls[] = {
    {IDC_PROMPT, "STATIC", 0x50020080u, "", 6, 6, 162, 24},
    {IDC_FOLDER_LABEL, "STATIC", 0x50020000u, "Unzip to &folder: ", 6, 32, 74, 8},
    {IDC_FOLDER, "EDIT", 0x50810080u, "", 6, 40, 108, 12},
    {IDC_BROWSE, "BUTTON", 0x50010000u, "&Browse...", 118, 39, 50, 14},
    {IDC_OVERWRITE, "BUTTON", 0x50010003u, "&Overwrite files without prompting", 6, 56, 161, 10},
    {IDC_UNUSED_CHECK, "BUTTON", 0x50010003u, "", 6, 70, 166, 10},
    {1, "BUTTON", 0x50010001u, "&Unzip", 174, 6, 50, 14},
    {IDC_RUN_ARCHIVER, "BUTTON", 0x50010000u, "Run &Palvix", 174, 24, 50, 14},
    {2, "BUTTON", 0x50010000u, "&Close", 174, 42, 50, 14},
    {IDC_ABOUT, "BUTTON", 0x50010000u, "&About", 174, 60, 50, 14},
    {IDC_HELP_BUTTON, "BUTTON", 0x50010000u, "&Help", 174, 78, 50, 14},
    {IDC_UNUSED_STATIC, "STATIC", 0x50020080u, "", 17, 82, 153, 8},
    {IDC_STATUS, "STATIC", 0x50020081u, "", 0, 101, 230, 8},
    // The class is registered as "Meter"; class names compare without case.
    {IDC_METER, "meter", 0x50800000u, "", 6, 98, 218, 12},
};

static const DialogControl passwordDialogControls[] = {
    {IDC_PASSWORD_PROMPT, "STATIC", 0x50020000u,
     "This self-extracting Zip file is password protected.\n\nPlease type the &password:", 6, 6, 174, 24},
    {IDC_PASSWORD, "EDIT", 0x508100A0u, "", 6, 38, 174, 12},
    {1, "BUTTON", 0x50010001u, "OK", 35, 56, 50, 14},
    {2, "BUTTON", 0x50010000u, "Cancel", 101, 56, 50, 14},
};

// The encoded templates come to 642 and 406 bytes; the block reserves 650 and
// 414 for them and the rest is zero, which the dialog manager never reads.
static const DialogLayout mainDialogLayout = {
    DIALOG_FRAME_STYLE, 94, 23, 230, 114, "", 8, "MS Sans Serif",
    mainDialogControls, sizeof(mainDialogControls) / sizeof(mainDialogControls[0]),
    RESOURCE_MAIN_TEMPLATE_LENGTH,
};

static const DialogLayout passwordDialogLayout = {
    DIALOG_FRAME_STYLE, 71, 71, 186, 76, "Palvix Self-Extractor - Password", 8, "MS Sans Serif",
    passwordDialogControls, sizeof(passwordDialogControls) / sizeof(passwordDialogControls[0]),
    PASSWORD_TEMPLATE_LENGTH,
};
