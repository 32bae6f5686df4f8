// QuorvelDecryptor.exe, the demo payload: a stand-in for the real tool that shows how the
// launcher started it (command line, folder, architecture). With QUORVEL_DEMO_REPORT naming a
// file it writes those facts there and ends at once, so a run can be checked without a display.
#include "demo_api.h"

namespace {

DemoFacts g_facts;  // large (the folder buffer): kept off the stack
wchar_t g_report_path[32768];

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    demo_collect_facts(&g_facts);
    const DWORD size = sizeof g_report_path / sizeof g_report_path[0];
    const DWORD length = GetEnvironmentVariableW(L"QUORVEL_DEMO_REPORT", g_report_path, size);
    if (length > 0 && length < size) return demo_write_report(&g_facts, g_report_path) ? 0 : 1;
    return demo_show_window(instance, &g_facts);
}
