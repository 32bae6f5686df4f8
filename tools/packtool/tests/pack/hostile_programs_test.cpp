// Programs that Windows refuses to start, built with mingw-w64 at test time, each released by
// an earlier launcher-pack as passing: each must be refused with what Windows would say. A
// function Windows' DLL lacks (c0000139), directly, through an API set or by a packed DLL's
// forward; and manifests whose dependency no assembly of Windows or of the pack has (14001).
// Beside each, its sound twin packs, so that the refusal is for the fault alone.
#include <gtest/gtest.h>

#include <sstream>

#include "commands/command_line.h"
#include "commands/pack_command.h"
#include "common/subprocess.h"
#include "tests/support/test_files.h"

namespace {

struct Outcome {
    int exitCode;
    std::string err;
};

class Hostile : public ::testing::Test {
  protected:
    // Compiles source into name for x64 (or x86), with the import libraries of defs (each a .def
    // text, its LIBRARY line first) and, where given, manifest as its resource 1.
    void build(const std::string& name, const std::string& source, const std::vector<std::string>& defs = {},
               const std::string& manifest = "", bool x86 = false, bool dll = false) {
        std::string triplet = x86 ? "i686-w64-mingw32" : "x86_64-w64-mingw32";
        std::vector<std::string> command = {triplet + "-gcc", "-O1", source_file(name + ".c", source)};
        for (size_t i = 0; i < defs.size(); ++i) {
            std::string lib = folder_.file(name + std::to_string(i) + ".a");
            run_or_fail({triplet + "-dlltool", "-k", "-d", source_file(name + std::to_string(i) + ".def", defs[i]),
                         "-l", lib});
            command.push_back(lib);
        }
        if (!manifest.empty()) {
            source_file(name + ".manifest.xml", manifest);
            source_file(name + ".rc", "1 24 \"" + folder_.file(name + ".manifest.xml") + "\"\n");
            run_or_fail({triplet + "-windres", folder_.file(name + ".rc"), "-O", "coff", "-o",
                         folder_.file(name + ".res.o")});
            command.push_back(folder_.file(name + ".res.o"));
        }
        if (dll) command.push_back("-shared");
        command.insert(command.end(), {"-o", folder_.file(name)});
        run_or_fail(command);
    }

    std::string source_file(const std::string& name, const std::string& text) {
        folder_.write(name, text_bytes(text));
        return folder_.file(name);
    }

    void run_or_fail(const std::vector<std::string>& argv) {
        ProgramResult result = run_capturing(argv);
        ASSERT_EQ(result.exitCode, 0) << argv[0] << ": " << result.err;
    }

    Outcome pack(const std::vector<std::string>& files, bool x86 = false) {
        CommandArgs args = {"--main", files[0], "-o", folder_.file("tool.pack")};
        if (x86) args.insert(args.end(), {"--arch", "x86"});
        for (const std::string& f : files) args.push_back(folder_.file(f));
        std::ostringstream out, err;
        int code = run_reporting(err, [&] { return pack_command(args, out, err); });
        return {code, err.str()};
    }

    void expect_refused(const Outcome& o, const std::vector<std::string>& texts) {
        EXPECT_EQ(o.exitCode, 1) << o.err;
        for (const std::string& text : texts) EXPECT_NE(o.err.find(text), std::string::npos) << text << "\n" << o.err;
    }

