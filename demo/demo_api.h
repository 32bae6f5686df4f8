// What the demo tool's two libraries offer its main executable.
//   decryptor_core.dll gathers the facts of the running process and writes them as a report;
//   decryptor_ui.dll shows them in a window.
#pragma once
#include <windows.h>

#ifdef DEMO_BUILDING_CORE
#define DEMO_CORE_API extern "C" __declspec(dllexport)
#else
#define DEMO_CORE_API extern "C" __declspec(dllimport)
#endif
#ifdef DEMO_BUILDING_UI
#define DEMO_UI_API extern "C" __declspec(dllexport)
#else
#define DEMO_UI_API extern "C" __declspec(dllimport)
#endif

// The facts the demo shows: enough to see how the launcher started it.
struct DemoFacts {
    const wchar_t* command_line;   // exactly what GetCommandLineW gives
    wchar_t module_folder[32768];  // folder of the main executable, no trailing backslash
    const wchar_t* process_arch;   // "x64" or "x86": what this process runs as
    const wchar_t* native_arch;    // the machine's own processor, as GetNativeSystemInfo reports it
};

DEMO_CORE_API void demo_collect_facts(DemoFacts* facts);

// Writes the facts to `path` as UTF-8 lines "key=value". Returns false if the file could not be
// written completely.
DEMO_CORE_API bool demo_write_report(const DemoFacts* facts, const wchar_t* path);

// Opens the demo window showing the facts and returns when the user closes it.
DEMO_UI_API int demo_show_window(HINSTANCE instance, const DemoFacts* facts);
