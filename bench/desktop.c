// Keeps Wine's desktop up for the benchmark's timed runs. Windows always has a desktop; Wine
// starts one (explorer.exe /desktop) only when a process first needs it, and ends it once no
// program is left. A timed way that happened to be the first to need it would pay for that start
// (an NSIS installer does, tens of milliseconds into its run), and the ways that came after it
// would not. So bench/run.sh starts this program before a round's first timed way: it opens a
// window (which makes Wine start the desktop, and waits until it is there), then creates the
// file READY and stays, with its window, until READY is deleted: that is how the harness ends it
// (Wine may start a program through start.exe, so the process the harness started need not be
// this one, and ending that one would leave this running).
//
// usage: desktop.exe READY
#include <windows.h>
#include <stdio.h>

enum { CHECK_TIMER = 1, CHECK_MILLISECONDS = 100 };

static wchar_t g_ready[MAX_PATH];

static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER && GetFileAttributesW(g_ready) == INVALID_FILE_ATTRIBUTES) DestroyWindow(window);
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wparam, lparam);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: desktop.exe READY\n");
        return 2;
    }
    WNDCLASSW window_class;
    ZeroMemory(&window_class, sizeof window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(NULL);
    window_class.lpszClassName = L"QuorvelBenchDesktop";
    if (!RegisterClassW(&window_class)) return 1;
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"QuorvelBenchDesktop", L"bench desktop",
                                  WS_POPUP, 0, 0, 8, 8, NULL, NULL, window_class.hInstance, NULL);
    if (!window) return 1;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    // Wine's desktop process owns the desktop window: once it has answered, the desktop is up.
    if (!GetDesktopWindow()) return 1;

    FILE* ready = fopen(argv[1], "w");
    if (!ready) return 1;
    fprintf(ready, "%lu\n", GetCurrentProcessId());
    fclose(ready);
    if (!MultiByteToWideChar(CP_ACP, 0, argv[1], -1, g_ready, MAX_PATH)) return 1;
    SetTimer(window, CHECK_TIMER, CHECK_MILLISECONDS, NULL);

    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
