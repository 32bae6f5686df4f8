/*
 * Builds one signed test executable and checks the runs that start from it. On first use both
 * sides' demo files are packed, the two packs embedded, and the result signed, each step reading
 * the file that the one before wrote. The same demo file list feeds the packing and the later
 * check, so the extracted files are compared with the very files that were packed.
 */
#include "released_file.h"

#include "e2e_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>

namespace e2e {

const char* const kDemoMain = "QuorvelDecryptor.exe";

std::vector<std::string> demo_files(Side side) {
    std::string demo = program(side, "demo/");
    return {demo + "decryptor_core.dll", demo + kDemoMain, demo + "decryptor_ui.dll"};
}

namespace {

// Packs with the default compressor, as the release command does.
void release_pack(Side side, const std::string& out) {
    std::vector<std::string> arguments = {E2E_LAUNCHER_PACK, "pack", "--main", kDemoMain, "-o", out};
    for (const std::string& file : demo_files(side)) arguments.push_back(file);
    images::ToolResult result = images::run_tool(arguments);
    if (result.exitCode != 0) throw std::runtime_error("launcher-pack pack failed:\n" + result.output);
}

ReleasedFile make_released_file() {
    std::string dir = images::host_work_dir();
    // The initialisers follow the member order of ReleasedFile; five plain strings would swap
    // without a compile error.
    ReleasedFile file{dir + "packx64.bin", dir + "packx86.bin", dir + "unsigned.exe",
                      dir + "QuorvelRansomDecryptor.exe", dir + "test-ca.pem"};
    release_pack(Side::win64, file.x64Pack);
    release_pack(Side::win32, file.x86Pack);
    images::embed_packs(file.x64Pack, file.x86Pack, file.unsignedImage);
    images::sign_image(file.unsignedImage, file.signedImage, file.ca);
    return file;
}

}  // namespace

const ReleasedFile& released_file() {
    // If making the file throws, the static stays uninitialised and the next call tries again.
    static const ReleasedFile file = make_released_file();
    return file;
}

void expect_demo_started(const Prefix& prefix, const RunResult& run, const std::string& report, Side side,
                         const std::string& tail) {
    // ASSERT_TRUE leaves only this function; the calling test goes on.
    ASSERT_TRUE(run.started) << run.report;
    EXPECT_FALSE(run.timedOut) << run.report;
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxes.empty()) << run.report;
    std::string staging = staging_dir(prefix);
    std::string arch = side == Side::win64 ? "x64" : "x86";
    // The whole map is compared, so a missing or extra key fails too. Equal architectures rule out
    // an x86 demo on 64-bit Windows.
    std::map<std::string, std::string> expected = {{"command_line", "\"" + staging + "\\" + kDemoMain + "\" " + tail},
                                                   {"module_folder", staging},
                                                   {"process_arch", arch},
                                                   {"native_arch", arch}};
    EXPECT_EQ(images::read_demo_report(linux_path(prefix, report)), expected) << run.report;
    for (const std::string& demoFile : demo_files(side)) {
        std::string name = std::filesystem::path(demoFile).filename().string();
        std::string extracted = linux_path(prefix, staging + "\\" + name);
        // The existence test comes first, so a missing file fails under its name without being
        // read.
        EXPECT_TRUE(std::filesystem::exists(extracted) && read_file(extracted) == read_file(demoFile)) << name;
    }
}

}  // namespace e2e
