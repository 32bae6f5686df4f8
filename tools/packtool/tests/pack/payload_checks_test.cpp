// The payloads that can only fail on a user's machine, refused by pack and embed (and failed by
// inspect) unless --unchecked, as one table: each case builds a tool's files and says which
// command must refuse it and what the message must name.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "commands/command_line.h"
#include "commands/embed_command.h"
#include "commands/inspect_command.h"
#include "commands/pack_command.h"
#include "tests/pe/crafted_images.h"
#include "tests/support/test_files.h"

namespace {

struct ToolFile {
    std::string path;  // relative to the test folder
    std::vector<uint8_t> data;
};

enum class RefusedBy { Nothing, Pack, Embed };

struct PayloadCase {
    const char* label;
    std::vector<ToolFile> files;
    std::string main;
    std::vector<std::string> options;  // of pack, before the files
    PackSlot slot;                     // the embed slot the pack goes into
    RefusedBy refusedBy;
    std::vector<std::string> message;          // what the refusal must say
    bool inspectFails;                         // of the pack made with --unchecked
    std::vector<std::string> allOptions = {};  // of pack, embed and inspect alike (--allow-missing)
    std::string warning = "";                  // what pack's warning must say, when it warns
    std::vector<std::string> notSaid = {};     // what the refusal must not offer
};

void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.label; }

const std::string kNotWindows = "is neither in the x64 pack nor part of Windows";
const PackSlot X64 = PackSlot::X64, X86 = PackSlot::X86;

// A program as it arrives after a copy that stopped early: its first count bytes.
std::vector<uint8_t> cut_short(std::vector<uint8_t> image, size_t count) {
    image.resize(count);
    return image;
}

// A .NET image as compilers write it (machine i386, PE32), importing the runtime's loader.
std::vector<uint8_t> dotnet_image(uint32_t clrFlags, bool dll = false) {
    CraftedModule m;
    m.machine = 0x014C;
    m.dll = dll;
    m.dotNet = true;
    m.clrFlags = clrFlags;
    m.imports = {{"mscoree.dll", {dll ? "_CorDllMain" : "_CorExeMain"}}};
    return crafted_module(m);
}

