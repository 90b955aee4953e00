// The main dialog: initialisation, the Unzip and Close commands and the meter
// timer; the other buttons are in secondary_commands.cpp. It never calls up
// into start-up, and never writes the installer's state: it tells installer.cpp.
#include "ui/main_dialog.h"

#include "engine/archive_run.h"
#include "engine/errors.h"
#include "engine/output_stage.h"
#include "engine/paths.h"
#include "engine/session.h"
#include "engine/user_io.h"
#include "image/messages.h"
#include "image/resources.h"
#include "image/sfx_config.h"
#include "platform/platform.h"
#include "ui/default_folder.h"
#include "ui/dialog_font.h"
#include "ui/display_text.h"
#include "ui/installer.h"
#include "ui/meter.h"
#include "ui/password_dialog.h"
#include "ui/secondary_commands.h"
#include "image/payload_text.h"
#include "ui/ui_state.h"
#include "ui/window_position.h"

// Longer names would crowd the prompt's three lines; the title still carries them.
#define PROMPT_NAME_LIMIT 24
#define UNSUPPORTED_FOLDER_TEXT messageText(MSG_UNSUPPORTED_FOLDER)

static void sendDialogFont(HWND window) {
    if (window) SendMessageA(window, WM_SETFONT, (WPARAM)ui.dialogFont, TRUE);
}

// --- initialisation -------------------------------------------------------------

// Both name the program's own file, shownName (its name as texts show it).
static void setPrompt(HWND dialog, const char *shownName) {
    if (lstrlenA(fileNamePart(session.selfPath)) > PROMPT_NAME_LIMIT) shownName = messageText(MSG_THIS_FILE);
    char text[SHOWN_LINE_SIZE];
    platformFormat(text, sizeof text, messageText(MSG_PROMPT), shownName);
    showText(dialog, IDC_PROMPT, text);
}

static void setTitle(HWND dialog, const char *shownName) {
    char title[SHOWN_LINE_SIZE];
    platformFormat(title, sizeof title, "%s - %s", SFX_CAPTION, shownName);
    if (configHas(SFXOPT_TITLE_CAPTION))
        lstrcpynA(title, payloadText.caption[0] ? payloadText.caption : messageText(MSG_SETUP), sizeof title);
    showText(dialog, 0, title);
}

static void fillFolderField(HWND dialog) {
    if (!session.targetFolder[0]) {
        defaultTargetFolder(session.targetFolder);
    } else if (session.targetFolder[0] == '.' && session.targetFolder[1] == 0) {
        char current[SFX_PATH_CAPACITY];
        DWORD length = GetCurrentDirectoryA(SFX_PATH_CAPACITY, current);
        if (length > 0 && length < SFX_PATH_CAPACITY)
            lstrcpynA(session.targetFolder, current, SFX_PATH_CAPACITY);
    }
    SetDlgItemTextA(dialog, IDC_FOLDER, session.targetFolder);
}

static bool browseAvailable() {
    return ui.browseForFolder && ui.getMalloc && ui.pathFromIdList && ui.newShell;
}

static INT_PTR onInitDialog(HWND dialog) {
    if (useDialogFont()) sendDialogFont(dialog);
    centreOnScreen(dialog);
    if (!browseAvailable()) DestroyWindow(GetDlgItem(dialog, IDC_BROWSE));
    // --temp: the folder is the one start-up made; the field only shows it.
    if (installFolder()[0]) {
        EnableWindow(GetDlgItem(dialog, IDC_FOLDER), FALSE);
        EnableWindow(GetDlgItem(dialog, IDC_BROWSE), FALSE);
    }
    SendDlgItemMessageA(dialog, IDC_OVERWRITE, BM_SETCHECK, (WPARAM)session.overwriteAll, 0);
    HWND meter = GetDlgItem(dialog, IDC_METER);
    if (meter) ShowWindow(meter, SW_HIDE);
    session.running = 0;
    char shownName[SFX_SHOWN_ANSI_CAPACITY];
    platformAnsiToShown(fileNamePart(session.selfPath), shownName, sizeof shownName);
    setPrompt(dialog, shownName);
    setTitle(dialog, shownName);
    SendDlgItemMessageA(dialog, IDC_FOLDER, EM_LIMITTEXT, SFX_PATH_CAPACITY - 1, 0);
    fillFolderField(dialog);
    session.mainWindow = dialog;
    ShowWindow(GetDlgItem(dialog, IDC_UNUSED_CHECK), SW_HIDE);
    showText(dialog, IDC_STATUS, "");
    // Closing the dialog without an Unzip is no failure; an unattended run
    // succeeds only by the Unzip it starts here, whose end sets the outcome.
    if (session.autoMode) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    else ui.exitCode = SFX_EXIT_DONE;
    SetForegroundWindow(dialog);
    SetActiveWindow(dialog);
    return TRUE;
}