    ScratchFolder folder_;
};

const std::string kCallsNoSuchFunction =
    "__declspec(dllimport) void __stdcall NoSuchFunction(int);\n"
    "__declspec(dllimport) void __stdcall Sleep(unsigned long);\n"
    "int main(int argc, char** argv) { if (argc > 5) NoSuchFunction(argc); Sleep(0); return 0; }\n";
const std::string kCallsSleep =
    "__declspec(dllimport) void __stdcall Sleep(unsigned long);\nint main(void) { Sleep(0); return 0; }\n";

// The x86 import library names the stdcall functions decorated (_NoSuchFunction@4), which the
// image imports by their plain names (dlltool -k), as Windows' own x86 libraries do.
TEST_F(Hostile, FunctionThatKernel32LacksOnEitherProcessor) {
    for (bool x86 : {false, true}) {
        build("VendorTool.exe", kCallsNoSuchFunction,
              {std::string("LIBRARY KERNEL32.dll\nEXPORTS\nNoSuchFunction") + (x86 ? "@4\n" : "\n")}, "", x86);
        expect_refused(pack({"VendorTool.exe"}, x86),
                       {"\"NoSuchFunction\" of \"KERNEL32.dll\", needed by \"VendorTool.exe\", is not exported by "
                        "Windows' \"KERNEL32.dll\"",
                        "Windows would refuse to start the tool (status c0000139, entry point not found)"});
        build("VendorTool.exe", kCallsSleep, {}, "", x86);
        Outcome sound = pack({"VendorTool.exe"}, x86);
        EXPECT_EQ(sound.exitCode, 0) << sound.err;
    }
}

TEST_F(Hostile, FunctionThatAnApiSetLacks) {
    build("VendorTool.exe",
          "__declspec(dllimport) void NoSuchFunction(void);\n__declspec(dllimport) int WaitOnAddress(void*, void*, "
          "unsigned long long, unsigned long);\n"
          "int main(int argc, char** argv) { if (argc > 5) NoSuchFunction(); return WaitOnAddress(0, 0, 0, 0); }\n",
          {"LIBRARY api-ms-win-core-synch-l1-2-0.dll\nEXPORTS\nNoSuchFunction\nWaitOnAddress\n"});
    Outcome o = pack({"VendorTool.exe"});
    expect_refused(o, {"\"NoSuchFunction\" of \"api-ms-win-core-synch-l1-2-0.dll\", needed by \"VendorTool.exe\", is "
                       "not exported by Windows' \"api-ms-win-core-synch-l1-2-0.dll\"",
                       "(status c0000139"});
    EXPECT_EQ(o.err.find("WaitOnAddress"), std::string::npos) << o.err;
}

TEST_F(Hostile, PackedDllForwardingToAFunctionKernel32Lacks) {
    for (const char* target : {"NoSuchFunction", "HeapAlloc"}) {
        build("helper.dll", "int helper_code(void) { return 1; }\n", {}, "", false, true);
        source_file("helper.def", std::string("LIBRARY helper.dll\nEXPORTS\nalloc = KERNEL32.") + target +
                                      "\nhelper_code\n");
        run_or_fail({"x86_64-w64-mingw32-gcc", "-shared", folder_.file("helper.dll.c"), folder_.file("helper.def"),
                     "-o", folder_.file("helper.dll")});
        build("VendorTool.exe", "__declspec(dllimport) int alloc(void);\nint main(void) { return alloc(); }\n",
              {"LIBRARY helper.dll\nEXPORTS\nalloc\n"});
        Outcome o = pack({"VendorTool.exe", "helper.dll"});
        if (std::string(target) == "HeapAlloc") {
            EXPECT_EQ(o.exitCode, 0) << o.err;
            continue;
        }
        expect_refused(o, {"\"NoSuchFunction\" of \"KERNEL32.dll\", forwarded to by \"helper.dll\", needed by "
                           "\"VendorTool.exe\", is not exported by Windows' \"KERNEL32.dll\"",
                           "(status c0000139"});
    }
}

std::string manifest_with(const std::string& dependency, const std::string& prologue = "",
                          const std::string& xmlns = " xmlns=\"urn:schemas-microsoft-com:asm.v1\"") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + prologue + "<assembly" + xmlns +
           " manifestVersion=\"1.0\"><dependency><dependentAssembly>" + dependency +
           "</dependentAssembly></dependency></assembly>\n";
}

std::string identity(const std::string& name, const std::string& version, const std::string& token,
                     const std::string& architecture = "*") {
    return "<assemblyIdentity type=\"win32\" name=\"" + name + "\" version=\"" + version +
           "\" processorArchitecture=\"" + architecture + "\" publicKeyToken=\"" + token + "\" language=\"*\"/>";
}

