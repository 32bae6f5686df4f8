// inspect's proof that a released file is this build's launcher plus its packs, and the refusal
// of another launcher by release and embed: releases of small x64 and x86 tools made with the
// build's linked launcher, then changed in one place each.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "common/sha256.h"
#include "pe/pe_image.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_runs.h"

namespace {

namespace fs = std::filesystem;

class LauncherProof : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::is_regular_file(LAUNCHER_LINKED_IMAGE)) GTEST_SKIP() << "no linked launcher in this build";
        for (const char* sub : {"dist/x64", "dist/x86", "out"}) fs::create_directories(folder_.file(sub));
        folder_.write("dist/x64/tool.exe", x64_program());
        folder_.write("dist/x86/tool.exe", x86_program());
        ProgramResult made = release(LAUNCHER_LINKED_IMAGE, folder_.file("out/T.exe"));
        ASSERT_EQ(made.exitCode, 0) << made.err;
        for (const char* side : {"x64", "x86"}) {
            ProgramResult packed =
                run_launcher_pack({"pack", "--main", "tool.exe", "-o", folder_.file(std::string(side) + ".pack"),
                                   folder_.file(std::string("dist/") + side)});
            ASSERT_EQ(packed.exitCode, 0) << packed.err;
        }
    }

    ProgramResult embed(const std::string& image, const std::string& out, bool unchecked) {
        std::vector<std::string> args = {
            "embed", "--image", image, "--x64", folder_.file("x64.pack"), "--x86", folder_.file("x86.pack"), "-o", out};
        if (unchecked) args.push_back("--unchecked");
        return run_launcher_pack(args);
    }

    ProgramResult release(const std::string& image, const std::string& out) {
        return run_launcher_pack({"release", "--allow-demo-branding", "--main", "tool.exe", "--x64", folder_.file("dist/x64"), "--x86",
                                  folder_.file("dist/x86"), "--unsigned", "--image", image, "-o", out});
    }

    // A copy of the linked launcher with one bit of its code changed.
    std::string other_launcher() {
        Bytes linked = read_bytes(LAUNCHER_LINKED_IMAGE);
        PeImage image = parse_pe(linked);
        linked[image.sections[0].pointerToRawData + 64] ^= 0x01;
        return folder_.write("other-launcher.exe", linked);
    }

    ScratchFolder folder_;
};

TEST_F(LauncherProof, AReleaseOfThisBuildIsShownAsItsLauncher) {
    std::string sha = sha256_hex(read_bytes(LAUNCHER_LINKED_IMAGE));
    ProgramResult text = run_launcher_pack({"inspect", "--unsigned", folder_.file("out/T.exe")});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("launcher: this build's, sha256 " + sha + "\n"), std::string::npos) << text.out;
    ProgramResult json = run_launcher_pack({"inspect", "--unsigned", "--json", folder_.file("out/T.exe")});
    nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["launcher"], (nlohmann::json{{"this_build", true}, {"sha256", sha}, {"difference", nullptr}}));
}

// Each change of the launcher's bytes fails inspect with what differs, whatever else passes.
TEST_F(LauncherProof, AnyOtherLauncherFailsInspectNamingWhatDiffers) {
    Bytes released = read_bytes(folder_.file("out/T.exe"));
    PeImage image = parse_pe(released);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        const char* named;
    };
    const Case cases[] = {
        {"one bit of code", [&](Bytes& b) { b[image.sections[0].pointerToRawData + 64] ^= 0x01; },
         "the .text section differs (first at offset "},
        {"one byte of data", [&](Bytes& b) { b[image.sections[2].pointerToRawData] ^= 0x01; },
         "the .data section differs"},
        {"a header field", [&](Bytes& b) { b[image.optionalHeaderOffset + 2] ^= 0x01; }, "the optional header differs"},
        {"a certificate entry that points past the file",
         [&](Bytes& b) {
             put_u32(b, image.directoriesOffset + 8 * kDirSecurity, uint32_t(b.size()) + 8);
             put_u32(b, image.directoriesOffset + 8 * kDirSecurity + 4, 16);
         },
         "the optional header's data directory 4 differs"},
        {"bytes after the last section", [&](Bytes& b) { b.insert(b.end(), 16, 0); },
         "the released file has 16 bytes more, after the launcher's last section"},
    };
    for (const Case& c : cases) {
        Bytes changed = released;
        c.change(changed);
        PeImage patched = parse_pe(changed);
        put_u32(changed, checksum_offset(patched), pe_checksum(changed, checksum_offset(patched)));
        std::string path = folder_.write("changed.exe", changed);
        ProgramResult r = run_launcher_pack({"inspect", "--unsigned", path});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.err.find("launcher-pack: " + path + ": launcher: not this build's: " + c.named), std::string::npos)
            << c.what << ": " << r.err;
        EXPECT_NE(r.out.find("launcher: NOT this build's"), std::string::npos) << c.what;
    }
}

TEST_F(LauncherProof, ReleaseAndEmbedRefuseAnotherLauncher) {
    std::string other = other_launcher();
    ProgramResult released = release(other, folder_.file("out/U.exe"));
    EXPECT_EQ(released.exitCode, 1);
    EXPECT_NE(released.err.find("launcher-pack: " + other + ": is not this build's linked launcher"), std::string::npos)
        << released.err;
    EXPECT_FALSE(file_exists(folder_.file("out/U.exe")));

    ProgramResult refused = embed(other, folder_.file("out/E.exe"), false);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("launcher-pack: " + other + ": is not this build's linked launcher"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(file_exists(folder_.file("out/E.exe")));
    // --unchecked embeds into any image; what it makes is then no release of this build.
    ASSERT_EQ(embed(other, folder_.file("out/E.exe"), true).exitCode, 0);
    ProgramResult inspected = run_launcher_pack({"inspect", "--unsigned", folder_.file("out/E.exe")});
    EXPECT_EQ(inspected.exitCode, 1);
    EXPECT_NE(inspected.err.find("launcher: not this build's: the .text section differs"), std::string::npos)
        << inspected.err;
    // The build's own launcher embeds as release does.
    ASSERT_EQ(embed(LAUNCHER_LINKED_IMAGE, folder_.file("out/F.exe"), false).exitCode, 0);
    EXPECT_EQ(read_bytes(folder_.file("out/F.exe")), read_bytes(folder_.file("out/T.exe")));
}

}  // namespace
