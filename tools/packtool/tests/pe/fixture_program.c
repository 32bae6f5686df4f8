/* The test image: a GUI program without the C runtime, linked like the launcher, that writes
   the size and first bytes of its "packx86" resource to standard output. That it runs after
   embed proves the rewritten image still loads and finds its resources. */
#include <windows.h>

#include "fixture_branding.h"

const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = {sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32)};
volatile LONG g_runs = 1; /* gives the image its .data section */

static void put(HANDLE out, const char* text, DWORD length) {
    DWORD written;
    WriteFile(out, text, length, &written, NULL);
}

void __stdcall start(void) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HRSRC found = FindResourceW(NULL, L"packx86", (LPCWSTR)RT_RCDATA);
    char line[64];
    DWORD size;
    const char* bytes;
    if (!found) {
        put(out, "no resource\n", 12);
        ExitProcess(1);
    }
    size = SizeofResource(NULL, found);
    bytes = (const char*)LockResource(LoadResource(NULL, found));
    put(out, line, (DWORD)wsprintfA(line, "%lu:", (unsigned long)size));
    put(out, bytes, size < 16 ? size : 16);
    put(out, "\n", 1);
    if (g_runs == 0) { /* never: keeps the imports of the launcher's two libraries */
        MessageBoxW(NULL, FIXTURE_SUPPORT_ADDRESS, FIXTURE_STAGING_FOLDER_NAME, 0);
    }
    ExitProcess(0);
}
