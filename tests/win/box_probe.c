#include "box_probe.h"

#include <stdlib.h>

enum { ICON_CONTROL_ID = 0x0440, TEXT_CONTROL_ID = 0xFFFF, MAX_BOXES = 256 };

static HWND seenBoxes[MAX_BOXES];
static int seenCount;

typedef struct {
    HANDLE job;
    TextBuffer* report;
} SweepContext;

static BOOL already_seen(HWND box) {
    for (int i = 0; i < seenCount; ++i)
        if (seenBoxes[i] == box) return TRUE;
    return FALSE;
}

static BOOL process_in_job(DWORD pid, HANDLE job) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (!process) return FALSE;
    BOOL inJob = FALSE;
    IsProcessInJob(process, job, &inJob);
    CloseHandle(process);
    return inJob;
}

// Tells the stock icons apart by their colours as drawn on the screen: the box's icon handle
// belongs to the other process, so it can't be compared with our own LoadIcon handles.
static const char* classify_icon_pixels(HWND iconControl) {
    RECT rect;
    GetWindowRect(iconControl, &rect);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return "unknown";
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {0};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = NULL;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();

    int red = 0, yellow = 0, blue = 0;
    const unsigned char* pixel = (const unsigned char*)bits;
    for (int i = 0; i < width * height; ++i, pixel += 4) {
        int b = pixel[0], g = pixel[1], r = pixel[2];
        if (r >= 160 && g <= 100 && b <= 100)
            ++red;
        else if (r >= 180 && g >= 150 && b <= 110)
            ++yellow;
        else if (b >= 150 && r <= 120)
            ++blue;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);

    int enough = width * height / 20;
    if (yellow >= enough && yellow >= red && yellow >= blue) return "warning";
    if (red >= enough && red >= blue) return "error";
    if (blue >= enough) return "information";
    return "unknown";
}

static const char* icon_kind(HWND box) {
    HWND iconControl = GetDlgItem(box, ICON_CONTROL_ID);
    if (!iconControl || !IsWindowVisible(iconControl) || !SendMessageW(iconControl, STM_GETICON, 0, 0)) return "none";
    // The box may not have been painted yet: look again for a while.
    const char* kind = "unknown";
    for (int attempt = 0; attempt < 40; ++attempt) {
        kind = classify_icon_pixels(iconControl);
        if (kind[0] != 'u') break;
        Sleep(50);
    }
    return kind;
}

static void append_buttons(TextBuffer* report, HWND box) {
    BOOL first = TRUE;
    for (int id = IDOK; id <= IDCONTINUE; ++id) {
        HWND button = GetDlgItem(box, id);
        if (!button || !IsWindowVisible(button)) continue;
        if (!first) text_append_ascii(report, "+");
        text_append_number(report, (unsigned long)id);
        first = FALSE;
    }
    if (first) text_append_ascii(report, "none");
}

static void record_box(HWND box, DWORD pid, TextBuffer* report) {
    static wchar_t caption[4096], text[32768];
    caption[0] = text[0] = 0;
    GetWindowTextW(box, caption, 4096);
    GetDlgItemTextW(box, TEXT_CONTROL_ID, text, 32768);
    text_append_ascii(report, "box\t");
    text_append_number(report, pid);
    text_append_ascii(report, "\t");
    text_append_ascii(report, icon_kind(box));
    text_append_ascii(report, "\t");
    append_buttons(report, box);
    text_append_ascii(report, "\t");
    text_append_escaped(report, caption);
    text_append_ascii(report, "\t");
    text_append_escaped(report, text);
    text_append_ascii(report, "\n");
}

static BOOL CALLBACK visit_window(HWND window, LPARAM param) {
    SweepContext* context = (SweepContext*)param;
    wchar_t className[64];
    if (!GetClassNameW(window, className, 64) || lstrcmpW(className, L"#32770") != 0) return TRUE;
    // A box is made visible only after its text and icon are set.
    if (!IsWindowVisible(window) || already_seen(window)) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (!process_in_job(pid, context->job)) return TRUE;
    if (seenCount < MAX_BOXES) seenBoxes[seenCount++] = window;
    record_box(window, pid, context->report);
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

void close_new_boxes(HANDLE job, TextBuffer* report) {
    SweepContext context = {job, report};
    EnumWindows(visit_window, (LPARAM)&context);
}
