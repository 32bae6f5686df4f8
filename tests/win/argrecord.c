// A stand-in for the tool's main executable: records how it was started and exits at once.
//
// Appends one record to the file that ARGRECORD_OUT names, as escaped UTF-8 lines:
//   cmdline <GetCommandLineW text>
//   module <own module path>
//   cwd <current directory>
//   temp <GetTempPathW>
//   arch <x86|x64: this process>  native <wProcessorArchitecture of GetNativeSystemInfo>
//   end
// The record goes out in a single append, so concurrent runs don't interleave. With
// ARGRECORD_STAY_MS set it stays that long after writing, like a tool that keeps running.
#include "record_text.h"

#include <stdlib.h>

static void append_field(TextBuffer* record, const char* key, const wchar_t* value) {
    text_append_ascii(record, key);
    text_append_ascii(record, " ");
    text_append_escaped(record, value);
    text_append_ascii(record, "\n");
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
    (void)instance, (void)previous, (void)arguments, (void)show;
    static wchar_t outPath[32768], module[32768], cwd[32768], temp[32768];
    if (!GetEnvironmentVariableW(L"ARGRECORD_OUT", outPath, 32768)) return 2;
    GetModuleFileNameW(NULL, module, 32768);
    GetCurrentDirectoryW(32768, cwd);
    GetTempPathW(32768, temp);
    SYSTEM_INFO native;
    GetNativeSystemInfo(&native);

    TextBuffer record = {0};
    append_field(&record, "cmdline", GetCommandLineW());
    append_field(&record, "module", module);
    append_field(&record, "cwd", cwd);
    append_field(&record, "temp", temp);
#ifdef _WIN64
    text_append_ascii(&record, "arch x64 native ");
#else
    text_append_ascii(&record, "arch x86 native ");
#endif
    text_append_number(&record, native.wProcessorArchitecture);
    text_append_ascii(&record, "\nend\n");
    BOOL written = text_append_to_file(&record, outPath);
    wchar_t stay[32];
    if (GetEnvironmentVariableW(L"ARGRECORD_STAY_MS", stay, 32)) Sleep(wcstoul(stay, NULL, 10));
    return written ? 0 : 3;
}
