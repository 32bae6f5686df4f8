// The import closure to the function, on modules crafted to order (tests/pe/crafted_images.h):
// each function imported from a DLL of the pack is exported by it, forwarders followed; the
// reviewed Windows lists of each processor, their optional features and API sets; import names
// outside ASCII; Windows' own DLLs shipped in a pack; .NET programs on both sides. One table:
// each case's files, the pack's processor, and what its problems and warnings must say.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "commands/command_line.h"
#include "commands/inspect_command.h"
#include "commands/pack_command.h"
#include "pack/import_closure.h"
#include "tests/pe/crafted_images.h"
#include "tests/support/scratch_folder.h"

namespace {

struct File {
    std::string name;
    CraftedModule module;
    std::string text = "";  // when not "": the file holds this text, not a module
};

struct ClosureCase {
    const char* label;
    PackSlot slot;
    std::vector<File> files;            // the first is the main executable
    std::vector<std::string> problems;  // each a text one problem holds; none when empty
    std::vector<std::string> warnings = {};
    std::vector<std::string> allowMissing = {};
};

void PrintTo(const ClosureCase& c, std::ostream* os) { *os << c.label; }

const PackSlot X64 = PackSlot::X64, X86 = PackSlot::X86;

CraftedModule program(std::vector<CraftedImport> imports, uint16_t machine = 0x8664) {
    CraftedModule m;
    m.machine = machine;
    m.imports = std::move(imports);
    return m;
}

CraftedModule dll(std::vector<CraftedExport> exports, std::vector<CraftedImport> imports = {},
                  uint16_t machine = 0x8664) {
    CraftedModule m;
    m.machine = machine;
    m.dll = true;
    m.exports = std::move(exports);
    m.imports = std::move(imports);
    return m;
}

CraftedModule with_base(CraftedModule m, uint32_t base) {
    m.ordinalBase = base;
    return m;
}

const std::string kStarts = "Windows would refuse to start the tool";

// A dependency on an assembly; "" attributes are left out.
std::string dependency(const std::string& name, const std::string& version, const std::string& token,
                       const std::string& architecture = "*", const std::string& language = "*",
                       const std::string& type = "win32") {
    auto attribute = [](const char* key, const std::string& value) {
        return value.empty() ? std::string() : std::string(" ") + key + "=\"" + value + "\"";
    };
    return "<dependency><dependentAssembly><assemblyIdentity" + attribute("type", type) + attribute("name", name) +
           attribute("version", version) + attribute("processorArchitecture", architecture) +
           attribute("publicKeyToken", token) + attribute("language", language) +
           "/></dependentAssembly></dependency>";
}

const std::string kCommonControls = dependency("Microsoft.Windows.Common-Controls", "6.0.0.0", "6595b64144ccf1df");

// A manifest of these dependencies (and, where identity is given, of that assembly's own identity).
std::string manifest_of(const std::string& dependencies, const std::string& identity = "",
                        const std::string& xmlns = " xmlns=\"urn:schemas-microsoft-com:asm.v1\"",
                        const std::string& prologue = "") {
    return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n" + prologue + "<assembly" +
           xmlns + " manifestVersion=\"1.0\">" + identity + dependencies + "</assembly>";
}

// A manifest that depends on the assembly name (and, with a second, on Common-Controls).
std::string manifest(const std::string& name, bool commonControls = false) {
    return manifest_of((commonControls ? kCommonControls : "") +
                       (name.empty() ? "" : dependency(name, "9.0.21022.8", "1fc8b3b9a1e18e3b")));
}

// A private assembly's own manifest: its identity alone.
std::string assembly_manifest(const std::string& name, const std::string& version,
                              const std::string& token = "1fc8b3b9a1e18e3b") {
    return manifest_of("", "<assemblyIdentity type=\"win32\" name=\"" + name + "\" version=\"" + version +
                               "\" processorArchitecture=\"amd64\" publicKeyToken=\"" + token + "\"/>");
}

const std::string kVendorRuntime = manifest_of(dependency("Vendor.Runtime", "1.2.0.0", "", "amd64", ""));

// A text as a C string, and as a wide one (UTF-16LE, ASCII alone), each with its NUL.
std::string ascii(const std::string& text) { return text + std::string(1, '\0'); }
std::string utf16(const std::string& text) {
    std::string units;
    for (char c : text + std::string(1, '\0')) units += std::string{c, '\0'};
    return units;
}

CraftedModule with_data(CraftedModule m, std::string data) {
    m.data = std::move(data);
    return m;
}

CraftedModule with_manifest(CraftedModule m, std::string text) {
    m.manifest = std::move(text);
    return m;
}

CraftedModule dotnet_program(std::string version) {
    CraftedModule m = program({{"mscoree.dll", {"_CorExeMain"}}}, 0x014C);
    m.dotNet = true;
    m.clrVersion = std::move(version);
    return m;
}

const std::string kFrameworkDependent =
    R"({"runtimeOptions": {"tfm": "net8.0", "framework": {"name": "Microsoft.NETCore.App", "version": "8.0.0"}}})";
const std::string kSelfContained =
    R"({"runtimeOptions": {"tfm": "net8.0", "includedFrameworks": [{"name": "Microsoft.NETCore.App", "version": "8.0.0"}]}})";

const ClosureCase kCases[] = {
    {"function_exported_by_name",
     X64,
     {{"tool.exe", program({{"helper.dll", {"fn"}}})}, {"helper.dll", dll({{"fn", ""}})}},
     {}},
    {"function_not_exported",
     X64,
     {{"tool.exe", program({{"kernel32.dll", {"ExitProcess"}}, {"helper2.dll", {"oldfn", "newfn"}}})},
      {"helper2.dll", dll({{"oldfn", ""}})}},
     {"\"newfn\" of \"helper2.dll\", needed by \"tool.exe\", is not exported by the x64 pack's \"helper2.dll\": " +
      kStarts +
      " (status c0000139, entry point not found). Ship the helper2.dll that \"tool.exe\" was built "
      "against"}},
    {"names_are_compared_exactly",
     X64,
     {{"tool.exe", program({{"helper.dll", {"Fn"}}})}, {"helper.dll", dll({{"fn", ""}})}},
     {"\"Fn\" of \"helper.dll\""}},
    {"ordinal_exported_from_the_base",
     X64,
     {{"tool.exe", program({{"helper.dll", {"#10", "#11"}}})},
      {"helper.dll", with_base(dll({{"", ""}, {"named", ""}}), 10)}},
     {}},
    {"ordinal_not_exported",
     X64,
     {{"tool.exe", program({{"helper.dll", {"#3"}}})}, {"helper.dll", dll({{"a", ""}, {"b", ""}})}},
     {"ordinal 3 of \"helper.dll\", needed by \"tool.exe\", is not exported by the x64 pack's \"helper.dll\": " +
      kStarts + " (status c0000138, ordinal not found)"}},
    {"function_of_a_dll_that_a_dll_loads",
     X86,
     {{"tool.exe", program({{"plugin.dll", {"run"}}}, 0x014C)},
      {"plugin.dll", dll({{"run", ""}}, {{"core.dll", {"gone"}}}, 0x014C)},
      {"core.dll", dll({{"kept", ""}}, {}, 0x014C)}},
     {"\"gone\" of \"core.dll\", needed by \"plugin.dll\", needed by \"tool.exe\", is not exported by the x86 pack's"}},
    {"delay_loaded_function_missing_is_a_warning",
     X64,
     {{"tool.exe", program({{"late.dll", {"later"}, true}})}, {"late.dll", dll({{"sooner", ""}})}},
     {},
     {"\"later\" of \"late.dll\", delay-loaded by \"tool.exe\", is not exported by the x64 pack's \"late.dll\": the "
      "tool would fail when it first calls into it"}},
    // Functions of Windows' DLLs, by the lists of what each exports (data/windows-exports-*.txt).
    {"windows_function_not_exported",
     X64,
     {{"tool.exe", program({{"KERNEL32.dll", {"ExitProcess", "NoSuchFunction"}}})}},
     {"\"NoSuchFunction\" of \"KERNEL32.dll\", needed by \"tool.exe\", is not exported by Windows' \"KERNEL32.dll\" "
      "(no x64 DLL of that name in Windows 10 or 11 has it, by data/windows-exports-x64.txt): " +
      kStarts + " (status c0000139, entry point not found). Rebuild \"tool.exe\" without it"}},
    {"api_set_function_through_the_dll_it_maps_to",
     X64,
     {{"tool.exe", program({{"api-ms-win-core-synch-l1-2-0.dll", {"Sleep", "WaitOnAddress", "NoSuchFunction"}}})}},
     {"\"NoSuchFunction\" of \"api-ms-win-core-synch-l1-2-0.dll\", needed by \"tool.exe\", is not exported by "
      "Windows'"}},
    {"crt_contract_functions_on_both_processors",
     X86,
     {{"tool.exe", program({{"api-ms-win-crt-math-l1-1-0.dll", {"powf", "sqrt"}},
                            {"api-ms-win-crt-runtime-l1-1-0.dll", {"_initterm", "_crt_atexit"}}},
                           0x014C)}},
     {}},
    {"x86_functions_by_their_undecorated_names",
     X86,
     {{"tool.exe", program({{"kernel32.dll", {"Sleep", "_Sleep@4"}}}, 0x014C)}},
     {"\"_Sleep@4\" of \"kernel32.dll\", needed by \"tool.exe\", is not exported by Windows' \"kernel32.dll\""}},
    {"delay_loaded_windows_function_missing_is_a_warning",
     X64,
     {{"tool.exe", program({{"user32.dll", {"NoSuchFunction"}, true}})}},
     {},
     {"\"NoSuchFunction\" of \"user32.dll\", delay-loaded by \"tool.exe\", is not exported by Windows' "
      "\"user32.dll\" (no x64 DLL of that name in Windows 10 or 11 has it, by data/windows-exports-x64.txt): the "
      "tool would fail when it first calls into it"}},
    {"forward_to_a_windows_function_that_does_not_exist",
     X64,
     {{"tool.exe", program({{"helper.dll", {"alloc"}}})},
      {"helper.dll", dll({{"alloc", "KERNEL32.NoSuchFunction"}})}},
     {"\"NoSuchFunction\" of \"KERNEL32.dll\", forwarded to by \"helper.dll\", needed by \"tool.exe\", is not "
      "exported by Windows' \"KERNEL32.dll\""}},
    {"functions_no_list_can_tell_are_warned_of_by_name",
     X64,
     {{"tool.exe", program({{"user32.dll", {"#9999"}}, {"d3d8.dll", {"Direct3DCreate8", "Other"}}})}},
     {},
     {"ordinal 9999 of \"user32.dll\", needed by \"tool.exe\", could not be checked: Windows numbers the exports of "
      "most of its DLLs anew in its builds, and no list gives user32.dll's ordinals. Windows would refuse to start "
      "the tool if one is missing",
      "\"Direct3DCreate8\", \"Other\" of \"d3d8.dll\", needed by \"tool.exe\", could not be checked: this tool knows "
      "no list of what Windows' d3d8.dll exports to x64 programs (data/windows-exports-x64.txt)"}},
    {"rust_tools_import_bcryptprimitives",
     X86,
     {{"tool.exe", program({{"bcryptprimitives.dll", {"ProcessPrng"}}}, 0x014C)}},
     {}},
    {"visual_cpp_runtime_missing_is_named",
     X64,
     {{"tool.exe", program({{"VCRUNTIME140.dll", {"memcpy"}}, {"msvcp140_1.dll", {}}})}},
     {"\"VCRUNTIME140.dll\", needed by \"tool.exe\", is neither in the x64 pack nor part of Windows: " + kStarts +
          " (status c0000135, nothing on screen). It is part of the Visual C++ 2015-2022 runtime: ship its DLLs "
          "beside the tool, in the x64 files (a vendor gets them from Visual Studio's redist folder, "
          "VC\\Redist\\MSVC\\<version>\\x64\\Microsoft.VC143.CRT",
      "\"msvcp140_1.dll\", needed by \"tool.exe\", is neither in the x64 pack nor part of Windows: " + kStarts +
          " (status c0000135, nothing on screen). It is part of the Visual C++ 2015-2022 runtime"}},
    {"older_visual_cpp_runtime_is_named_with_its_year",
     X86,
     {{"tool.exe", program({{"MSVCR100.dll", {}}}, 0x014C)}},
     {"Visual C++ 2010 runtime: ship its DLLs beside the tool, in the x86 files (a vendor gets them from Visual "
      "Studio's redist folder, VC\\redist\\x86\\Microsoft.VC100.CRT, or from Microsoft's Visual C++ "
      "Redistributable (vc_redist.x86.exe))"}},
    {"forward_to_windows",
     X64,
     {{"tool.exe", program({{"helper.dll", {"alloc"}}})}, {"helper.dll", dll({{"alloc", "KERNEL32.HeapAlloc"}})}},
     {}},
    {"forward_to_an_api_set",
     X64,
     {{"tool.exe", program({{"helper.dll", {"alloc"}}})},
      {"helper.dll", dll({{"alloc", "api-ms-win-core-heap-l1-1-0.HeapAlloc"}})}},
     {}},
    {"forward_to_a_missing_dll_is_a_missing_dll",
     X64,
     {{"tool.exe", program({{"helper.dll", {"fn"}}})}, {"helper.dll", dll({{"fn", "gone.fn"}})}},
     {"\"gone.dll\", forwarded to by \"helper.dll\", needed by \"tool.exe\", is neither in the x64 pack nor part of "
      "Windows"}},
    {"forward_to_an_allowed_missing_dll",
     X64,
     {{"tool.exe", program({{"helper.dll", {"fn"}}})}, {"helper.dll", dll({{"fn", "gone.fn"}})}},
     {},
     {"\"gone.dll\", forwarded to by \"helper.dll\", needed by \"tool.exe\", is allowed missing. Where a machine has "
      "gone.dll neither in the pack nor in System32, the elevated tool searches the folders of the user's PATH "
      "for it (folders a program without elevation can write)"},
     {"GONE.DLL"}},
    {"forward_into_the_pack_loads_that_dll",
     X64,
     {{"tool.exe", program({{"helper.dll", {"fn"}}})},
      {"helper.dll", dll({{"fn", "core.#2"}})},
      {"core.dll", dll({{"first", ""}, {"second", ""}}, {{"vendor.dll", {"x"}}})}},
     {"\"vendor.dll\", needed by \"core.dll\", forwarded to by \"helper.dll\", needed by \"tool.exe\", is neither"}},
    {"forward_to_a_function_the_dll_lacks",
     X64,
     {{"tool.exe", program({{"helper.dll", {"fn"}}})},
      {"helper.dll", dll({{"fn", "core.fn2"}})},
      {"core.dll", dll({{"fn", ""}})}},
     {"\"fn2\" of \"core.dll\", forwarded to by \"helper.dll\", needed by \"tool.exe\", is not exported by the x64 "
      "pack's \"core.dll\""}},
    {"forward_loop_has_no_code",
     X64,
     {{"tool.exe", program({{"a.dll", {"fn"}}})}, {"a.dll", dll({{"fn", "b.fn"}})}, {"b.dll", dll({{"fn", "a.fn"}})}},
     {"\"fn\" of \"a.dll\", needed by \"tool.exe\", is forwarded by the x64 pack's \"a.dll\" to \"b.fn\", whose "
      "forwards lead back to it: no DLL has its code: Windows would refuse to start the tool. Ship"}},
    {"forward_to_a_forward_that_ends_in_code",
     X64,
     {{"tool.exe", program({{"a.dll", {"fn"}}})},
      {"a.dll", dll({{"fn", "b.fn"}})},
      {"b.dll", dll({{"fn", "c.fn"}})},
      {"c.dll", dll({{"fn", ""}})}},
     {}},
    {"forwarder_without_a_dot",
     X64,
     {{"tool.exe", program({{"helper.dll", {"fn"}}})}, {"helper.dll", dll({{"fn", "nodot"}})}},
     {"is forwarded by the x64 pack's \"helper.dll\" to \"nodot\", which names no DLL and function"}},

    // The reviewed lists: only what a stock Windows 10 and 11 has, per processor.
    {"never_part_of_windows_or_removed",
     X64,
     {{"tool.exe", program({{"glut32.dll", {}},
                            {"glaux.dll", {}},
                            {"rapi.dll", {}},
                            {"penwin32.dll", {}},
                            {"ntmsapi.dll", {}},
                            {"d3drm.dll", {}},
                            {"hal.dll", {}}})}},
     {"\"glut32.dll\", needed", "\"glaux.dll\", needed", "\"rapi.dll\", needed", "\"penwin32.dll\", needed",
      "\"ntmsapi.dll\", needed", "\"d3drm.dll\", needed", "\"hal.dll\", needed"}},
    {"wow32_is_not_on_64_bit_windows",
     X64,
     {{"tool.exe", program({{"wow32.dll", {}}})}},
     {"\"wow32.dll\", needed by \"tool.exe\", is neither in the x64"}},
    {"wow32_is_an_optional_feature_of_32_bit_windows",
     X86,
     {{"tool.exe", program({{"wow32.dll", {}}}, 0x014C)}},
     {},
     {"\"wow32.dll\", needed by \"tool.exe\", is part of Windows only where its optional feature \"NTVDM (32-bit "
      "Windows 10 only)\" is turned on: without it, Windows would refuse to start the tool"}},
    {"optional_features_are_warnings",
     X64,
     {{"tool.exe", program({{"mqrt.dll", {}}, {"dplayx.dll", {}, true}})}},
     {},
     {"\"mqrt.dll\", needed by \"tool.exe\", is part of Windows only where its optional feature \"Microsoft Message "
      "Queue (MSMQ) Server\"",
      "\"dplayx.dll\", delay-loaded by \"tool.exe\", is part of Windows only where its optional feature \"DirectPlay "
      "(Legacy Components)\" is turned on: without it, the tool would fail when it first calls into it"}},
    {"optional_feature_allowed_missing_is_vouched_for_so_never_searched",
     X64,
     {{"tool.exe", program({{"mqrt.dll", {}}})}},
     {},
     {},
     {"mqrt.dll"}},
    {"api_sets_by_name_any_revision",
     X64,
     {{"tool.exe", program({{"api-ms-win-core-file-l1-2-4.dll", {}},
                            {"API-MS-WIN-CRT-RUNTIME-L1-1-0.DLL", {}},
                            {"ext-ms-win-gdi-dc-l1-2-0.dll", {}}})}},
     {}},
    {"api_set_prefix_alone_is_not_enough",
     X64,
     {{"tool.exe", program({{"api-ms-win-core-fake-l1-1-0.dll", {}}, {"api-ms-win-core-file-l1-2-x.dll", {}}})}},
     {"\"api-ms-win-core-fake-l1-1-0.dll\", needed by \"tool.exe\", is neither",
      "\"api-ms-win-core-file-l1-2-x.dll\", needed by \"tool.exe\", is neither"}},
    {"mscoree_is_windows_on_both_sides", X86, {{"tool.exe", program({{"mscoree.dll", {"_CorExeMain"}}}, 0x014C)}}, {}},

    // DLLs loaded at run time by a name in the data (LoadLibrary), and where the elevated tool
    // searches for what is neither in the pack nor in System32.
    {"dll_names_in_the_data",
     X64,
     {{"tool.exe", with_data(program({{"kernel32.dll", {"LoadLibraryW"}}}),
                             utf16("Vendor.Codec.dll") + ascii("plugin.dll") + ascii("dbghelp.dll") +
                                 ascii("rntdll.dll") + ascii("optional.dll") + ascii("C:\\Tools\\fixed.dll") + ascii("%s.dll") +
                                 ascii("VCRUNTIME140.dll") + "unended.dll" + ascii("syscall.DLL") +
                                 ascii("tool.exe") + ascii("api-ms-win-core-synch-l1-2-0.dll"))},
      {"plugin.dll", dll({})}},
     {},
     {"\"optional.dll\" is named in the data of \"tool.exe\", which the tool may load by that name at run time "
      "(LoadLibrary), but it is neither in the x64 pack nor part of Windows: if the tool needs it, it fails there. "
      "Add it to the x64 files, or, when the tool does without it, give --allow-missing optional.dll. Where a "
      "machine has optional.dll neither in the pack nor in System32, the elevated tool searches the folders of the "
      "user's PATH for it",
      "\"Vendor.Codec.dll\" is named in the data of \"tool.exe\""},
     {}},
    {"dll_name_in_the_data_allowed_missing_still_searched",
     X86,
     {{"tool.exe", with_data(program({}, 0x014C), utf16("optional.dll"))}},
     {},
     {"\"optional.dll\" is named in the data of \"tool.exe\", which the tool may load by that name at run time "
      "(LoadLibrary), and is allowed missing. Where a machine has optional.dll neither in the pack nor in System32"},
     {"OPTIONAL.DLL"}},
    {"dll_name_of_an_optional_feature_in_the_data",
     X64,
     {{"tool.exe", with_data(program({}), ascii("mqrt.dll"))}},
     {},
     {"\"mqrt.dll\" is named in the data of \"tool.exe\", which the tool may load by that name at run time "
      "(LoadLibrary): it is part of Windows only where an optional feature is turned on. Where a machine has"}},
    {"dll_names_of_a_dll_the_tool_loads_and_its_own_name",
     X64,
     {{"tool.exe", program({{"core.dll", {"run"}}})},
      {"core.dll", [] {
           CraftedModule m = with_data(dll({{"run", ""}}), ascii("core_rs.dll") + ascii("late.dll"));
           m.exportName = "core_rs.dll";
           return m;
       }()}},
     {},
     {"\"late.dll\" is named in the data of \"core.dll\""}},
    {"delay_loaded_missing_dll_is_searched_for",
     X64,
     {{"tool.exe", program({{"late.dll", {"fn"}, true}})}},
     {},
     {"\"late.dll\", delay-loaded by \"tool.exe\", is neither in the x64 pack nor part of Windows: the tool would "
      "fail when it first calls into it. Where a machine has late.dll neither in the pack nor in System32, the "
      "elevated tool searches"}},

    // Names Windows can't read as written.
    {"import_name_outside_ascii",
     X64,
     {{"tool.exe", program({{"caf\xC3\xA9.dll", {"fn"}}})}, {"caf\xC3\xA9.dll", dll({{"fn", ""}})}},
     {"\"caf\xC3\xA9.dll\", needed by \"tool.exe\", is a DLL name with bytes outside ASCII: Windows reads import "
      "names in the ANSI code page"}},
    {"delay_loaded_name_outside_ascii_is_refused_too",
     X64,
     {{"tool.exe", program({{"caf\xE9.dll", {}, true}})}},
     {"delay-loaded by \"tool.exe\", is a DLL name with bytes outside ASCII"}},

    // Windows' own DLLs shipped in a pack.
    {"known_dll_in_the_pack",
     X64,
     {{"tool.exe", program({{"kernel32.dll", {"ExitProcess"}}})}, {"kernel32.dll", dll({})}},
     {},
     {"\"kernel32.dll\" in the x64 pack has the name of a KnownDLL, which Windows always loads from System32: it "
      "will never load the pack's copy"}},
    {"api_set_in_the_pack",
     X86,
     {{"tool.exe", program({}, 0x014C)}, {"api-ms-win-crt-heap-l1-1-0.dll", dll({}, {}, 0x014C)}},
     {},
     {"has the name of a Windows API set, which Windows resolves through its API set schema: it will never load"}},
    {"windows_dll_in_the_pack_shadows_windows_own",
     X64,
     {{"tool.exe", program({{"version.dll", {"GetFileVersionInfoW"}}})}, {"version.dll", dll({})}},
     {"\"GetFileVersionInfoW\" of \"version.dll\", needed by \"tool.exe\", is not exported by the x64 pack's"},
     {"\"version.dll\" in the x64 pack has the name of a Windows DLL: the tool will load the pack's copy instead of "
      "Windows' own"}},

    // Side-by-side manifests.
    {"manifest_depends_on_a_runtime_windows_lacks",
     X64,
     {{"tool.exe", with_manifest(program({}), manifest("Microsoft.VC90.CRT", true))}},
     {"\"tool.exe\": its embedded manifest depends on the assembly \"Microsoft.VC90.CRT 9.0.21022.8 (type win32, "
      "processorArchitecture *, publicKeyToken 1fc8b3b9a1e18e3b, language *)\", which is neither one that Windows "
      "provides nor in the x64 pack as a private assembly (Microsoft.VC90.CRT.manifest or Microsoft.VC90.CRT.dll "
      "with that identity in its manifest, beside the tool): " +
      kStarts + " (error 14001"}},
    {"manifest_of_a_dll_the_tool_loads", X64,
     {{"tool.exe", program({{"plugin.dll", {"run"}}})},
      {"plugin.dll", [] {
           CraftedModule m = with_manifest(dll({{"run", ""}}), manifest("Vendor.Runtime"));
           m.manifestId = 2;
           return m;
       }()}},
     {"\"plugin.dll\": its embedded manifest depends on the assembly \"Vendor.Runtime 9.0.21022.8 (type"}},
    {"a_dll_manifest_of_the_program_id_is_not_read", X64,
     {{"tool.exe", program({{"plugin.dll", {"run"}}})},
      {"plugin.dll", with_manifest(dll({{"run", ""}}), manifest("Vendor.Runtime"))}},
     {}},
    {"manifest_of_windows_assemblies_alone", X64, {{"tool.exe", with_manifest(program({}), manifest("", true))}}, {}},
    {"windows_assemblies_by_their_versions_and_token",
     X86,
     {{"tool.exe",
       with_manifest(program({}, 0x014C),
                     manifest_of(dependency("Microsoft.Windows.Common-Controls", "6.0.0.0", "6595B64144CCF1DF", "x86") +
                                 dependency("Microsoft.Windows.GdiPlus", "1.0.0.0", "6595b64144ccf1df", "x86", "") +
                                 dependency("Microsoft.Windows.GdiPlus", "1.1.7601.0", "6595b64144ccf1df")))}},
     {}},
    {"common_controls_with_another_token",
     X64,
     {{"tool.exe", with_manifest(program({}), manifest_of(dependency("Microsoft.Windows.Common-Controls", "6.0.0.0",
                                                                      "1fc8b3b9a1e18e3b")))}},
     {"\"tool.exe\": its embedded manifest depends on the assembly \"Microsoft.Windows.Common-Controls 6.0.0.0 (type "
      "win32, processorArchitecture *, publicKeyToken 1fc8b3b9a1e18e3b, language *)\", which is neither one that "
      "Windows provides nor in the x64 pack as a private assembly (Microsoft.Windows.Common-Controls.manifest or "
      "Microsoft.Windows.Common-Controls.dll with that identity in its manifest, beside the tool): Windows' "
      "Microsoft.Windows.Common-Controls has the public key token 6595b64144ccf1df, not "
      "\"1fc8b3b9a1e18e3b\": " + kStarts + " (error 14001"}},
    {"common_controls_of_a_version_windows_lacks",
     X64,
     {{"tool.exe", with_manifest(program({}), manifest_of(dependency("Microsoft.Windows.Common-Controls", "7.0.0.0",
                                                                      "6595b64144ccf1df")))}},
     {"Windows' Microsoft.Windows.Common-Controls is there in the versions 5.82.* and 6.0.*, not \"7.0.0.0\""}},
    {"common_controls_for_another_processor",
     X64,
     {{"tool.exe", with_manifest(program({}), manifest_of(dependency("Microsoft.Windows.Common-Controls", "6.0.0.0",
                                                                      "6595b64144ccf1df", "ia64")))}},
     {"is there for processorArchitecture amd64 (or *) in a x64 program, not \"ia64\""}},
    {"common_controls_of_a_language",
     X64,
     {{"tool.exe", with_manifest(program({}), manifest_of(dependency("Microsoft.Windows.Common-Controls", "6.0.0.0",
                                                                      "6595b64144ccf1df", "amd64", "de-de")))}},
     {"is language-neutral"}},
    {"doctype_whose_entity_spells_the_name",
     X64,
     {{"tool.exe",
       with_manifest(program({}),
                     manifest_of(dependency("&cc;", "6.0.0.0", "6595b64144ccf1df"), "",
                                 " xmlns=\"urn:schemas-microsoft-com:asm.v1\"",
                                 "<!DOCTYPE assembly [<!ENTITY cc \"Microsoft.Windows.Common-Controls\">]>"))}},
     {"\"tool.exe\": Windows can't read its embedded manifest (it has a DOCTYPE, which Windows' manifest parser "
      "refuses): " + kStarts + " (error 14001"}},
    {"manifest_outside_the_assembly_namespace",
     X64,
     {{"tool.exe", with_manifest(program({}), manifest_of(dependency("Vendor.Missing", "1.0.0.0", ""), "", ""))}},
     {"\"tool.exe\": Windows can't read its embedded manifest (its root is not the assembly element of the namespace "
      "urn:schemas-microsoft-com:asm.v1)"}},
    {"private_assembly_as_a_dll_with_its_manifest",
     X64,
     {{"tool.exe", with_manifest(program({}), kVendorRuntime)},
      {"Vendor.Runtime.dll", with_manifest(dll({}), assembly_manifest("Vendor.Runtime", "1.2.0.0", ""))}},
     {}},
    {"private_assembly_as_a_plain_dll",
     X64,
     {{"tool.exe", with_manifest(program({}), kVendorRuntime)}, {"Vendor.Runtime.dll", dll({})}},
     {"nor in the x64 pack as a private assembly (Vendor.Runtime.manifest or Vendor.Runtime.dll with that identity "
      "in its manifest, beside the tool): \"Vendor.Runtime.dll\" is a DLL without an assembly manifest (RT_MANIFEST "
      "1): " + kStarts}},
    {"private_assembly_manifest_of_another_identity",
     X64,
     {{"tool.exe", with_manifest(program({}), kVendorRuntime)},
      {"Vendor.Runtime.manifest", {}, assembly_manifest("Vendor.Runtime", "2.0.0.0", "")}},
     {"\"Vendor.Runtime.manifest\" is no such assembly: the version \"2.0.0.0\" where the dependency names "
      "\"1.2.0.0\""}},
    {"private_assembly_manifest_with_another_token",
     X64,
     {{"tool.exe", with_manifest(program({}), kVendorRuntime)},
      {"Vendor.Runtime.manifest", {}, assembly_manifest("Vendor.Runtime", "1.2.0.0")}},
     {"the public key token \"1fc8b3b9a1e18e3b\" where the dependency names \"\""}},
    {"private_assembly_manifest_of_the_identity",
     X64,
     {{"tool.exe", with_manifest(program({}), kVendorRuntime)},
      {"vendor.runtime.manifest", {}, assembly_manifest("Vendor.Runtime", "1.2.0.0", "")}},
     {}},
    {"private_assembly_beside_the_tool",
     X64,
     {{"tool.exe", with_manifest(program({}), manifest("Microsoft.VC90.CRT"))},
      {"microsoft.vc90.crt.manifest", {}, manifest_of("", "<assemblyIdentity type=\"win32\" name=\"Microsoft.VC90.CRT\" "
                                                         "version=\"9.0.21022.8\" processorArchitecture=\"amd64\" "
                                                         "publicKeyToken=\"1fc8b3b9a1e18e3b\"/>")}},
     {}},
    {"assembly_allowed_missing_by_name",
     X64,
     {{"tool.exe", with_manifest(program({}), manifest("Microsoft.VC90.CRT"))}},
     {},
     {},
     {"microsoft.vc90.crt"}},
    {"external_manifest_beside_the_tool",
     X86,
     {{"tool.exe", program({}, 0x014C)}, {"tool.exe.manifest", {}, manifest("Vendor.Runtime")}},
     {"\"tool.exe\": its manifest \"tool.exe.manifest\" depends on the assembly \"Vendor.Runtime 9.0.21022.8"}},
    {"embedded_manifest_wins_over_the_external_one",
     X86,
     {{"tool.exe", with_manifest(program({}, 0x014C), manifest(""))},
      {"tool.exe.manifest", {}, manifest("Vendor.Runtime")}},
     {}},
    {"manifest_that_is_not_xml",
     X64,
     {{"tool.exe", with_manifest(program({}), "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><dependency>")}},
     {"\"tool.exe\": Windows can't read its embedded manifest (no element found at line 1, column 64): " + kStarts +
      " (error 14001"}},
    {"elements_of_other_namespaces_are_ignored",
     X64,
     {{"tool.exe", with_manifest(program({}),
                                 "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><o:dependency xmlns:o=\"urn:other\">"
                                 "<o:dependentAssembly><o:assemblyIdentity name=\"Vendor.Runtime\"/>"
                                 "</o:dependentAssembly></o:dependency></assembly>")}},
     {}},

    // .NET runtimes that Windows doesn't carry.
    {"dotnet_framework_4_program", X86, {{"tool.exe", dotnet_program("v4.0.30319")}}, {}},
    {"dotnet_framework_2_program_needs_an_optional_feature",
     X86,
     {{"tool.exe", dotnet_program("v2.0.50727")}},
     {},
     {"\"tool.exe\" is a .NET Framework program for the runtime v2.0.50727, which Windows 10 and 11 carry only "
      "where the optional feature \".NET Framework 3.5 (includes .NET 2.0 and 3.0)\" is turned on"}},
    {"framework_dependent_app_host",
     X64,
     {{"tool.exe", program({{"kernel32.dll", {}}})},
      {"tool.dll", dotnet_program("v4.0.30319")},
      {"tool.runtimeconfig.json", {}, kFrameworkDependent}},
     {"\"tool.exe\" is a .NET app host whose \"tool.runtimeconfig.json\" asks for the shared runtime "
      "\"Microsoft.NETCore.App\" 8.0.0, which Windows doesn't carry"}},
    {"dotnet_runtime_that_does_not_exist",
     X86,
     {{"tool.exe", dotnet_program("v9.0.99999")}},
     {"\"tool.exe\" is a .NET program whose metadata asks for the runtime \"v9.0.99999\", which no .NET Framework "
      "has (there are v2.0.50727, run by .NET Framework 3.5, and v4.0.30319, of .NET Framework 4 and later): " +
      kStarts}},
    {"dotnet_runtime_of_a_near_version",
     X64,
     {{"tool.exe", dotnet_program("v4.0.30320")}},
     {"asks for the runtime \"v4.0.30320\", which no .NET Framework has"}},
    {"app_host_asking_for_a_version_never_released",
     X64,
     {{"tool.exe", program({{"kernel32.dll", {}}})},
      {"tool.dll", dotnet_program("v4.0.30319")},
      {"tool.runtimeconfig.json", {}, R"({"runtimeOptions": {"framework": {"name": "Microsoft.NETCore.App", "version": "9.0.99999"}, "frameworks": [{"name": "Microsoft.WindowsDesktop.App", "version": "4.0.0"}]}})"}},
     {"\"tool.exe\" is a .NET app host whose \"tool.runtimeconfig.json\" asks for the shared runtime "
      "\"Microsoft.NETCore.App\" 9.0.99999, which Windows doesn't carry",
      "asks for the shared runtime \"Microsoft.WindowsDesktop.App\" 4.0.0, a version of "
      "Microsoft.WindowsDesktop.App that Microsoft never released (there are 3.0, 3.1, 5.0"}},
    {"app_host_asking_for_a_runtime_that_does_not_exist",
     X64,
     {{"tool.exe", program({{"kernel32.dll", {}}})},
      {"tool.dll", dotnet_program("v4.0.30319")},
      {"tool.runtimeconfig.json", {}, R"({"runtimeOptions": {"framework": {"name": "Microsoft.NETCore.Ap", "version": "8.0.0"}}})"}},
     {"asks for the shared runtime \"Microsoft.NETCore.Ap\" 8.0.0, which is no .NET shared runtime"}},
    {"self_contained_app_host",
     X64,
     {{"tool.exe", program({{"kernel32.dll", {}}})},
      {"tool.dll", dotnet_program("v4.0.30319")},
      {"tool.runtimeconfig.json", {}, kSelfContained}},
     {}},
};

class FunctionClosure : public ::testing::TestWithParam<ClosureCase> {};

// Each expected text in exactly the messages of its kind; no message beyond those expected.
void expect_messages(const std::vector<PayloadProblem>& found, const std::vector<std::string>& expected,
                     const char* kind) {
    std::string all;
    for (const PayloadProblem& p : found) all += "\n  " + p.message;
    for (const std::string& text : expected) EXPECT_NE(all.find(text), std::string::npos) << kind << all;
    EXPECT_EQ(found.size(), expected.size()) << kind << ":" << all;
}

TEST_P(FunctionClosure, ProblemsAndWarningsNameTheFunctionAndItsChain) {
    const ClosureCase& c = GetParam();
    std::vector<Bytes> images;
    for (const File& f : c.files)
        images.push_back(f.text.empty() ? crafted_module(f.module) : Bytes(f.text.begin(), f.text.end()));
    std::vector<ClosureFile> files;
    for (size_t i = 0; i < c.files.size(); ++i) files.push_back({c.files[i].name, &images[i], c.files[i].text.empty()});
    ImportClosure closure = import_closure(c.slot, files, 0, c.allowMissing);
    expect_messages(closure.problems, c.problems, "problems");
    expect_messages(closure.warnings, c.warnings, "warnings");
}

INSTANTIATE_TEST_SUITE_P(Cases, FunctionClosure, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ClosureCase>& info) {
                             return std::string(info.param.label);
                         });