const char* const kToken = "6595b64144ccf1df";
const char* const kCommonControls = "Microsoft.Windows.Common-Controls";

struct ManifestCase {
    const char* label;
    std::string manifest;
    std::string expected;  // in the refusal; "" when the program packs
};

TEST_F(Hostile, ManifestsWhoseDependencyNoAssemblyHas) {
    const ManifestCase cases[] = {
        {"sound", manifest_with(identity(kCommonControls, "6.0.0.0", kToken)), ""},
        {"another_token", manifest_with(identity(kCommonControls, "6.0.0.0", "1fc8b3b9a1e18e3b")),
         "has the public key token 6595b64144ccf1df, not \"1fc8b3b9a1e18e3b\""},
        {"version_7", manifest_with(identity(kCommonControls, "7.0.0.0", kToken)), "not \"7.0.0.0\""},
        {"ia64", manifest_with(identity(kCommonControls, "6.0.0.0", kToken, "ia64")), "not \"ia64\""},
        {"doctype_entity",
         manifest_with(identity("&cc;", "6.0.0.0", kToken), "<!DOCTYPE assembly [<!ENTITY cc \"" +
                                                                std::string(kCommonControls) + "\">]>\n"),
         "it has a DOCTYPE, which Windows' manifest parser refuses"},
        {"no_namespace", manifest_with(identity("Vendor.Missing", "1.0.0.0", kToken), "", ""),
         "its root is not the assembly element of the namespace urn:schemas-microsoft-com:asm.v1"},
    };
    for (const ManifestCase& c : cases) {
        SCOPED_TRACE(c.label);
        build("VendorTool.exe", "int main(void) { return 0; }\n", {}, c.manifest);
        Outcome o = pack({"VendorTool.exe"});
        if (c.expected.empty()) {
            EXPECT_EQ(o.exitCode, 0) << o.err;
            continue;
        }
        expect_refused(o, {c.expected, "(error 14001"});
    }
}

// A private assembly is NAME.dll with the identity in its manifest resource 1, or NAME.manifest.
TEST_F(Hostile, PrivateAssembliesOfAnotherIdentityOrNone) {
    std::string dependency = manifest_with(identity("Vendor.Runtime", "1.2.0.0", "0123456789abcdef", "amd64"));
    build("VendorTool.exe", "int main(void) { return 0; }\n", {}, dependency);
    build("Vendor.Runtime.dll", "int runtime(void) { return 1; }\n", {}, "", false, true);
    expect_refused(pack({"VendorTool.exe", "Vendor.Runtime.dll"}),
                   {"\"Vendor.Runtime.dll\" is a DLL without an assembly manifest (RT_MANIFEST 1)", "(error 14001"});

    auto assembly = [](const std::string& version) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<assembly "
               "xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">" +
               identity("Vendor.Runtime", version, "0123456789abcdef", "amd64") + "</assembly>\n";
    };
    source_file("Vendor.Runtime.manifest", assembly("1.3.0.0"));
    expect_refused(pack({"VendorTool.exe", "Vendor.Runtime.manifest"}),
                   {"\"Vendor.Runtime.manifest\" is no such assembly: the version \"1.3.0.0\" where the dependency "
                    "names \"1.2.0.0\""});
    source_file("Vendor.Runtime.manifest", assembly("1.2.0.0"));
    Outcome sound = pack({"VendorTool.exe", "Vendor.Runtime.manifest"});
    EXPECT_EQ(sound.exitCode, 0) << sound.err;

    // The DLL carrying the identity as its resource 1 is the assembly too.
    build("Vendor.Runtime.dll", "int runtime(void) { return 1; }\n", {}, assembly("1.2.0.0"), false, true);
    sound = pack({"VendorTool.exe", "Vendor.Runtime.dll"});
    EXPECT_EQ(sound.exitCode, 0) << sound.err;
}

}  // namespace
