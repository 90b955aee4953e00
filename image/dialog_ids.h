// Control ids of the two dialog templates carried in the resource block. The
// template generator writes them and the front end looks the controls up by
// them, so both read this one list.
#pragma once

// Main dialog (template order is tab order; see tools/dialog_templates.h).
#define IDC_PROMPT 101
#define IDC_OVERWRITE 102
#define IDC_UNUSED_STATIC 103
#define IDC_HELP_BUTTON 104   // not IDC_HELP: the platform headers use that name for a cursor
#define IDC_FOLDER_LABEL 105
#define IDC_FOLDER 106
#define IDC_STATUS 109
#define IDC_UNUSED_CHECK 111
#define IDC_ABOUT 112
#define IDC_RUN_ARCHIVER 113
#define IDC_BROWSE 115
#define IDC_METER 201

// Password dialog.
#define IDC_PASSWORD_PROMPT 401
#define IDC_PASSWORD 402
