// The released file, made as the release command makes it: the demo tool packed for both sides,
// the packs embedded into the linked launcher, the result signed. Checked on the host (signature,
// inspection, resources, reproducible steps) and run under Wine in both prefixes.
#include "e2e_images.h"
#include "released_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace e2e {
namespace {

using namespace images;

TEST(Release, BothSignaturesVerifyAgainstTheTestRoot) {
    const ReleasedFile& file = released_file();
    ToolResult verify =
        run_tool({"osslsigncode", "verify", "-CAfile", file.ca, "-TSA-CAfile", file.ca, "-in", file.signedImage});
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    EXPECT_NE(verify.output.find("Message digest algorithm  : SHA1"), std::string::npos) << verify.output;
    EXPECT_NE(verify.output.find("Message digest algorithm  : SHA256"), std::string::npos) << verify.output;
}

// A test-PKI signature passes only when asked for; the listing shows the build's branding.
TEST(Release, InspectAcceptsTheSignedFileWithTheTestPkiAllowed) {
    const ReleasedFile& file = released_file();
    ToolResult refused = run_tool({E2E_LAUNCHER_PACK, "inspect", file.signedImage});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("is made with the throwaway test PKI"), std::string::npos) << refused.output;

    ToolResult inspect =
        run_tool({E2E_LAUNCHER_PACK, "inspect", "--allow-test-signature", "--ca", file.ca, file.signedImage});
    EXPECT_EQ(inspect.exitCode, 0) << inspect.output;
    for (const char* line :
         {"  support address: \"support@example.com\"\n", "  staging folder name: \"QuorvelRansomDecryptor\"\n",
          "  icon: 48x48 32-bit DIB\n", "  signature 2 (SHA256) description: \"Quorvel Decryptor\"\n",
          "  signature 2 (SHA256) URL: none\n"})
        EXPECT_NE(inspect.output.find(line), std::string::npos) << line << " missing from:\n" << inspect.output;
}

// wrestool's listing without the offsets, which move with the code.
std::vector<std::string> resource_listing(const std::string& image) {
    ToolResult listing = run_tool({"wrestool", "-l", image});
    EXPECT_EQ(listing.exitCode, 0) << listing.output;
    std::vector<std::string> lines;
    std::istringstream in(listing.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(std::regex_replace(line, std::regex("offset=0x[0-9a-f]+ "), ""));
    return lines;
}

TEST(Release, TheResourceTreeHoldsExactlyTheFiveResources) {
    const ReleasedFile& file = released_file();
    std::string x64Size = std::to_string(fs::file_size(file.x64Pack));
    std::string x86Size = std::to_string(fs::file_size(file.x86Pack));
    std::vector<std::string> expected = {"--type=3 --name=1 --language=2057 [type=icon size=9640]",
                                         "--type=10 --name='PACKX64' --language=0 [type=rcdata size=" + x64Size + "]",
                                         "--type=10 --name='PACKX86' --language=0 [type=rcdata size=" + x86Size + "]",
                                         "--type=14 --name=101 --language=2057 [type=group_icon size=20]",
                                         "--type=24 --name=1 --language=1033 [size=559]"};
    EXPECT_EQ(resource_listing(file.signedImage), expected);
}

TEST(Release, EmbeddingAgainFromTheSameInputsGivesTheSameBytes) {
    const ReleasedFile& file = released_file();
    std::string again = host_work_dir() + "again.exe";
    embed_packs(file.x64Pack, file.x86Pack, again);
    EXPECT_TRUE(read_file(again) == read_file(file.unsignedImage)) << again << " differs from " << file.unsignedImage;
}

// One setting of a CMake cache file, e.g. "CMAKE_TOOLCHAIN_FILE".
std::string cache_value(const std::string& cache, const std::string& name) {
    std::smatch match;
    std::string text = read_file(cache);
    if (!std::regex_search(text, match, std::regex("\n" + name + ":[A-Z]+=([^\n]*)")))
        throw std::runtime_error(name + " isn't in " + cache);
    return match[1];
}

// The linked launcher, linked anew in a build folder of its own with the win32 side's settings,
// matches the one of this build byte for byte: no time stamp, path or order of the build in it.
TEST(Release, TheLinkedLauncherLinksAgainToTheSameBytes) {
    std::string cache = fs::path(E2E_WIN32_BIN).parent_path().string() + "/CMakeCache.txt";
    std::string build = host_work_dir() + "win32-again";
    ToolResult configure =
        run_tool({"cmake", "-S", cache_value(cache, "CMAKE_HOME_DIRECTORY"), "-B", build, "-G", "Ninja",
                  "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_TOOLCHAIN_FILE=" + cache_value(cache, "CMAKE_TOOLCHAIN_FILE"),
                  "-DLAUNCHER_SUPPORT_ADDRESS=" + cache_value(cache, "LAUNCHER_SUPPORT_ADDRESS")});
    ASSERT_EQ(configure.exitCode, 0) << configure.output;
    ToolResult link = run_tool({"ninja", "-C", build, "launcher"});
    ASSERT_EQ(link.exitCode, 0) << link.output;
    EXPECT_TRUE(read_file(build + "/launcher.exe") == read_file(linked_launcher()))
        << build << "/launcher.exe differs from " << linked_launcher();
}

// Runs the released file from a folder with blanks and checks that the side's demo started from
// the staging folder with the arguments, its three files there byte for byte.
void check_release_run(const Prefix& prefix, Side side) {
    fs::remove_all(linux_path(prefix, staging_dir(prefix)));
    std::string dir = fresh_work_dir(prefix);
    std::string image = dir + "Downloads here\\QuorvelRansomDecryptor.exe";
    install_file(prefix, released_file().signedImage, image);
    std::string report = dir + "report.txt";
    std::string tail = "--scan \"C:\\My Files\"";

    // The launcher hands its environment on: the demo finds QUORVEL_DEMO_REPORT in it.
    RunRequest request{"\"" + image + "\" " + tail, image, {{"QUORVEL_DEMO_REPORT", report}}};
    // The first windowed program that an elevated run starts in a prefix can take Wine ten
    // seconds and more: room for that on a slow machine.
    request.timeoutMs = 90000;
    RunResult run = run_exact(prefix, request);

    expect_demo_started(prefix, run, report, side, tail);
}

TEST(ReleaseStaging, On64BitWindowsTheX64DemoStartsWithTheArguments) { check_release_run(prefix64(), Side::win64); }

TEST(ReleaseWine32, On32BitWindowsTheX86DemoStartsWithTheArguments) { check_release_run(prefix32(), Side::win32); }

}  // namespace
}  // namespace e2e
