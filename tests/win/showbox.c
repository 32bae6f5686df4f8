// Shows message boxes, one after the other, so the tests can check that the box watch reads
// them right:   showbox.exe <kind> <caption> <text> [<kind> <caption> <text> ...]
// kind: warning (MB_ICONWARNING), error (MB_ICONERROR), information or none. Exits with 7.
#include <windows.h>

#include <shellapi.h>

static UINT box_type(const wchar_t* kind) {
    if (!lstrcmpW(kind, L"warning")) return MB_ICONWARNING;
    if (!lstrcmpW(kind, L"error")) return MB_ICONERROR;
    if (!lstrcmpW(kind, L"information")) return MB_ICONINFORMATION;
    return MB_OK;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
    (void)instance, (void)previous, (void)arguments, (void)show;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv && i + 2 < argc; i += 3) MessageBoxW(NULL, argv[i + 2], argv[i + 1], box_type(argv[i]));
    return 7;
}
