/*
 * Makes launcher images by running host tools and by patching bytes in memory, and turns folders
 * and files into maps that tests can compare. An image takes one pack for each side from
 * pack_files() or craft_pack(), then embed_packs(), then sign_image() where a test needs a
 * signature. The tool steps go through run_tool(), which waits for the child and returns its
 * output; require_success() turns a bad exit code into an exception. Each step reads and writes
 * files by path, so the order of calls is the caller's to keep.
 */
#include "e2e_images.h"

#include "test_packs.h"

#include "wine_prefix.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace fs = std::filesystem;

namespace e2e {
namespace images {
namespace {

// A stream that inflates to more than this makes inflate_result() return Z_BUF_ERROR. The type is
// the one uncompress() takes for lengths.
const uLongf kExtractionBufferBytes = 16777216;

// Gives a name that can serve as a single folder: the slashes that a parameterized test has in its
// names become underscores. With no test running, GoogleTest returns null and the name is
// "outside".
std::string test_name() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "outside";
    // isalnum() is undefined for negative values, which a plain char beyond ASCII can have, hence
    // the cast.
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
    return name;
}

// This process's environment with the changes applied, as "NAME=value" texts.
std::vector<std::string> changed_environment(const std::vector<std::pair<std::string, std::string>>& changes) {
    // A map holds one value for a name, so a change replaces the inherited setting instead of
    // adding a second entry beside it.
    std::map<std::string, std::string> settings;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // Only the first equals sign splits: "A=b=c" is the name A with the value "b=c".
        size_t equals = text.find('=');
        if (equals != std::string::npos) settings[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& change : changes) {
        // Since an empty value removes the name, a child can't be given a variable that is set but
        // empty.
        if (change.second.empty())
            settings.erase(change.first);
        else
            settings[change.first] = change.second;
    }
    std::vector<std::string> result;
    for (const auto& setting : settings) result.push_back(setting.first + "=" + setting.second);
    return result;
}

// Also throws for -1, a tool ended by a signal. The tool's output goes into the exception, so the
// test log shows the cause.
void require_success(const ToolResult& result, const std::string& what) {
    if (result.exitCode != 0)
        throw std::runtime_error(what + " failed (exit " + std::to_string(result.exitCode) + "):\n" + result.output);
}

// rfind() from position 0 tests the start alone, so the bytes of a large file aren't searched
// through.
bool is_folder_files_mark(const std::string& value) { return value == "<folder>" || value.rfind("<link to ", 0) == 0; }

}  // namespace

// The lead byte tells how many bytes follow, and the mask keeps its payload bits. For C3 AB, extra
// is 1, 0xC3 & 0x1F is 3, and 3 << 6 | 0x2B is 0xEB, written as EB 00. The input must be valid
// UTF-8: a sequence cut off at the end throws std::out_of_range from at(), other errors aren't
// noticed.
std::string utf16le(const std::string& utf8) {
    std::string out;
    auto unit = [&](uint32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    for (size_t i = 0; i < utf8.size();) {
        uint8_t lead = static_cast<uint8_t>(utf8[i]);
        int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        uint32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) point = (point << 6) | (static_cast<uint8_t>(utf8.at(i + k)) & 0x3F);
        i += 1 + extra;
        // Points past 0xFFFF take two units. U+1F600 less 0x10000 is 0xF600: its upper ten bits,
        // 0x3D, give D83D and its lower ten, 0x200, give DE00.
        if (point >= 0x10000) {
            unit(0xD800 + ((point - 0x10000) >> 10));
            unit(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            unit(point);
        }
    }
    return out;
}

std::string host_work_dir() {
    static int counter = 0;
    fs::path dir = fs::path(E2E_WORK_DIR) / (test_name() + "-" + std::to_string(++counter));
    // The counter starts again in each process, so an earlier run may have left a folder of the
    // same name.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string() + "/";
}

// The first argument is the program, so the list can't be empty. Throws only when the program
// can't be started; a failing exit code is returned for the caller to judge.
ToolResult run_tool(const std::vector<std::string>& arguments,
                    const std::vector<std::pair<std::string, std::string>>& environment) {
    // Output goes to a file, never a pipe: nothing can block on a full pipe or a lingering child.
    std::string logPath = host_work_dir() + "tool.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in the order they were added, so this must follow the open. Sharing one open
    // file gives both streams one write position, and neither overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    std::vector<char*> argv;
    for (const std::string& arg : arguments) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // envp points into these strings, so they need a name and must live until the spawn call
    // returns.
    std::vector<std::string> settings = changed_environment(environment);
    std::vector<char*> envp;
    for (const std::string& setting : settings) envp.push_back(const_cast<char*>(setting.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    // The error number is the return value, not errno, so that is what strerror() gets below.
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("can't start " + arguments[0] + ": " + strerror(error));
    int status = 0;
    waitpid(pid, &status, 0);

    ToolResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = read_file(logPath);
    return result;
}

std::string linked_launcher() { return program(Side::win32, "launcher.exe"); }

void pack_files(const std::string& mainName, const std::vector<std::string>& files, const std::string& out) {
    // zlib alone: the tests don't need the smallest stream, and "best" tries two compressors.
    std::vector<std::string> arguments = {E2E_LAUNCHER_PACK, "pack", "--main", mainName, "-o", out,
                                          "--compressor",    "zlib"};
    // The files follow the options, in the caller's order.
    arguments.insert(arguments.end(), files.begin(), files.end());
    require_success(run_tool(arguments), "launcher-pack pack");
}

void embed_packs(const std::string& x64Pack, const std::string& x86Pack, const std::string& out, bool unchecked,
                 const std::string& linkedImage) {
    std::string image = linkedImage.empty() ? linked_launcher() : linkedImage;
    std::vector<std::string> arguments = {E2E_LAUNCHER_PACK, "embed", "--image", image, "--x64",
                                          x64Pack,           "--x86", x86Pack,   "-o",  out};
    if (unchecked) arguments.push_back("--unchecked");
    require_success(run_tool(arguments), "launcher-pack embed");
}

// changed_environment() drops the names given an empty value, so the script sees them unset. A
// signing setting that the script learns to read must be added here too, or the machine's value
// gets through. An empty caOut is dropped in the same way.
void sign_image(const std::string& in, const std::string& out, const std::string& caOut) {
    // Signing settings of the machine (a release key, a time-stamp server) must not reach the
    // tests: they sign offline with the throwaway PKI.
    require_success(run_tool({E2E_SIGN_SCRIPT, in, out}, {{"SIGN_TEST_PKI", "1"},
                                                          {"SIGN_CERT", ""},
                                                          {"SIGN_KEY", ""},
                                                          {"SIGN_PKCS12", ""},
                                                          {"SIGN_PASSWORD", ""},
                                                          {"SIGN_CHAIN", ""},
                                                          {"SIGN_PKCS11_MODULE", ""},
                                                          {"SIGN_PKCS11_ENGINE", ""},
                                                          {"SIGN_PIN_FILE", ""},
                                                          {"SIGN_PIN", ""},
                                                          {"SIGN_CA_FILE", ""},
                                                          {"SIGN_TSA_CA_FILE", ""},
                                                          {"SIGN_TSA_MODE", ""},
                                                          {"SIGN_TSA_URLS", ""},
                                                          {"SIGN_TSA_URL", ""},
                                                          {"SIGN_DESCRIPTION", ""},
                                                          {"SIGN_URL", ""},
                                                          {"SIGN_TEST_CA_OUT", caOut}}),
                    "res/sign.sh");
}

// Without the leading colons the call would find this one-argument function and not compile.
std::string zlib_stream(const std::string& data) { return ::zlib_stream(data, 9); }

// A linear congruential generator that wraps at 32 bits. The top byte is taken because the low
// bits of such a generator repeat after short periods. Seed 1 becomes 1103527590, whose top byte
// is 65.
std::string varied_bytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// Returns Z_OK for a whole stream that fits. uncompress() overwrites length with the size it
// wrote, which isn't used here.
int inflate_result(const std::string& stream) {
    std::string buffer(kExtractionBufferBytes, '\0');
    uLongf length = kExtractionBufferBytes;
    return uncompress(reinterpret_cast<Bytef*>(&buffer[0]), &length, reinterpret_cast<const Bytef*>(stream.data()),
                      stream.size());
}

// UTF-8 text as the UTF-16 units that utf16le() writes.
static std::u16string utf16(const std::string& utf8) {
    // Going through utf16le() keeps one decoder for both forms, so surrogate pairs come out alike.
    std::string bytes = utf16le(utf8);
    std::u16string units;
    // Low byte first: EB 00 becomes 0x00EB. The unsigned casts stop a byte of 0x80 or more from
    // filling the upper half with ones.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
    return units;
}

// Only the names are converted; streams and tails reach make_pack() unchanged, so a test can pass
// a damaged stream.
std::string craft_pack(const std::string& mainName, const std::vector<CraftedEntry>& entries, uint32_t entryCount) {
    std::vector<TestEntry> packed;
    for (const CraftedEntry& entry : entries) packed.push_back({utf16(entry.name), entry.stream, entry.fieldTail});
    return make_pack(utf16(mainName), packed, entryCount);
}

std::string craft_pack(const std::string& mainName, const std::vector<CraftedEntry>& entries) {
    return craft_pack(mainName, entries, static_cast<uint32_t>(entries.size()));
}

// Equal lengths keep all later bytes in place, so the offsets in the image still hold. Rename
// before signing, as a signature covers these bytes.
void rename_resource(const std::string& image, const std::string& from, const std::string& to, const std::string& out) {
    if (from.size() != to.size()) throw std::invalid_argument("the new name must be as long as the old");
    std::string bytes = read_file(image);
    std::string needle = utf16le(from);
    size_t at = bytes.find(needle);
    // Searching on from at + 1 finds a second match even where it overlaps the first. Which of two
    // is the resource name couldn't be told, so both cases throw.
    if (at == std::string::npos || bytes.find(needle, at + 1) != std::string::npos)
        throw std::runtime_error(from + " isn't exactly once in " + image);
    bytes.replace(at, needle.size(), utf16le(to));
    write_file(out, bytes);
}

Files folder_files(const std::string& linuxDir) {
    Files files;
    std::error_code error;
    // The error_code form makes a missing folder an empty result instead of an exception.
    if (!std::filesystem::is_directory(linuxDir, error)) return files;
    for (const std::filesystem::directory_entry& item : std::filesystem::directory_iterator(linuxDir)) {
        std::string name = item.path().filename().string();
        // Links are tested first because is_directory() follows them: a link to a folder would
        // otherwise be listed as a folder. Subfolders aren't entered.
        if (item.is_symlink())
            files[name] = "<link to " + std::filesystem::read_symlink(item.path()).string() + ">";
        else if (item.is_directory())
            files[name] = "<folder>";
        else
            files[name] = read_file(item.path().string());
    }
    return files;
}

// The checksum is printed in decimal; empty input gives "0 bytes, crc32 0".
std::string describe(const std::string& bytes) {
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    return std::to_string(bytes.size()) + " bytes, crc32 " + std::to_string(crc);
}

std::map<std::string, std::string> summary(const Files& files) {
    std::map<std::string, std::string> result;
    for (const auto& file : files)
        result[file.first] = is_folder_files_mark(file.second) ? file.second : describe(file.second);
    return result;
}

std::map<std::string, std::string> folder_summary(const std::string& linuxDir) {
    return summary(folder_files(linuxDir));
}

std::map<std::string, std::string> read_demo_report(const std::string& linuxPath) {
    std::map<std::string, std::string> report;
    if (!std::filesystem::exists(linuxPath)) return report;
    std::istringstream in(read_file(linuxPath));
    for (std::string line; std::getline(in, line);) {
        // The value may hold further equals signs. Lines without one are skipped, and a repeated
        // key keeps its last value.
        size_t equals = line.find('=');
        if (equals != std::string::npos) report[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return report;
}

}  // namespace images
}  // namespace e2e
