// The import closure on real Windows programs: a tiny C++ program built with mingw-w64's g++
// (posix threads) at test time, so that it imports libstdc++-6.dll, which imports the GCC
// runtime and libwinpthread-1.dll, with Debian's copies of those DLLs; and Wine's own PE files,
// whose imports all resolve against the list of Windows DLLs (a gap in the list fails here).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "commands/command_line.h"
#include "commands/inspect_command.h"
#include "commands/pack_command.h"
#include "commands/release_command.h"
#include "common/file_io.h"
#include "release/release_settings.h"
#include "common/byte_order.h"
#include "common/subprocess.h"
#include "pe/pe_imports.h"
#include "tests/support/test_files.h"

namespace {

struct MingwSide {
    const char* label;
    std::string triplet;     // of the compiler and strip
    std::string gccRuntime;  // the DLL of GCC's own runtime for this processor
};

const MingwSide kSides[] = {
    {"x64", "x86_64-w64-mingw32", "libgcc_s_seh-1.dll"},
    {"x86", "i686-w64-mingw32", "libgcc_s_dw2-1.dll"},
};

void PrintTo(const MingwSide& side, std::ostream* os) { *os << side.label; }

struct Outcome {
    int exitCode;
    std::string out, err;
};

Outcome run(int (*command)(const CommandArgs&, std::ostream&, std::ostream&), const CommandArgs& args) {
    std::ostringstream out, err;
    int code = run_reporting(err, [&] { return command(args, out, err); });
    return {code, out.str(), err.str()};
}

void run_or_fail(const std::vector<std::string>& argv) {
    ProgramResult result = run_capturing(argv);
    ASSERT_EQ(result.exitCode, 0) << argv[0] << ": " << result.err;
}

// The tool and its runtime DLLs in folder, the DLLs stripped below the 16 MiB entry bound.
class MingwTool : public ::testing::TestWithParam<MingwSide> {
  protected:
    void SetUp() override {
        const MingwSide& side = GetParam();
        std::string gcc = "/usr/lib/gcc/" + side.triplet + "/12-posix/";
        folder_.write("tool.cpp", text_bytes("#include <iostream>\n#include <string>\n"
                                             "int main() { std::string s = \"hi\"; std::cout << s << std::endl; }\n"));
        ASSERT_NO_FATAL_FAILURE(run_or_fail(
            {side.triplet + "-g++-posix", "-O1", folder_.file("tool.cpp"), "-o", folder_.file("VendorTool.exe")}));
        for (const std::string& dll :
             {gcc + "libstdc++-6.dll", gcc + side.gccRuntime, "/usr/" + side.triplet + "/lib/libwinpthread-1.dll"}) {
            std::string name = dll.substr(dll.rfind('/') + 1);
            ASSERT_NO_FATAL_FAILURE(
                run_or_fail({side.triplet + "-strip", "--strip-unneeded", "-o", folder_.file(name), dll}));
        }
    }

    CommandArgs pack_args(const std::vector<std::string>& dlls) const {
        CommandArgs args = {"--main", "VendorTool.exe", "-o", folder_.file("tool.pack"),
                            folder_.file("VendorTool.exe")};
        for (const std::string& dll : dlls) args.push_back(folder_.file(dll));
        return args;
    }

