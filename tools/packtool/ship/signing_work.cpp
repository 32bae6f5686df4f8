#include "ship/signing_work.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/tool_error.h"

namespace fs = std::filesystem;

namespace {

const char* const kWorkPrefix = "launcher-pack-sign.";
const char* const kScriptWorkPrefix = "launcher-pack-sign-script.";  // sign.sh's own, run by hand

// The start time of process pid (field 22 of /proc/PID/stat); none when it isn't running.
std::optional<std::string> start_time(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    size_t close = line.rfind(')');  // the command's name, in parentheses, may hold anything
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) return field;
    }
    return std::nullopt;
}

bool all_digits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The tag that name carries after prefix, up to the next separator; "" when it carries none.
std::string tag_in(const std::string& name, const std::string& prefix, char separator) {
    if (name.rfind(prefix, 0) != 0) return "";
    size_t dot = name.find('.', prefix.size());
    if (dot == std::string::npos) return "";
    size_t end = name.find(separator, dot + 1);
    std::string tag = name.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
    size_t split = tag.find('.');
    return all_digits(tag.substr(0, split)) && all_digits(tag.substr(split + 1)) ? tag : "";
}

// Whether path is this user's own, of the kind wanted, seen without following a link.
bool own(const fs::path& path, bool folder) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || info.st_uid != getuid()) return false;
    return folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

std::string temporary_folder() {
    const char* tmp = getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

std::string process_tag() {
    std::string pid = std::to_string(getpid());
    return pid + "." + start_time(pid).value_or("0");
}

bool tag_alive(const std::string& tag) {
    size_t dot = tag.find('.');
    if (dot == std::string::npos) return false;
    std::optional<std::string> start = start_time(tag.substr(0, dot));
    return start && *start == tag.substr(dot + 1);
}

std::string make_signing_work_folder() {
    std::string folder = temporary_folder() + "/" + kWorkPrefix + process_tag();
    if (mkdir(folder.c_str(), 0700) != 0) throw ToolError(folder, "can't be made as the signing step's work folder");
    return folder;
}

void remove_abandoned_signing_files(const std::string& output) {
    std::error_code ignored;
    for (const fs::directory_entry& item : fs::directory_iterator(temporary_folder(), ignored)) {
        std::string name = item.path().filename().string();
        std::string tag = tag_in(name, kWorkPrefix, '/');
        if (tag.empty()) tag = tag_in(name, kScriptWorkPrefix, '.');
        if (!tag.empty() && !tag_alive(tag) && own(item.path(), true)) fs::remove_all(item.path(), ignored);
    }
    if (output.empty()) return;
    fs::path out(output);
    fs::path folder = out.parent_path().empty() ? fs::path(".") : out.parent_path();
    std::string name = out.filename().string();
    for (const fs::directory_entry& item : fs::directory_iterator(folder, ignored)) {
        std::string file = item.path().filename().string();
        std::string tag = tag_in(file, name + ".unsigned-", '-');
        if (tag.empty()) tag = tag_in(file, name + ".partial.", '.');
        if (!tag.empty() && !tag_alive(tag) && own(item.path(), false)) fs::remove(item.path(), ignored);
    }
}
