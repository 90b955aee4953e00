// meter_probe: runs the stub's meter control on its own, in a plain window,
// and prints what it holds and how it paints, one "key value" line each. The
// end-to-end tests read the lines; the probe judges nothing itself.
//
// The bar is read back from the bottom row of the control's pixels, below the
// text: the number of pixels in the highlight colour (the done part) and in
// the highlight-text colour (the rest).
#include <windows.h>
#include <stdio.h>

#include "ui/meter.h"
#include "ui/status_line.h"

#define PROBE_WIDTH 100
#define PROBE_HEIGHT 20

// The meter's text source; the probe has no extraction session.
void formatUnzipping(char *buffer, uint32_t capacity) {
    lstrcpynA(buffer, "Unzipping readme.txt", (int)capacity);
}

// The seam's answer on the NT family: texts are UTF-8 and drawn wide.
bool platformShowsUtf8() { return true; }

static void printBar(HWND meter, const char *name) {
    HDC dc = GetDC(meter);
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    COLORREF highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    int done = 0, rest = 0, other = 0, doneAfterRest = 0;
    for (int x = 0; x < PROBE_WIDTH; ++x) {
        COLORREF pixel = GetPixel(dc, x, PROBE_HEIGHT - 1);
        if (pixel == highlight) {
            ++done;
            if (rest) ++doneAfterRest;
        } else if (pixel == highlightText) {
            ++rest;
        } else {
            ++other;
        }
    }
    ReleaseDC(meter, dc);
    printf("%s done=%d rest=%d other=%d split=%d\n", name, done, rest, other, doneAfterRest);
}

static int colourDistance(COLORREF a, COLORREF b) {
    int red = GetRValue(a) - GetRValue(b), green = GetGValue(a) - GetGValue(b), blue = GetBValue(a) - GetBValue(b);
    return red * red + green * green + blue * blue;
}

// Across the whole control at position 50 of 100: text pixels drawn in the
// opposite colour on each side of the bar's edge, and pixels of neither colour.
// A face the system smooths has few pixels of the pure colour, so a text
// pixel is one nearer the opposite colour than the background's.
static void printText(HWND meter) {
    HDC dc = GetDC(meter);
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    COLORREF highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    int invertedLeft = 0, invertedRight = 0, other = 0;
    for (int y = 0; y < PROBE_HEIGHT; ++y) {
        for (int x = 0; x < PROBE_WIDTH; ++x) {
            COLORREF pixel = GetPixel(dc, x, y);
            bool nearerText = colourDistance(pixel, highlightText) < colourDistance(pixel, highlight);
            if (x < PROBE_WIDTH / 2 && nearerText) ++invertedLeft;
            else if (x >= PROBE_WIDTH / 2 && pixel != highlightText && !nearerText) ++invertedRight;
            else if (pixel != highlight && pixel != highlightText) ++other;
        }
    }
    ReleaseDC(meter, dc);
    printf("text left=%d right=%d other=%d\n", invertedLeft, invertedRight, other);
}

static void paintCase(HWND meter, const char *name, WPARAM range, WPARAM position) {
    SendMessageA(meter, MTR_SETRANGE, range, 0);
    SendMessageA(meter, MTR_SETPOS, position, 0);
    printBar(meter, name);
}

int main() {
    HINSTANCE instance = GetModuleHandleA(0);
    registerMeterClass(instance);
    HWND frame = CreateWindowExA(0, "STATIC", "meter probe", WS_POPUP | WS_VISIBLE, 10, 10,
                                 PROBE_WIDTH + 20, PROBE_HEIGHT + 20, 0, 0, instance, 0);
    // The dialog template names the class in lower case: class names compare
    // without case.
    HWND meter = CreateWindowExA(0, "meter", "", WS_CHILD | WS_VISIBLE, 10, 10, PROBE_WIDTH,
                                 PROBE_HEIGHT, frame, (HMENU)201, instance, 0);
    if (!frame || !meter) {
        printf("created 0\n");
        return 1;
    }
    printf("created 1\n");
    printf("initial %u/%u\n", (unsigned)SendMessageA(meter, MTR_GETPOS, 0, 0),
           (unsigned)SendMessageA(meter, MTR_GETRANGE, 0, 0));
    UpdateWindow(frame);
    printBar(meter, "fresh");
    printText(meter);
    SendMessageA(meter, MTR_SETRANGE, 0x12345, 0);
    SendMessageA(meter, MTR_SETPOS, 0xABCDE, 0);
    printf("stored %#x/%#x\n", (unsigned)SendMessageA(meter, MTR_GETPOS, 0, 0),
           (unsigned)SendMessageA(meter, MTR_GETRANGE, 0, 0));
    printf("dialogcode %#x\n", (unsigned)SendMessageA(meter, WM_GETDLGCODE, 0, 0));
    paintCase(meter, "third", 3, 1);
    paintCase(meter, "empty-range", 0, 5);
    paintCase(meter, "full", 100, 100);
    paintCase(meter, "beyond", 100, 150);
    paintCase(meter, "zero", 100, 0);
    DestroyWindow(frame);
    fflush(stdout);
    return 0;
}