// The dialog manager sends one WM_SETFONT before the controls exist; the one
// sent from initialisation is the one that reaches them.
static INT_PTR onSetFont(HWND dialog) {
    if (useDialogFont()) {
        sendDialogFont(GetDlgItem(dialog, IDC_PROMPT));
        sendDialogFont(GetDlgItem(dialog, IDC_STATUS));
    }
    return FALSE;
}

// --- Unzip ----------------------------------------------------------------------

static void makeCloseDefault(HWND dialog) {
    SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
    SendDlgItemMessageA(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendDlgItemMessageA(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

static void showControl(HWND dialog, int id, int show) {
    HWND control = GetDlgItem(dialog, id);
    if (control) ShowWindow(control, show);
}

// Small archives get the meter only when the first tick finds them slow;
// large and spanned ones show it from the start.
static void prepareMeter(HWND dialog) {
    session.meterVisible = 0;
    HWND meter = GetDlgItem(dialog, IDC_METER);
    if (!meter) return;
    SendMessageA(meter, MTR_SETPOS, 0, 0);
    SendMessageA(meter, MTR_SETRANGE, 100, 0);
    ui.meterTimer = 0;
    if ((int32_t)sfxConfig.endRecordOffset < SMALL_ARCHIVE_LIMIT && !configHas(SFXOPT_SPANNED | SFXOPT_VOLUMES_BESIDE))
        ui.meterTimer = SetTimer(dialog, METER_TIMER_ID, METER_TIMER_PERIOD, 0);
    if (ui.meterTimer == 0) {
        showControl(dialog, IDC_STATUS, SW_HIDE);
        ShowWindow(meter, SW_SHOW);
        session.meterVisible = 1;
    }
}

static void stopMeterTimer(HWND dialog) {
    if (ui.meterTimer != 0) KillTimer(dialog, METER_TIMER_ID);
    ui.meterTimer = 0;
}

static void repaintDialog(HWND dialog) {
    InvalidateRect(dialog, 0, FALSE);
    UpdateWindow(dialog);
}

static void finishRun(HWND dialog, int result) {
    ui.exitCode = exitStatus(result);
    stopMeterTimer(dialog);
    SendDlgItemMessageA(dialog, IDC_METER, MTR_SETPOS, 100, 0);
    repaintDialog(dialog);
    if (session.meterVisible) {
        // The status line gives way to the meter during the run and comes
        // back for the final text. Without the swap a second paint would
        // show the same dialog again (under Wine, some 25 ms of a short run).
        showControl(dialog, IDC_METER, SW_HIDE);
        showControl(dialog, IDC_STATUS, SW_SHOW);
        repaintDialog(dialog);
    }
    showText(dialog, IDC_STATUS, "");
    if (result != 0) {
        showText(dialog, IDC_STATUS, messageText(MSG_UNZIP_ABORTED));
        EndDialog(dialog, 1);
        return;
    }
    if (installerMode()) {
        // The program takes over from here; a count in a box would only hold it up.
        noteUnzipDone();
        EndDialog(dialog, 1);
        return;
    }
    // Room for the count in any carried language, three bytes a letter.
    char text[192];
    platformFormat(text, sizeof text, messageText(MSG_FILES_UNZIPPED), session.filesDone);
    showText(dialog, IDC_STATUS, text);
    if (!session.autoMode)
        userMessageBox(text, SFX_CAPTION, MB_OK);
    else
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

// A refused folder stops this Unzip as an error would; a later Unzip that
// succeeds sets the outcome again.
static bool folderIsAcceptable(HWND dialog) {
    ui.exitCode = SFX_EXIT_FAILED;
    if (!session.targetFolder[0]) {
        userMessageBox(messageText(MSG_NO_FOLDER), SFX_CAPTION, MB_OK | MB_ICONERROR);
        return false;
    }
    if (hasUnsupportedChars(session.targetFolder)) {
        userMessageBox(UNSUPPORTED_FOLDER_TEXT, SFX_CAPTION, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

static INT_PTR onUnzip(HWND dialog) {
    HWND unzipButton = GetDlgItem(dialog, IDOK);
    makeCloseDefault(dialog);
    EnableWindow(unzipButton, FALSE);
    session.overwriteAll =
        SendDlgItemMessageA(dialog, IDC_OVERWRITE, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    if (installFolder()[0])
        lstrcpynA(session.targetFolder, installFolder(), SFX_PATH_CAPACITY);
    else
        GetDlgItemTextA(dialog, IDC_FOLDER, session.targetFolder, SFX_PATH_CAPACITY);
    if (folderIsAcceptable(dialog)) {
        showText(dialog, IDC_STATUS, "");
        if (!askPassword(dialog)) {
            ui.exitCode = SFX_EXIT_DECLINED;
            // --temp asked no folder question, so there is nothing left to
            // choose: a declined password ends the run as a cancel would.
            if (installFolder()[0]) EndDialog(dialog, 1);
            EnableWindow(unzipButton, TRUE);
            return TRUE;
        }
        prepareMeter(dialog);
        session.bytesDone = 0;
        session.progressMark = 0;
        session.filesDone = 0;
        finishRun(dialog, runExtraction());
    }
    EnableWindow(unzipButton, TRUE);
    return FALSE;
}

// --- the meter timer ------------------------------------------------------------

static INT_PTR onTimer(HWND dialog, WPARAM timer) {
    // While a box or the password dialog is up the tick waits for the next one.
    if (timer != METER_TIMER_ID || GetLastActivePopup(dialog) != dialog) return FALSE;
    stopMeterTimer(dialog);
    HWND meter = GetDlgItem(dialog, IDC_METER);
    if (meter && session.running && session.bytesDone < totalBlocks() / 3) {
        showControl(dialog, IDC_STATUS, SW_HIDE);
        session.meterVisible = 1;
        ShowWindow(meter, SW_SHOW);
        InvalidateRect(meter, 0, FALSE);
    }
    return FALSE;
}

// --- the display's scale --------------------------------------------------------

// Moved to a monitor of another scale: the dialog manager scales the dialog,
// its controls and the fonts it made itself (left to it by answering FALSE);
// the far-eastern font is ours, and is made again at the new scale.
static INT_PTR onDpiChanged(HWND dialog, WPARAM dpis) {
    if (useDialogFont()) {
        HFONT previous = (HFONT)ui.dialogFont;
        prepareDialogFont(LOWORD(dpis));
        if (ui.dialogFont) sendDialogFont(dialog);
        else ui.dialogFont = previous;
        if (ui.dialogFont != previous) DeleteObject(previous);
    }
    return FALSE;
}

// --- dispatch ---------------------------------------------------------------------

static INT_PTR onCommand(HWND dialog, WPARAM command) {
    switch (command) {
    case IDOK: return onUnzip(dialog);
    case IDCANCEL: EndDialog(dialog, 1); return TRUE;
    case IDC_HELP_BUTTON: showHelp(); return FALSE;
    case IDC_ABOUT: showAbout(dialog); return FALSE;
    case IDC_RUN_ARCHIVER:
        if (runArchiver()) EndDialog(dialog, 1);
        return FALSE;
    case IDC_BROWSE: browseFolder(dialog); return FALSE;
    default: return FALSE;
    }
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: return onInitDialog(dialog);
    case WM_SETFONT: return onSetFont(dialog);
    case WM_COMMAND: return onCommand(dialog, wParam);
    case WM_TIMER: return onTimer(dialog, wParam);
    case WM_DPICHANGED: return onDpiChanged(dialog, wParam);
    default: return FALSE;
    }
}
