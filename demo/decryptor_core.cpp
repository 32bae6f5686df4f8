// decryptor_core.dll: gathers what the demo reports about its own process.
#define DEMO_BUILDING_CORE
#include "demo_api.h"

namespace {

const wchar_t* arch_name(WORD architecture) {
    switch (architecture) {
        case PROCESSOR_ARCHITECTURE_AMD64: return L"x64";
        case PROCESSOR_ARCHITECTURE_INTEL: return L"x86";
        case PROCESSOR_ARCHITECTURE_ARM64: return L"arm64";
        case PROCESSOR_ARCHITECTURE_ARM: return L"arm";
        default: return L"unknown";
    }
}

// Appends `text` to `out` as UTF-8.
bool write_utf8(HANDLE file, const wchar_t* text) {
    static char buffer[3 * 32768 + 4];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
    if (bytes <= 0) return false;
    DWORD written = 0;
    const DWORD wanted = static_cast<DWORD>(bytes - 1);  // without the NUL
    return WriteFile(file, buffer, wanted, &written, nullptr) && written == wanted;
}

bool write_line(HANDLE file, const wchar_t* key, const wchar_t* value) {
    return write_utf8(file, key) && write_utf8(file, L"=") && write_utf8(file, value) && write_utf8(file, L"\n");
}

}  // namespace

DEMO_CORE_API void demo_collect_facts(DemoFacts* facts) {
    facts->command_line = GetCommandLineW();

    const DWORD size = sizeof facts->module_folder / sizeof facts->module_folder[0];
    const DWORD length = GetModuleFileNameW(nullptr, facts->module_folder, size);
    facts->module_folder[length < size ? length : 0] = L'\0';
    wchar_t* last_slash = nullptr;
    for (wchar_t* c = facts->module_folder; *c; ++c)
        if (*c == L'\\' || *c == L'/') last_slash = c;
    if (last_slash) *last_slash = L'\0';

#ifdef _WIN64
    facts->process_arch = L"x64";
#else
    facts->process_arch = L"x86";
#endif
    SYSTEM_INFO native{};
    GetNativeSystemInfo(&native);
    facts->native_arch = arch_name(native.wProcessorArchitecture);
}

DEMO_CORE_API bool demo_write_report(const DemoFacts* facts, const wchar_t* path) {
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = write_line(file, L"command_line", facts->command_line) &&
                    write_line(file, L"module_folder", facts->module_folder) &&
                    write_line(file, L"process_arch", facts->process_arch) &&
                    write_line(file, L"native_arch", facts->native_arch);
    return CloseHandle(file) && ok;
}
