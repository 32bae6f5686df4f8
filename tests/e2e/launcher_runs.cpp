#include "launcher_runs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "expected_exit_codes.h"

namespace e2e {

const char* const kContact = "Please contact us at " LAUNCHER_SUPPORT_ADDRESS;

std::string error_text(const std::string& head) { return head + " " + kContact; }

std::string staging_linux_path(const Prefix& prefix) { return linux_path(prefix, staging_dir(prefix)); }

std::string set_aside_linux_path(const Prefix& prefix, int slot) {
    return staging_linux_path(prefix) + ".old-" + std::to_string(slot);
}

void remove_set_aside_names(const std::string& stagingLinuxPath) {
    std::filesystem::path staging(stagingLinuxPath);
    std::string head = staging.filename().string() + ".old-";
    std::error_code ignored;
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(staging.parent_path(), ignored))
        if (entry.path().filename().string().rfind(head, 0) == 0) found.push_back(entry.path());
    for (const auto& path : found) std::filesystem::remove_all(path, ignored);  // a link goes, not its target
}

// With the folders earlier runs set aside, so that one a test leaves never takes a later test's name.
void clear_staging(const Prefix& prefix) {
    std::filesystem::remove_all(staging_linux_path(prefix));
    remove_set_aside_names(staging_linux_path(prefix));
}

images::Files staging_files(const Prefix& prefix) { return images::folder_files(staging_linux_path(prefix)); }

std::string argrecord64() { return read_file(program(Side::win64, "argrecord.exe")); }

Wrapper holding_open(const std::string& windowsPath) {
    return {"holdfile.exe", "HOLDFILE_RUN", {"HOLDFILE_PATH", windowsPath}};
}

Wrapper with_temp_dir(const std::string& windowsDir) {
    return {"withtemp.exe", "WITHTEMP_RUN", {"WITHTEMP_DIR", windowsDir}};
}

std::string install_launcher(const Prefix& prefix, const std::string& hostImage, const std::string& folder) {
    std::string image = fresh_work_dir(prefix) + folder + "\\start.exe";
    install_file(prefix, hostImage, image);
    return image;
}

LauncherRun run_launcher(const Prefix& prefix, const std::string& image, const LaunchOptions& options) {
    std::string records = options.argsFile.empty() ? fresh_work_dir(prefix) + "args.txt" : options.argsFile;
    std::string commandLine = "\"" + image + "\" " + options.tail;
    RunRequest request{commandLine, image, {{"ARGRECORD_OUT", records}}, options.workingDir};
    if (options.through) {
        const Wrapper& wrapper = *options.through;
        std::string program = fresh_work_dir(prefix) + wrapper.program;
        install_file(prefix, e2e::program(Side::win32, wrapper.program), program);
        request.commandLine = "\"" + program + "\"";
        request.applicationName = program;
        request.environment.push_back(wrapper.setting);
        request.environment.push_back({wrapper.commandSetting, commandLine});
    }
    request.environment.insert(request.environment.end(), options.environment.begin(), options.environment.end());
    request.timeoutMs = options.timeoutMs;
    RunResult run = run_exact(prefix, request);
    return {run, read_argrecords(linux_path(prefix, records))};
}

// The exit code of the run that showed the message of this text, as the README lists them.
static unsigned exit_code_of(const std::string& text) {
    int code = expected_exit_code(text);
    if (code < 0) ADD_FAILURE() << "no message begins " << text;
    return static_cast<unsigned>(code < 0 ? 0 : code);
}

void expect_outcome(const LauncherRun& result, const std::string& text, const std::string& icon) {
    ASSERT_TRUE(result.run.started) << result.run.report;
    EXPECT_FALSE(result.run.timedOut) << result.run.report;
    EXPECT_EQ(result.run.exitCode, text.empty() ? 0u : exit_code_of(text)) << result.run.report;
    if (text.empty()) {
        EXPECT_TRUE(result.run.boxes.empty()) << result.run.report;
        EXPECT_EQ(result.records.size(), 1u) << "the tool should start once\n" << result.run.report;
        return;
    }
    EXPECT_TRUE(result.records.empty()) << "nothing should have started\n" << result.run.report;
    ASSERT_EQ(result.run.boxes.size(), 1u) << result.run.report;
    const Box& box = result.run.boxes[0];
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.icon, icon);
    EXPECT_EQ(box.buttons, "1") << "OK alone";
}

}  // namespace e2e
