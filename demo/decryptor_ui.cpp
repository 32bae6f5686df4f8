// decryptor_ui.dll: the demo's one window, which lists the facts it was given.
#define DEMO_BUILDING_UI
#include "demo_api.h"

namespace {

const wchar_t kTitle[] = L"Quorvel Decryptor (demo)";
const wchar_t kClass[] = L"QuorvelDecryptorDemo";

wchar_t g_text[40000];
HFONT g_font;

void compose_text(const DemoFacts* facts) {
    // wsprintfW stops at 1,024 units; the lines are built in pieces so long paths survive.
    g_text[0] = L'\0';
    const wchar_t* parts[] = {
        L"This is the demo payload that the launcher unpacks and starts.\r\n\r\n",
        L"Command line:\r\n    ",
        facts->command_line,
        L"\r\n\r\n",
        L"Running from:\r\n    ",
        facts->module_folder,
        L"\r\n\r\n",
        L"Architecture:\r\n    process ",
        facts->process_arch,
        L", machine ",
        facts->native_arch,
    };
    for (const wchar_t* part : parts) lstrcatW(g_text, part);
}

void paint(HWND window) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(window, &ps);
    RECT area;
    GetClientRect(window, &area);
    FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
    InflateRect(&area, -16, -16);
    const HGDIOBJ old_font = SelectObject(dc, g_font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(dc, g_text, -1, &area, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    SelectObject(dc, old_font);
    EndPaint(window, &ps);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: paint(window); return 0;
        case WM_SIZE: InvalidateRect(window, nullptr, TRUE); return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

DEMO_UI_API int demo_show_window(HINSTANCE instance, const DemoFacts* facts) {
    compose_text(facts);
    g_font = CreateFontW(-15, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Segoe UI");

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    window_class.lpszClassName = kClass;
    if (!RegisterClassExW(&window_class)) return 1;

    const HWND window = CreateWindowExW(0, kClass, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 760, 340,
                                        nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DeleteObject(g_font);
    return 0;
}