const PayloadCase kCases[] = {
    {"dotnet_anycpu_program_on_the_x64_side",
     {{"tool.exe", dotnet_image(0x1)}},
     "tool.exe",
     {"--arch", "x64"},
     X64,
     RefusedBy::Nothing,
     {},
     false},
    {"dotnet_anycpu_program_on_the_x86_side",
     {{"tool.exe", dotnet_image(0x1)}, {"core.dll", dotnet_image(0x1, true)}},
     "tool.exe",
     {},
     X86,
     RefusedBy::Nothing,
     {},
     false},
    {"dotnet_32bit_preferred_program_on_the_x64_side",
     {{"tool.exe", dotnet_image(0x20003)}},
     "tool.exe",
     {"--arch", "x64"},
     X64,
     RefusedBy::Nothing,
     {},
     false},
    {"dotnet_32bit_required_program_on_the_x64_side",
     {{"tool.exe", dotnet_image(0x3)}},
     "tool.exe",
     {"--arch", "x64"},
     X64,
     RefusedBy::Pack,
     {"\"tool.exe\" is a .NET program that requires a 32-bit process (32BITREQUIRED)", "x64 pack"},
     false},
    {"dotnet_anycpu_library_in_the_x64_pack",
     {{"tool.exe", x64_program()}, {"core.dll", dotnet_image(0x1, true)}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Nothing,
     {},
     false},
    {"dotnet_32bit_required_library_in_the_x64_pack",
     {{"tool.exe", x64_program()}, {"core.dll", dotnet_image(0x3, true)}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Pack,
     {"\"core.dll\" is a library for x86 (i386) in the x64 pack"},
     true},
    {"x64_tool_in_the_x64_pack",
     {{"tool.exe", x64_program()}, {"core.dll", x64_library()}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Nothing,
     {},
     false},
    {"x86_tool_in_the_x86_pack",
     {{"tool.exe", x86_program()}, {"core.dll", x86_library()}},
     "tool.exe",
     {},
     X86,
     RefusedBy::Nothing,
     {},
     false},
    {"console_program",
     {{"tool.exe", pe_image_bytes(0x8664, 0x0022, 3)}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Nothing,
     {},
     false},
    {"data_files_beside_the_tool",
     {{"tool.exe", x86_program()}, {"notes.txt", text_bytes("notes")}},
     "tool.exe",
     {},
     X86,
     RefusedBy::Nothing,
     {},
     false},
    {"stored_name_given_for_a_file_in_a_folder",
     {{"sub/config.json", text_bytes("{}")}, {"tool.exe", x64_program()}},
     "tool.exe",
     {"--as", "config.json"},
     X64,
     RefusedBy::Nothing,
     {},
     false},
    {"x86_pack_as_x64",
     {{"tool.exe", x86_program()}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Embed,
     {"\"tool.exe\" is for x86 (i386)", "x64 pack", "needs a program for x64 (AMD64)", "refusing to embed"},
     false},
    {"x64_pack_as_x86",
     {{"tool.exe", x64_program()}},
     "tool.exe",
     {},
     X86,
     RefusedBy::Embed,
     {"\"tool.exe\" is for x64 (AMD64)", "x86 pack", "refusing to embed"},
     false},
    {"arch_asked_differs_from_the_main_executable",
     {{"tool.exe", x86_program()}},
     "tool.exe",
     {"--arch", "x64"},
     X64,
     RefusedBy::Pack,
     {"\"tool.exe\" is for x86 (i386)", "x64 pack"},
     false},
    {"main_executable_is_text",
     {{"readme.txt", text_bytes("just text")}},
     "readme.txt",
     {},
     X64,
     RefusedBy::Pack,
     {"\"readme.txt\" is not a Windows program", "no \"MZ\" header"},
     true},
    {"main_executable_is_a_library",
     {{"core.dll", x64_library()}},
     "core.dll",
     {},
     X64,
     RefusedBy::Pack,
     {"\"core.dll\" is a library (IMAGE_FILE_DLL set)"},
     true},
    {"main_executable_is_a_native_driver",
     {{"tool.exe", pe_image_bytes(0x8664, 0x0022, 1)}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Pack,
     {"has subsystem 1"},
     true},
    {"main_executable_for_arm64",
     {{"tool.exe", pe_image_bytes(0xAA64, 0x0022, 2)}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Pack,
     {"is for ARM64", "x64 (AMD64) and x86 (i386)"},
     true},
    {"x86_library_in_the_x64_pack",
     {{"tool.exe", x64_program()}, {"core.dll", x86_library()}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Pack,
     {"core.dll", "\"core.dll\" is a library for x86 (i386) in the x64 pack", "leave it out of the x64 pack's files"},
     true},
    {"file_in_a_folder_under_its_base_name",
     {{"tool.exe", x64_program()}, {"sub/config.json", text_bytes("{}")}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Nothing,
     {},
     false},
    // The import closure: every DLL the tool loads is in its pack or part of Windows.
    {"imports_resolve_in_the_pack_windows_and_api_sets",
     {{"tool.exe", x64_program_importing({"KERNEL32.dll", "Core.DLL", "api-ms-win-crt-runtime-l1-1-0.dll",
                                          "ext-ms-win-ntuser-window-l1-1-0.dll", "msvcrt.dll"})},
      {"core.dll", x64_library_importing({"user32.dll", "ucrtbase.dll"})}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Nothing,
     {},
     false},
    {"own_dll_missing",
     {{"tool.exe", x64_program_importing({"kernel32.dll", "vendor.dll"})}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Pack,
     {"\"vendor.dll\", needed by \"tool.exe\", " + kNotWindows, "status c0000135",
      "; add vendor.dll to the files to pack; or give --allow-missing vendor.dll if every user's machine has it"},
     true},
    {"dll_missing_behind_a_dll_of_the_pack",
     {{"tool.exe", x64_program_importing({"libstdc++-6.dll"})},
      {"libstdc++-6.dll", x64_library_importing({"libgcc_s_seh-1.dll", "kernel32.dll"})},
      {"libgcc_s_seh-1.dll", x64_library_importing({"libwinpthread-1.dll"})}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Pack,
     {"libgcc_s_seh-1.dll: ",
      "\"libwinpthread-1.dll\", needed by \"libgcc_s_seh-1.dll\", needed by \"libstdc++-6.dll\", needed by "
      "\"tool.exe\", " +
          kNotWindows},
     true},
    {"runtime_dll_is_not_part_of_windows",
     {{"tool.exe", x64_program_importing({"VCRUNTIME140.dll", "MSVCP140.dll"})}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Pack,
     {"\"VCRUNTIME140.dll\", needed by \"tool.exe\"", "\"MSVCP140.dll\", needed by \"tool.exe\""},
     true},
    {"dll_missing_from_the_x86_pack",
     {{"tool.exe", x86_program_importing({"kernel32.dll", "libgcc_s_dw2-1.dll"})}},
     "tool.exe",
     {},
     X86,
     RefusedBy::Pack,
     {"\"libgcc_s_dw2-1.dll\", needed by \"tool.exe\", is neither in the x86 pack",
      "add libgcc_s_dw2-1.dll to the files"},
     true},
    {"allowed_missing_everywhere",
     {{"tool.exe", x64_program_importing({"vendor.dll"})}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Nothing,
     {},
     false,
     {"--allow-missing", "VENDOR.dll"},
     "\"vendor.dll\", needed by \"tool.exe\", is allowed missing. Where a machine has vendor.dll neither in the pack "
     "nor in System32, the elevated tool searches the folders of the user's PATH for it"},
    {"allowed_missing_when_packing_only",
     {{"tool.exe", x64_program_importing({"vendor.dll"})}},
     "tool.exe",
     {"--allow-missing", "vendor.dll"},
     X64,
     RefusedBy::Embed,
     {"\"vendor.dll\", needed by \"tool.exe\", " + kNotWindows, "refusing to embed"},
     false,
     {},
     "\"vendor.dll\", needed by \"tool.exe\", is allowed missing"},
    {"delay_loaded_dll_missing_warns",
     {{"tool.exe", x64_program_importing({"kernel32.dll"}, {"vendorext.dll"})}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Nothing,
     {},
     false,
     {},
     "warning: tool.pack: \"vendorext.dll\", delay-loaded by \"tool.exe\", " + kNotWindows +
         ": the tool would fail when it first calls into it"},
    {"import_directory_outside_the_sections",
     {{"tool.exe", pe_with_imports(0x8664, 0x0022, {{"kernel32.dll"}, {}, true, false})}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Pack,
     {"\"tool.exe\": its imports can't be read (the import directory lies outside the raw data of every section)"},
     true},
    {"imported_name_outside_the_sections",
     {{"tool.exe", x64_program_importing({"core.dll"})},
      {"core.dll", pe_with_imports(0x8664, 0x2022, {{"user32.dll"}, {}, false, true})}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Pack,
     {"\"core.dll\": its imports can't be read (an imported library's name lies outside the sections)"},
     true},
    // A cut-short file can only fail: the refusal names an intact copy, never --unchecked.
    {"main_executable_cut_short_in_its_sections",
     {{"tool.exe", cut_short(x64_program_importing({"kernel32.dll"}), 0x300)}},
     "tool.exe",
     {},
     X64,
     RefusedBy::Pack,
     {"\"tool.exe\": its imports can't be read (", "damaged or cut short, and Windows would refuse to load it",
      "Pack an intact copy of tool.exe"},
     true,
     {},
     "",
     {"--unchecked"}},
    {"main_executable_cut_short_in_its_ms_dos_header",
     {{"tool.exe", cut_short(x64_program(), 30)}},
     "tool.exe",
     {"--arch", "x64"},
     X64,
     RefusedBy::Pack,
     {"is not a Windows program (it begins with \"MZ\" but ends inside its 64-byte MS-DOS header: cut short?)"},
     true,
     {},
     "",
     {"--unchecked"}},
};

class PayloadChecks : public ::testing::TestWithParam<PayloadCase> {};

struct Outcome {
    int exitCode;
    std::string err;
};

Outcome run(int (*command)(const CommandArgs&, std::ostream&, std::ostream&), const CommandArgs& args) {
    std::ostringstream out, err;
    int code = run_reporting(err, [&] { return command(args, out, err); });
    return {code, err.str()};
}

// Runs in the test folder, so that the relative paths of a case are what a user typed.
class InFolder {
  public:
    explicit InFolder(const std::string& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~InFolder() { std::filesystem::current_path(previous_); }

  private:
    std::filesystem::path previous_;
};

CommandArgs pack_args(const PayloadCase& c, const std::string& output) {
    CommandArgs args = {"--main", c.main, "-o", output};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), c.allOptions.begin(), c.allOptions.end());
    for (const ToolFile& f : c.files) args.push_back(f.path);
    return args;
}

// embed with the case's pack in its slot and a good pack in the other; the image is checked
// after the packs, so none is needed to see a refusal.
Outcome embed(const PayloadCase& c, const std::string& pack, bool unchecked) {
    ScratchFolder other;
    std::string otherPack = other.file("other.pack");
    bool otherIsX86 = c.slot == PackSlot::X64;
    std::string otherMain = other.write("other.exe", otherIsX86 ? x86_program() : x64_program());
    EXPECT_EQ(run(pack_command, {"--main", "other.exe", "-o", otherPack, otherMain}).exitCode, 0);
    CommandArgs args = {
        "--image", "/nonexistent/launcher.exe",    "-o",     "released.exe", otherIsX86 ? "--x64" : "--x86",
        pack,      otherIsX86 ? "--x86" : "--x64", otherPack};
    if (unchecked) args.push_back("--unchecked");
    args.insert(args.end(), c.allOptions.begin(), c.allOptions.end());
    return run(embed_command, args);
}

void expect_refusal(const Outcome& outcome, const PayloadCase& c) {
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("launcher-pack: ", 0), 0u) << outcome.err;
    for (const std::string& part : c.message)
        EXPECT_NE(outcome.err.find(part), std::string::npos) << "missing \"" << part << "\" in: " << outcome.err;
    for (const std::string& part : c.notSaid)
        EXPECT_EQ(outcome.err.find(part), std::string::npos) << "offers \"" << part << "\" in: " << outcome.err;
}

TEST_P(PayloadChecks, RefusedUnlessUncheckedNamingTheFault) {
    const PayloadCase& c = GetParam();
    ScratchFolder folder;
    InFolder inFolder(folder.path());
    std::filesystem::create_directories("sub");
    for (const ToolFile& f : c.files) folder.write(f.path, f.data);

    Outcome packed = run(pack_command, pack_args(c, "tool.pack"));
    if (c.refusedBy == RefusedBy::Pack) {
        expect_refusal(packed, c);
        CommandArgs forced = pack_args(c, "tool.pack");
        forced.push_back("--unchecked");
        ASSERT_EQ(run(pack_command, forced).exitCode, 0);
        std::ostringstream out, err;
        CommandArgs inspected = c.allOptions;
        inspected.push_back("tool.pack");
        EXPECT_EQ(inspect_command(inspected, out, err), c.inspectFails ? 1 : 0) << err.str();
        return;
    }
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    if (c.warning.empty()) {
        EXPECT_EQ(packed.err.find("warning"), std::string::npos) << packed.err;
    } else {
        EXPECT_NE(packed.err.find(c.warning), std::string::npos) << packed.err;
    }
    Outcome embedded = embed(c, "tool.pack", false);
    if (c.refusedBy == RefusedBy::Embed) {
        expect_refusal(embedded, c);
        embedded = embed(c, "tool.pack", true);
    }
    // Past the packs' checks, embed stops at the missing image.
    EXPECT_NE(embedded.err.find("/nonexistent/launcher.exe: can't be opened"), std::string::npos) << embedded.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, PayloadChecks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PayloadCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
