// Refusals that name their fix: each case sets up what a vendor got wrong, runs the built
// launcher-pack and looks for what was found and what to do in its message.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/byte_order.h"
#include "release/release_settings.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_runs.h"

namespace {

namespace fs = std::filesystem;

// A tool's two builds in dist/, and an out/ folder.
void write_tool(const ScratchFolder& folder) {
    for (const char* sub : {"dist/x64", "dist/x86", "out"}) fs::create_directories(folder.file(sub));
    folder.write("dist/x64/tool.exe", x64_program());
    folder.write("dist/x86/tool.exe", x86_program());
}

Bytes utf16(const std::string& ascii, bool little, bool mark) {
    Bytes bytes;
    if (mark) bytes = little ? Bytes{0xFF, 0xFE} : Bytes{0xFE, 0xFF};
    for (char c : ascii) {
        bytes.push_back(little ? uint8_t(c) : 0);
        bytes.push_back(little ? 0 : uint8_t(c));
    }
    return bytes;
}

const char* const kReleaseFile = R"({"main": "tool.exe", "x64": ["dist/x64"], "x86": ["dist/x86"],
  "output": "out/T.exe", "unsigned": true, "demo": true})";

struct FixCase {
    const char* name;
    std::function<void(const ScratchFolder&)> setup;
    std::vector<std::string> args;
    std::vector<std::string> found;      // what was found, then what to do
    std::vector<std::string> notFound{};  // what the message must no longer say
};

void PrintTo(const FixCase& c, std::ostream* os) { *os << c.name; }

const FixCase kCases[] = {
    {"a missing input folder",
     [](const ScratchFolder&) {},
     {"release", "--allow-demo-branding", "--unsigned", "--main", "tool.exe", "--x64", "%/dist/x64", "--x86",
      "%/dist/x86", "-o", "%/out/T.exe"},
     {"launcher-pack: %/dist/x64: there is no such file or folder: give the folder that holds the tool's build"},
     {"is not among the files to pack"}},
    {"an unstripped x64 library over the limit",
     [](const ScratchFolder& f) { f.write("big.dll", x64_library(16 * 1024 * 1024 + 1)); },
     {"pack", "--main", "tool.exe", "-o", "%/out.pack", "%/dist/x64/tool.exe", "%/big.dll"},
     {"more than the limit of 16777216 bytes; strip its debug information",
      "x86_64-w64-mingw32-strip --strip-unneeded %/big.dll"}},
    {"an unstripped x86 library over the limit",
     [](const ScratchFolder& f) { f.write("big.dll", x86_library(16 * 1024 * 1024 + 1)); },
     {"pack", "--main", "tool.exe", "-o", "%/out.pack", "%/dist/x86/tool.exe", "%/big.dll"},
     {"i686-w64-mingw32-strip --strip-unneeded %/big.dll"}},
    {"a data file over the limit",
     [](const ScratchFolder& f) { f.write("big.dat", repetitive_bytes(16 * 1024 * 1024 + 1)); },
     {"pack", "--main", "tool.exe", "-o", "%/out.pack", "%/dist/x64/tool.exe", "%/big.dat"},
     {"the launcher inflates each file into a buffer of 16 MiB"},
     {"strip"}},
    {"a library of the other processor",
     [](const ScratchFolder& f) { f.write("dist/x64/core.dll", x86_library()); },
     {"pack", "--main", "tool.exe", "-o", "%/out.pack", "%/dist/x64"},
     {"\"core.dll\" is a library for x86 (i386) in the x64 pack",
      "take its x64 build (the one beside the tool's x64 build)"}},
    {"a main name unlike every file's",
     [](const ScratchFolder&) {},
     {"pack", "--main", "tol.exe", "-o", "%/out.pack", "%/dist/x64"},
     {"the main executable \"tol.exe\" is not among the files to pack (tool.exe)", "did you mean \"tool.exe\"?"}},
    {"a release file in UTF-16 with its mark",
     [](const ScratchFolder& f) { f.write("release.json", utf16(kReleaseFile, true, true)); },
     {"release", "--config", "%/release.json"},
     {"%/release.json: is UTF-16 text (little-endian), and a release file is JSON in UTF-8",
      "iconv -f UTF-16 -t UTF-8 %/release.json"},
     {"line 1, column 1"}},
    {"a release file in big-endian UTF-16 without a mark",
     [](const ScratchFolder& f) { f.write("release.json", utf16(kReleaseFile, false, false)); },
     {"inspect", "--config", "%/release.json"},
     {"is UTF-16 text (big-endian)"}},
    {"backslashes in a release file's path",
     [](const ScratchFolder& f) {
         f.write("release.json", text_bytes(R"({"main": "tool.exe", "x64": ["dist\\x64"], "x86": ["dist/x86"],
                                              "output": "out/T.exe"})"));
     },
     {"release", "--config", "%/release.json"},
     {"key 'x64[0]' holds a backslash: a release file's paths take forward slashes"},
     {"entry name"}},
    {"a setting the release file gave, named by its key",
     [](const ScratchFolder& f) {
         f.write("release.json",
                 text_bytes(R"({"main": "tool.exe", "x64": ["dist/x64"], "x86": ["dist/x86"], "output": "out/T.exe",
                               "demo": true, "sign": {"test-pki": true, "test-ca-out": "dist/x86/tool.exe"}})"));
     },
     {"release", "--config", "%/release.json"},
     {"set sign.test-ca-out in %/release.json to another path"},
     {"SIGN_TEST_CA_OUT"}},
};