    ScratchFolder folder_;
};

TEST_P(MingwTool, PacksWithAllItsRuntimeDllsAndShowsHowEachResolves) {
    const MingwSide& side = GetParam();
    Outcome packed = run(pack_command, pack_args({"libstdc++-6.dll", side.gccRuntime, "libwinpthread-1.dll"}));
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    Outcome inspected = run(inspect_command, {folder_.file("tool.pack")});
    EXPECT_EQ(inspected.exitCode, 0) << inspected.err;
    for (const char* line :
         {"  VendorTool.exe: KERNEL32.dll (Windows), msvcrt.dll (Windows), ", "libstdc++-6.dll (in the pack)",
          "  libstdc++-6.dll: ", "libwinpthread-1.dll (in the pack)", "  libwinpthread-1.dll: "})
        EXPECT_NE(inspected.out.find(line), std::string::npos) << "missing \"" << line << "\" in:\n" << inspected.out;
}

TEST_P(MingwTool, MissingPthreadDllIsRefusedWithItsChain) {
    const MingwSide& side = GetParam();
    Outcome packed = run(pack_command, pack_args({"libstdc++-6.dll", side.gccRuntime}));
    EXPECT_EQ(packed.exitCode, 1);
    std::string chain = "\"libwinpthread-1.dll\", needed by \"";
    EXPECT_NE(packed.err.find(chain), std::string::npos) << packed.err;
    EXPECT_NE(packed.err.find("needed by \"VendorTool.exe\", is neither in the " + std::string(side.label) +
                              " pack nor part of Windows"),
              std::string::npos)
        << packed.err;

    // Allowed missing, it packs; inspect shows it so, and fails it without the same allowance.
    CommandArgs allowed = pack_args({"libstdc++-6.dll", side.gccRuntime});
    allowed.insert(allowed.begin(), {"--allow-missing", "libwinpthread-1.dll"});
    ASSERT_EQ(run(pack_command, allowed).exitCode, 0);
    Outcome inspected = run(inspect_command, {"--allow-missing", "LIBWINPTHREAD-1.DLL", folder_.file("tool.pack")});
    EXPECT_EQ(inspected.exitCode, 0) << inspected.err;
    EXPECT_NE(inspected.out.find("libwinpthread-1.dll (allowed missing)"), std::string::npos) << inspected.out;
    inspected = run(inspect_command, {"--json", folder_.file("tool.pack")});
    EXPECT_EQ(inspected.exitCode, 1);
    EXPECT_NE(inspected.out.find("\"resolves\": \"missing\""), std::string::npos) << inspected.out;
}

TEST_P(MingwTool, MissingGccRuntimeOfTheMainExecutableIsRefused) {
    const MingwSide& side = GetParam();
    Outcome packed = run(pack_command, pack_args({"libstdc++-6.dll", "libwinpthread-1.dll"}));
    EXPECT_EQ(packed.exitCode, 1);
    EXPECT_NE(packed.err.find("\"" + side.gccRuntime + "\", needed by \"VendorTool.exe\""), std::string::npos)
        << packed.err;
}

INSTANTIATE_TEST_SUITE_P(Sides, MingwTool, ::testing::ValuesIn(kSides),
                         [](const ::testing::TestParamInfo<MingwSide>& info) { return std::string(info.param.label); });

// A program linked against one build of helper2.dll, packed with another: mingw-w64's gcc
// links VendorTool.exe against an import library that names newfn (made by dlltool from a
// .def file), while the helper2.dll it builds exports oldfn alone, or forwards newfn to a DLL.
class MingwExports : public ::testing::TestWithParam<MingwSide> {
  protected:
    void SetUp() override {
        const MingwSide& side = GetParam();
        folder_.write("helper2.def", text_bytes("LIBRARY helper2.dll\nEXPORTS\nnewfn\n"));
        ASSERT_NO_FATAL_FAILURE(run_or_fail(
            {side.triplet + "-dlltool", "-d", folder_.file("helper2.def"), "-l", folder_.file("libhelper2.a")}));
        folder_.write("tool.c", text_bytes("int newfn(void);\nint main(void) { return newfn(); }\n"));
        ASSERT_NO_FATAL_FAILURE(run_or_fail({side.triplet + "-gcc", "-O1", folder_.file("tool.c"),
                                             folder_.file("libhelper2.a"), "-o", folder_.file("VendorTool.exe")}));
    }

    // helper2.dll built from source, with the exports of def ("" for its dllexport ones alone).
    void build_helper(const std::string& source, const std::string& def) {
        const MingwSide& side = GetParam();
        folder_.write("helper2.c", text_bytes(source));
        std::vector<std::string> argv = {side.triplet + "-gcc", "-shared", "-O1", folder_.file("helper2.c")};
        if (!def.empty()) argv.push_back(folder_.write("exports.def", text_bytes(def)));
        argv.insert(argv.end(), {"-o", folder_.file("helper2.dll")});
        ASSERT_NO_FATAL_FAILURE(run_or_fail(argv));
    }

    Outcome pack() const {
        return run(pack_command, {"--main", "VendorTool.exe", "-o", folder_.file("tool.pack"),
                                  folder_.file("VendorTool.exe"), folder_.file("helper2.dll")});
    }

