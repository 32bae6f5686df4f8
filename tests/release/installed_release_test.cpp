// A vendor's release, end to end, from the installed tree alone: this build installed with
// `cmake --install` into a fresh folder, then the installed launcher-pack ships a tool that isn't
// the demo with its one command (`release`: both packs, the installed linked launcher, the
// installed sign.sh with the test PKI, the installed settings' checks). This build's source and
// build folders are hidden from it (a private mount namespace with empty folders over them), so
// a fallback to the build tree's settings, image or script fails instead of passing unseen.
// The released file is then checked through `inspect --json` and run under Wine.
#include "launcher_runs.h"
#include "shipped_tool.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

namespace fs = std::filesystem;

namespace e2e {
namespace {

using namespace images;
using nlohmann::json;

const char* const kMain = kShippedMain;

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* const hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 15]);
    }
    return text;
}

// The pack entries of one side as inspect --json lists them, checked against the tool's files.
void expect_pack(const json& pack, const std::string& resource, const std::string& arch, const std::string& processor,
                 const Files& files) {
    SCOPED_TRACE("pack " + resource);
    EXPECT_EQ(pack.at("resource"), resource);
    EXPECT_EQ(pack.at("arch"), arch);
    EXPECT_EQ(pack.at("valid"), true);
    EXPECT_EQ(pack.at("main_executable"), kMain);
    std::set<std::string> seen;
    for (const json& entry : pack.at("entries")) {
        std::string name = entry.at("name");
        seen.insert(name);
        auto file = files.find(name);
        if (file == files.end()) {
            ADD_FAILURE() << "the pack holds " << name << ", which isn't one of the tool's files";
            continue;
        }
        SCOPED_TRACE("entry " + name);
        EXPECT_EQ(entry.at("size"), file->second.size());
        EXPECT_EQ(entry.at("sha256"), sha256_hex(file->second));
        bool pe = name != "scanner.ini";
        EXPECT_EQ(entry.at("pe"), pe);
        EXPECT_EQ(entry.at("library"), name.size() > 4 && name.substr(name.size() - 4) == ".dll");
        if (pe)
            EXPECT_EQ(entry.at("processor"), processor);
        else
            EXPECT_TRUE(entry.at("processor").is_null());
    }
    std::set<std::string> expected;
    for (const auto& file : files) expected.insert(file.first);
    EXPECT_EQ(seen, expected);
}