class FixMessages : public ::testing::TestWithParam<FixCase> {};

TEST_P(FixMessages, SayWhatWasFoundAndWhatToDo) {
    const FixCase& c = GetParam();
    if (std::string(c.args[0]) == "release" && release_settings().launcherImage.empty())
        GTEST_SKIP() << "this build links no launcher";
    ScratchFolder folder;
    write_tool(folder);
    if (std::string(c.name) == "a missing input folder") fs::remove_all(folder.file("dist/x64"));
    c.setup(folder);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(expanded_in(arg, folder.path()));
    ProgramResult run = run_launcher_pack(args, {"SIGN_TEST_CA_OUT=", "SIGN_TEST_PKI="});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    for (const std::string& part : c.found)
        EXPECT_NE(run.err.find(expanded_in(part, folder.path())), std::string::npos) << part << "\n" << run.err;
    for (const std::string& part : c.notFound)
        EXPECT_EQ(run.err.find(part), std::string::npos) << part << "\n" << run.err;
}

std::string case_name(const ::testing::TestParamInfo<FixCase>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FixMessages, ::testing::ValuesIn(kCases), case_name);

// A release made by another build's launcher fails on many facts at once; the inspection says
// so in one line that names each, not in a line each.
TEST(FixMessages, AnotherBuildsLauncherIsOneLine) {
    if (release_settings().launcherImage.empty()) GTEST_SKIP() << "this build links no launcher";
    ScratchFolder folder;
    write_tool(folder);
    std::string released = folder.file("out/T.exe");
    ASSERT_EQ(run_launcher_pack({"release", "--allow-demo-branding", "--unsigned", "--main", "tool.exe", "--x64",
                                 folder.file("dist/x64"), "--x86", folder.file("dist/x86"), "-o", released})
                  .exitCode,
              0);
    // Another build's support address, of the same length: the first letter after the '@'.
    Bytes bytes = read_bytes(released);
    std::u16string address;
    for (char c : release_settings().supportAddress) address.push_back(char16_t(c));
    Bytes wanted;
    append_utf16le(wanted, address);
    auto at = std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end());
    ASSERT_NE(at, bytes.end());
    size_t letter = address.find(u'@') + 1;
    at[long(2 * letter)] ^= 0x01;
    write_bytes(released, bytes);

    ProgramResult inspected = run_launcher_pack({"inspect", "--unsigned", released});
    EXPECT_EQ(inspected.exitCode, 1);
    EXPECT_EQ(std::count(inspected.err.begin(), inspected.err.end(), '\n'), 1) << inspected.err;
    EXPECT_NE(inspected.err.find("its launcher is another build's: 2 of its facts differ from this build's settings "
                                 "(header checksum, support address;"),
              std::string::npos)
        << inspected.err;
    std::string patched = release_settings().supportAddress;
    patched[letter] = char(patched[letter] ^ 0x01);
    EXPECT_NE(inspected.out.find("support address: \"" + patched + "\""), std::string::npos) << inspected.out;
}

}  // namespace