    ScratchFolder folder_;
};

TEST_P(MingwExports, AFunctionTheDllDoesNotExportIsRefused) {
    ASSERT_NO_FATAL_FAILURE(build_helper("__declspec(dllexport) int oldfn(void) { return 1; }\n", ""));
    Outcome packed = pack();
    EXPECT_EQ(packed.exitCode, 1);
    EXPECT_NE(packed.err.find("\"newfn\" of \"helper2.dll\", needed by \"VendorTool.exe\", is not exported by the " +
                              std::string(GetParam().label) + " pack's \"helper2.dll\": Windows would refuse to " +
                              "start the tool (status c0000139, entry point not found)"),
              std::string::npos)
        << packed.err;

    ASSERT_NO_FATAL_FAILURE(
        build_helper("__declspec(dllexport) int oldfn(void) { return 1; }\n"
                     "__declspec(dllexport) int newfn(void) { return 2; }\n",
                     ""));
    packed = pack();
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
}

TEST_P(MingwExports, ForwardsAreFollowedToTheDllTheyName) {
    ASSERT_NO_FATAL_FAILURE(
        build_helper("int oldfn(void) { return 1; }\n", "EXPORTS\noldfn\nnewfn = KERNEL32.GetTickCount\n"));
    Outcome packed = pack();
    EXPECT_EQ(packed.exitCode, 0) << packed.err;

    ASSERT_NO_FATAL_FAILURE(build_helper("int oldfn(void) { return 1; }\n", "EXPORTS\noldfn\nnewfn = gone.newfn\n"));
    packed = pack();
    EXPECT_EQ(packed.exitCode, 1);
    EXPECT_NE(packed.err.find("\"gone.dll\", forwarded to by \"helper2.dll\", needed by \"VendorTool.exe\", is "
                              "neither in the " +
                              std::string(GetParam().label) + " pack nor part of Windows"),
              std::string::npos)
        << packed.err;
}

INSTANTIATE_TEST_SUITE_P(Sides, MingwExports, ::testing::ValuesIn(kSides),
                         [](const ::testing::TestParamInfo<MingwSide>& info) { return std::string(info.param.label); });

// Wine's programs import only Windows DLLs (Wine has DLLs Windows lacks, so only these few).
TEST(WineFiles, ImportsResolveAgainstTheWindowsList) {
    const char* folders[] = {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/",
                             "/usr/lib/i386-linux-gnu/wine/i386-windows/"};
    for (const char* folder : folders) {
        for (const char* program : {"notepad.exe", "wordpad.exe", "cmd.exe", "regedit.exe", "winecfg.exe"}) {
            ScratchFolder scratch;
            std::string path = std::string(folder) + program;
            Outcome packed = run(pack_command, {"--main", program, "-o", scratch.file("w.pack"), path});
            EXPECT_EQ(packed.exitCode, 0) << path << ": " << packed.err;
            Outcome inspected = run(inspect_command, {scratch.file("w.pack")});
            EXPECT_NE(inspected.out.find("kernel32.dll (Windows)"), std::string::npos) << path << inspected.out;
        }
    }
}

// release refuses a missing DLL while building the packs, and hands its --allow-missing list to
// its final inspection, which is what a vendor's CI reads.
TEST(ReleaseClosure, RefusesAMissingDllAndPassesItsAllowanceToTheFinalInspection) {
    std::string image = release_settings().launcherImage;
    if (image.empty() || !file_exists(image)) GTEST_SKIP() << "this build has no linked launcher (no Windows builds)";
    ScratchFolder folder;
    std::filesystem::create_directories(folder.file("x64"));
    std::filesystem::create_directories(folder.file("x86"));
    folder.write("x64/tool.exe", x64_program_importing({"kernel32.dll", "vendor.dll"}));
    folder.write("x86/tool.exe", x86_program_importing({"kernel32.dll", "vendor.dll"}));
    std::string released = folder.file("released.exe");
    CommandArgs args = {"--allow-demo-branding", "--main", "tool.exe", "--x64", folder.file("x64"), "--x86",
                        folder.file("x86"), "-o",       released, "--unsigned"};

    Outcome refused = run(release_command, args);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("\"vendor.dll\", needed by \"tool.exe\", is neither in the x64 pack"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(file_exists(released));

    args.insert(args.end(), {"--allow-missing", "vendor.dll"});
    Outcome shipped = run(release_command, args);
    EXPECT_EQ(shipped.exitCode, 0) << shipped.err;
    EXPECT_NE(shipped.out.find("passed inspection"), std::string::npos) << shipped.out;
    Outcome strict = run(inspect_command, {"--unsigned", released});
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_NE(strict.err.find("resource PACKX86: \"vendor.dll\", needed by \"tool.exe\", is neither in the x86 pack"),
              std::string::npos)
        << strict.err;
    EXPECT_EQ(run(inspect_command, {"--unsigned", "--allow-missing", "vendor.dll", released}).exitCode, 0);
}

// The PE reader's imports on crafted images of both widths, and faults that are errors of the
// file, never crashes.
struct ImportReadCase {
    const char* label;
    uint16_t machine;
    void (*damage)(std::vector<uint8_t>& bytes);  // nullptr: as made
    std::string error;                            // "": reads kernel32.dll, core.dll and then ext.dll delayed
};

void PrintTo(const ImportReadCase& c, std::ostream* os) { *os << c.label; }

// pe_with_imports' layout: the section's raw data at 0x200 (RVA 0x1000), two import
// descriptors and their terminator, then the delay descriptors.
const size_t kDelayDescriptor = 0x200 + 3 * 20;

const ImportReadCase kImportReads[] = {
    {"pe32_plus", 0x8664, nullptr, ""},
    {"pe32", 0x014C, nullptr, ""},
    {"old_format_delay_descriptor_holds_addresses", 0x014C,
     [](std::vector<uint8_t>& b) {
         store_le32(&b[0x40 + 24 + 28], 0x400000);  // ImageBase
         store_le32(&b[kDelayDescriptor], 0);       // attributes: not RVA-based
         store_le32(&b[kDelayDescriptor + 4], le32_at(&b[kDelayDescriptor + 4]) + 0x400000);
     },
     ""},
    {"delay_name_outside_the_sections", 0x8664,
     [](std::vector<uint8_t>& b) { store_le32(&b[kDelayDescriptor + 4], 0x90000); },
     "a delay-loaded library's name lies outside the sections"},
    {"old_format_name_below_the_image_base", 0x014C,
     [](std::vector<uint8_t>& b) {
         store_le32(&b[0x40 + 24 + 28], 0x400000);
         store_le32(&b[kDelayDescriptor], 0);
     },
     "a delay-loaded library's name lies outside the image"},
    {"name_never_ends", 0x8664, [](std::vector<uint8_t>& b) { std::fill(b.begin() + 0x284, b.end(), 'a'); },
     "an imported library's name"},
    {"file_cut_inside_the_section", 0x8664, [](std::vector<uint8_t>& b) { b.resize(0x300); },
     "section .idata's raw data lies past the end of the file"},
    {"directory_count_larger_than_the_header", 0x8664,
     [](std::vector<uint8_t>& b) { store_le32(&b[0x40 + 24 + 108], 17); }, "declares 17 data directories"},
};

class ImportReads : public ::testing::TestWithParam<ImportReadCase> {};

TEST_P(ImportReads, ReadBothDirectoriesOrNameTheFault) {
    const ImportReadCase& c = GetParam();
    std::vector<uint8_t> bytes = pe_with_imports(c.machine, 0x0022, {{"kernel32.dll", "core.dll"}, {"ext.dll"}});
    if (c.damage) c.damage(bytes);
    try {
        ImageImports imports = read_image_imports(bytes);
        EXPECT_EQ(c.error, "") << "read a damaged image";
        EXPECT_EQ(imports.libraries, (std::vector<std::string>{"kernel32.dll", "core.dll"}));
        EXPECT_EQ(imports.delayLoaded, (std::vector<std::string>{"ext.dll"}));
    } catch (const PeError& e) {
        EXPECT_NE(c.error, "") << e.what();
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportReads, ::testing::ValuesIn(kImportReads),
                         [](const ::testing::TestParamInfo<ImportReadCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