// A forward to a DLL of the pack loads it as an import does: the listing shows the forward as
// an import of the forwarding DLL, resolved in the pack.
TEST(FunctionClosureListing, ForwardsAreImportsOfTheForwardingDll) {
    Bytes tool = crafted_module(program({{"helper.dll", {"fn"}}}));
    Bytes helper = crafted_module(dll({{"fn", "core.fn"}}));
    Bytes core = crafted_module(dll({{"fn", ""}}));
    ImportClosure closure = import_closure(
        X64, {{"tool.exe", &tool, true}, {"helper.dll", &helper, true}, {"core.dll", &core, true}}, 0, {});
    ASSERT_TRUE(closure.problems.empty()) << closure.problems[0].message;
    ASSERT_EQ(closure.entries[1].imports.size(), 1u);
    const ResolvedImport& forward = closure.entries[1].imports[0];
    EXPECT_TRUE(forward.forwarded);
    EXPECT_EQ(forward.library, "core.dll");
    EXPECT_EQ(forward.source, ImportSource::InPack);
    EXPECT_TRUE(closure.entries[2].reached);
}

}  // namespace

namespace {

// What a vendor sees of a .NET AnyCPU tool: packed for the x64 side, the listing and the JSON
// say ".NET", and mscoree.dll is Windows'.
TEST(DotNetListing, TheListingAndTheJsonSayDotNet) {
    ScratchFolder folder;
    std::string tool = folder.write("tool.exe", crafted_module(dotnet_program("v4.0.30319")));
    std::string pack = folder.file("tool.pack");
    std::ostringstream out, err;
    ASSERT_EQ(
        run_reporting(err,
                      [&] {
                          return pack_command({"--main", "tool.exe", "--arch", "x64", "-o", pack, tool}, out, err);
                      }),
        0)
        << err.str();
    std::ostringstream listing, json, ignored;
    EXPECT_EQ(inspect_command({pack}, listing, ignored), 0) << ignored.str();
    EXPECT_NE(listing.str().find("tool.exe; .NET program for any processor (AnyCPU); "), std::string::npos)
        << listing.str();
    EXPECT_NE(listing.str().find("mscoree.dll (Windows)"), std::string::npos) << listing.str();
    EXPECT_EQ(inspect_command({"--json", pack}, json, ignored), 0) << ignored.str();
    nlohmann::json report = nlohmann::json::parse(json.str());
    const nlohmann::json& entry = report["packs"][0]["entries"][0];
    EXPECT_EQ(entry["dotnet"]["runtime"], ".NET");
    EXPECT_EQ(entry["dotnet"]["il_only"], true);
    EXPECT_EQ(entry["dotnet"]["requires_32bit"], false);
}

}  // namespace
