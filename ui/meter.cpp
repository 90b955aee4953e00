// The "Meter" control. It draws only itself and never changes the dialog
// around it.
//
// Its range is a 16-bit word in the window's extra bytes, its position a word
// kept here, for the one meter there is, so that a run can tell whether the
// bar moves without a message to it. The window procedure only dispatches, one
// handler per message. Font, colours and text are made afresh at every paint,
// so nothing else needs keeping.
#include "ui/meter.h"

#include "image/dialog_ids.h"
#include "ui/display_text.h"
#include "ui/status_line.h"
#include "ui/window_position.h"

#define RANGE_OFFSET 0
#define METER_EXTRA_BYTES 2
#define INITIAL_RANGE 100
#define INITIAL_POSITION 50
#define METER_FONT_POINTS 6

static void repaintNow(HWND meter) {
    InvalidateRect(meter, 0, FALSE);
    UpdateWindow(meter);
}

// A run's changes (a new file named, the bar moved) are painted when the
// queue is next looked at (the pump, during a run, does so at most every few
// tens of milliseconds), and no sooner than a frame after the last paint: a
// run moves the bar and names files far more often than anyone can read them,
// and under Wine each paint costs 10 ms or more of the run's time (under
// emulation, a run of one 256 MiB file spent more on its hundred paints, one
// per step of the bar, than on decoding, checking and writing the data).
// Changes that arrive while a paint is due are painted once, with what is
// current then; marking the meter again would only cost more calls (under
// Wine, round trips to its server). A paint asked for within a frame of the
// last waits on a timer of the meter's, whose message any loop that runs then
// (the pump's, a box's) delivers. The one meter there is has its paint either
// due or not; a hidden meter is painted whole when it is shown, which ends
// any wait.
#define FRAME_MS 100
#define FRAME_TIMER_ID 1

static bool paintDue;
static DWORD lastPaint;   // GetTickCount at the last paint; wraps harmlessly

void meterRepaintSoon(HWND dialog) {
    if (paintDue) return;
    HWND meter = GetDlgItem(dialog, IDC_METER);
    if (!meter) return;
    paintDue = true;
    DWORD since = GetTickCount() - lastPaint;
    if (since < FRAME_MS)
        SetTimer(meter, FRAME_TIMER_ID, FRAME_MS - since, 0);
    else
        InvalidateRect(meter, 0, FALSE);
}

static LRESULT onFrameTimer(HWND meter) {
    KillTimer(meter, FRAME_TIMER_ID);
    InvalidateRect(meter, 0, FALSE);
    return 0;
}

static WORD position;

// A run moves the bar without a message, and sees it painted as a new name is.
void meterMoveSoon(HWND dialog, WORD to) {
    position = to;
    meterRepaintSoon(dialog);
}

WORD meterShownPosition() { return position; }

static LRESULT onSetRange(HWND meter, WPARAM range) {
    SetWindowWord(meter, RANGE_OFFSET, (WORD)range);
    repaintNow(meter);
    return 0;
}

static LRESULT onGetRange(HWND meter) { return (WORD)GetWindowWord(meter, RANGE_OFFSET); }

static LRESULT onSetPosition(HWND meter, WPARAM to) {
    position = (WORD)to;
    repaintNow(meter);
    return 0;
}

static LRESULT onCreate(HWND meter) {
    SendMessageA(meter, MTR_SETRANGE, INITIAL_RANGE, 0);
    SendMessageA(meter, MTR_SETPOS, INITIAL_POSITION, 0);
    return 0;
}

// A 6-point face at the scale the meter is drawn at; 0 when it cannot be
// made. Made at every paint, so a move to a monitor of another scale shows at
// the next.
static HFONT createMeterFont(HWND meter) {
    LOGFONTA font;
    __builtin_memset(&font, 0, sizeof font);
    font.lfHeight = -(METER_FONT_POINTS * windowDpi(meter)) / 72;
    font.lfCharSet = SHIFTJIS_CHARSET;
    lstrcpynA(font.lfFaceName, "MS Sans Serif", LF_FACESIZE);
    return CreateFontIndirectA(&font);
}

static int floorQuarter(int value) { return value >= 0 ? value / 4 : -((-value + 3) / 4); }

static void drawPart(HDC dc, const RECT *part, COLORREF background, COLORREF foreground, int x,
                     int y, const WCHAR *text, int length) {
    SetBkColor(dc, background);
    SetTextColor(dc, foreground);
    ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, part, text, (UINT)length, 0);
}

// The text is drawn twice at the same place, each time clipped to one side of
// the bar's edge, so the edge cuts through it and the halves show opposite
// colours; together the two opaque drawings cover the whole control.
static LRESULT onPaint(HWND meter) {
    int range = (int)SendMessageA(meter, MTR_GETRANGE, 0, 0);
    int position = (int)SendMessageA(meter, MTR_GETPOS, 0, 0);
    if (range == 0) {
        range = 1;
        position = 0;
    }
    char shown[UI_STATUS_TEXT_SIZE];
    formatUnzipping(shown, sizeof shown);
    // As many units as the text has bytes always hold it: the conversion
    // cannot fail for want of room.
    WCHAR text[UI_STATUS_TEXT_SIZE];
    int length = wideShown(shown, text, UI_STATUS_TEXT_SIZE);

    PAINTSTRUCT paint;
    paintDue = false;
    lastPaint = GetTickCount();
    HDC dc = BeginPaint(meter, &paint);
    HFONT font = createMeterFont(meter);
    HGDIOBJ previousFont = font ? SelectObject(dc, font) : 0;
    SetTextAlign(dc, TA_CENTER);

    RECT client;
    GetClientRect(meter, &client);
    int width = client.right, height = client.bottom;
    RECT done = {0, 0, width * position / range, height};
    RECT rest = {done.right, 0, width, height};
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    COLORREF highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);

    SIZE extent;
    int y = 0;   // top of the control when the face cannot be measured
    if (GetTextExtentPoint32A(dc, "X", 1, &extent)) {
        y = floorQuarter(height - extent.cy);
        drawPart(dc, &done, highlight, highlightText, width / 2, y, text, length);
    }
    if (rest.left < rest.right)
        drawPart(dc, &rest, highlightText, highlight, width / 2, y, text, length);

    if (font) {
        SelectObject(dc, previousFont);
        DeleteObject(font);
    }
    EndPaint(meter, &paint);
    return 0;
}

static LRESULT CALLBACK meterWindowProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case MTR_SETRANGE: return onSetRange(meter, wParam);
    case MTR_GETRANGE: return onGetRange(meter);
    case MTR_SETPOS: return onSetPosition(meter, wParam);
    case MTR_GETPOS: return position;
    case WM_CREATE: return onCreate(meter);
    case WM_PAINT: return onPaint(meter);
    case WM_TIMER: return onFrameTimer(meter);
    case WM_GETDLGCODE: return DLGC_STATIC;
    default: return DefWindowProcA(meter, message, wParam, lParam);
    }
}

void registerMeterClass(void *instance) {
    WNDCLASSA meterClass;
    __builtin_memset(&meterClass, 0, sizeof meterClass);
    meterClass.style = CS_HREDRAW | CS_VREDRAW;
    meterClass.lpfnWndProc = meterWindowProc;
    meterClass.cbWndExtra = METER_EXTRA_BYTES;
    meterClass.hInstance = (HINSTANCE)instance;
    meterClass.hCursor = LoadCursorA(0, IDC_ARROW);
    meterClass.lpszClassName = METER_CLASS_NAME;
    RegisterClassA(&meterClass);
}