TEST(InstalledRelease, ShipsAnotherToolThatStartsUnderWineWithItsArguments) {
    std::string outside = outside_dir();
    std::string root = outside + "installed";

    // The installed tree: the tool, the signing script, the linked launcher and the settings.
    ToolResult install = run_tool({RELEASE_CMAKE, "--install", RELEASE_BUILD_DIR, "--prefix", root});
    ASSERT_EQ(install.exitCode, 0) << "cmake --install failed:\n" << install.output;
    std::string tool = root + "/" + RELEASE_INSTALLED_TOOL;
    std::string data = root + "/" + RELEASE_INSTALLED_DATA;
    for (const std::string& file :
         {tool, data + "/sign.sh", data + "/launcher.exe", data + "/launcher.res", data + "/release-settings.json"})
        ASSERT_TRUE(fs::is_regular_file(file)) << file << " isn't installed:\n" << install.output;

    ToolResult hiding = run_hidden({"true"});
    ASSERT_EQ(hiding.exitCode, 0)
        << "can't hide this build's folders from the installed tool (unshare --mount and mount need root "
           "or CAP_SYS_ADMIN, as the Wine tests' CI machines have):\n"
        << hiding.output;

    // The vendor's tool, both sides, in folders of their own.
    std::map<Side, Files> sides = write_shipped_tool(outside);

    // The one command.
    std::string released = outside + "out/Scanner-setup.exe";
    fs::create_directories(outside + "out");
    ToolResult release = run_hidden({tool, "release", "--allow-demo-branding", "--allow-test-signature", "--main", kMain, "--x64",
                                     outside + "dist/x64", "--x86", outside + "dist/x86", "-o", released});
    ASSERT_EQ(release.exitCode, 0) << release.output;
    EXPECT_NE(release.output.find("released " + released + ": passed inspection"), std::string::npos) << release.output;
    std::string ca = released + ".test-ca.pem";
    EXPECT_TRUE(fs::is_regular_file(released + ".inspect.txt")) << release.output;
    ASSERT_TRUE(fs::is_regular_file(ca)) << "the test PKI's root isn't beside the release:\n" << release.output;

    // The documented fields of inspect --json, read by the installed tool.
    std::string jsonFile = outside + "inspect.json";
    ToolResult inspect =
        run_hidden({tool, "inspect", "--json", "--allow-test-signature", "--ca", ca, released}, jsonFile);
    EXPECT_EQ(inspect.exitCode, 0) << inspect.output;
    json report;
    try {
        report = json::parse(read_file(jsonFile));
    } catch (const json::exception& e) {
        FAIL() << "inspect --json printed no JSON object (" << e.what() << "):\n" << read_file(jsonFile);
    }
    EXPECT_EQ(report.at("format"), 1);
    EXPECT_EQ(report.at("kind"), "image");
    EXPECT_EQ(report.at("file"), released);
    EXPECT_EQ(report.at("size"), fs::file_size(released));
    EXPECT_EQ(report.at("passed"), true);
    EXPECT_TRUE(report.at("problems").empty()) << report.at("problems").dump(2);
    EXPECT_FALSE(report.at("facts").empty());
    for (const json& fact : report.at("facts")) EXPECT_EQ(fact.at("ok"), true) << fact.dump();
    ASSERT_EQ(report.at("packs").size(), 2u) << report.at("packs").dump(2);
    for (const json& pack : report.at("packs")) {
        if (pack.at("resource") == "PACKX64")
            expect_pack(pack, "PACKX64", "x64", "x64 (AMD64)", sides[Side::win64]);
        else
            expect_pack(pack, "PACKX86", "x86", "x86 (i386)", sides[Side::win32]);
    }
    const json& signatures = report.at("signatures");
    EXPECT_TRUE(signatures.at("certificate_table").is_object());
    EXPECT_EQ(signatures.at("checked"), true) << signatures.at("note");
    std::vector<std::string> digests;
    for (const json& signature : signatures.at("list")) {
        digests.push_back(signature.at("digest"));
        EXPECT_EQ(signature.at("digest_matches"), true) << signature.dump();
        EXPECT_EQ(signature.at("verified"), true) << signature.dump();
        EXPECT_TRUE(signature.at("timestamp").is_string()) << signature.dump();
    }
    EXPECT_EQ(digests, (std::vector<std::string>{"SHA1", "SHA256"}));

    // Under Wine, 64-bit: the x64 tool starts from the staging folder with the arguments given
    // to the released file, and every file of its pack is there.
    const Prefix& prefix = prefix64();
    clear_staging(prefix);
    std::string image = install_launcher(prefix, released, "Vendor Setup");
    LaunchOptions options;
    options.tail = "--scan \"C:\\Users\\Public\" /x";
    LauncherRun run = run_launcher(prefix, image, options);
    expect_outcome(run, "", "");
    EXPECT_EQ(summary(staging_files(prefix)), summary(sides[Side::win64]));
    ASSERT_EQ(run.records.size(), 1u) << run.run.report;
    std::string toolPath = staging_dir(prefix) + "\\" + kMain;
    EXPECT_EQ(run.records[0].commandLine, "\"" + toolPath + "\" " + options.tail);
    EXPECT_EQ(run.records[0].module, toolPath);
    EXPECT_EQ(run.records[0].arch, "x64");

    if (HasFailure())
        std::cerr << "the installed tree and the release stay in " << outside << "\n";
    else
        fs::remove_all(outside);
}

}  // namespace
}  // namespace e2e
