#include "shipped_tool.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace e2e {

using namespace images;

const char* const kShippedMain = "Scanner.exe";

Files shipped_tool_files(Side side) {
    std::string libs = side == Side::win64 ? RELEASE_WINE_LIBS64 : RELEASE_WINE_LIBS32;
    if (libs.empty() || libs.find("NOTFOUND") != std::string::npos)
        throw std::runtime_error(std::string("Wine's ") + (side == Side::win64 ? "64" : "32") +
                                 "-bit libraries (lz32.dll, icmp.dll) weren't found when this build was "
                                 "configured: install wine64 and wine32:i386 (scripts/setup.sh), then "
                                 "configure again");
    return {{kShippedMain, read_file(program(side, "argrecord.exe"))},
            {"lz32.dll", read_file(libs + "/lz32.dll")},
            {"icmp.dll", read_file(libs + "/icmp.dll")},
            {"scanner.ini", std::string("[scan]\r\nside=") + (side == Side::win64 ? "x64" : "x86") + "\r\n"}};
}

std::map<Side, Files> write_shipped_tool(const std::string& dir) {
    std::map<Side, Files> sides = {{Side::win64, shipped_tool_files(Side::win64)},
                                   {Side::win32, shipped_tool_files(Side::win32)}};
    for (const auto& side : sides) {
        std::string sideDir = dir + (side.first == Side::win64 ? "dist/x64/" : "dist/x86/");
        fs::create_directories(sideDir);
        for (const auto& file : side.second) write_file(sideDir + file.first, file.second);
    }
    return sides;
}

std::string outside_dir() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvel-installed-release-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("can't make a folder like " + pattern);
    return pattern + "/";
}

ToolResult run_hidden(const std::vector<std::string>& command, const std::string& stdoutFile,
                      const std::vector<std::pair<std::string, std::string>>& environment) {
    static const char* const script =
        "set -e\n"
        "for d in \"$1\" \"$2\"; do\n"
        "  if [ -d \"$d\" ]; then mount -t tmpfs -o size=64k,mode=0555 hidden-by-test \"$d\"; fi\n"
        "done\n"
        "shift 2\n"
        "if [ -n \"${HIDDEN_STDOUT:-}\" ]; then exec \"$@\" >\"$HIDDEN_STDOUT\"; fi\n"
        "exec \"$@\"\n";
    std::vector<std::string> args = {"unshare", "--mount", "--propagation", "private",         "sh",
                                     "-c",      script,    "run_hidden",    RELEASE_BUILD_DIR, RELEASE_SOURCE_DIR};
    args.insert(args.end(), command.begin(), command.end());
    // Signing settings of this machine (a release key, time-stamp servers) must not reach the
    // run: it signs offline with the throwaway test PKI.
    std::vector<std::pair<std::string, std::string>> settings = {{"HIDDEN_STDOUT", stdoutFile}, {"SIGN_TEST_PKI", "1"}};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        std::string entry = *variable;
        std::string name = entry.substr(0, entry.find('='));
        if (name.rfind("SIGN_", 0) == 0 && name != "SIGN_TEST_PKI") settings.push_back({name, ""});
    }
    settings.insert(settings.end(), environment.begin(), environment.end());
    return run_tool(args, settings);
}

}  // namespace e2e
