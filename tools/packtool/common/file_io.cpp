#include "common/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/paths.h"
#include "common/tool_error.h"

namespace {

std::string system_problem(const std::string& what) { return what + ": " + strerror(errno); }

bool read_all(int fd, std::vector<uint8_t>* data, std::string* problem) {
    size_t done = 0;
    while (done < data->size()) {
        ssize_t got = read(fd, data->data() + done, data->size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *problem = system_problem("can't be read");
            return false;
        }
        if (got == 0) {
            *problem = "became shorter while it was read";
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

bool write_all(int fd, const std::vector<uint8_t>& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t put = write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// mkstemp makes the file 0600; a finished output gets what a plain create would give it.
void set_default_permissions(int fd) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

std::string not_regular_problem(mode_t mode, const std::string& path) {
    if (S_ISLNK(mode)) return "is a link to " + link_target(path) + ", which is not followed";
    return "is " + kind_name(mode) + ", not a regular file";
}

// What is at path before it is opened: a FIFO or a device is refused without being opened at
// all (opening some devices does something). The descriptor's own fstat decides afterwards.
bool looks_readable(const std::string& path, LinkAtPath links, std::string* problem) {
    std::optional<mode_t> mode = links == LinkAtPath::Followed ? kind_behind(path) : kind_at(path);
    if (!mode || S_ISREG(*mode)) return true;  // a missing file is told by open
    *problem = not_regular_problem(*mode, path);
    return false;
}

// A descriptor for the regular file at path, or -1. O_NONBLOCK: a FIFO that appeared since
// looks_readable opens at once instead of waiting for a writer, and is then refused.
int open_regular(const std::string& path, LinkAtPath links, struct stat* info, std::string* problem) {
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == LinkAtPath::Refused ? O_NOFOLLOW : 0);
    int fd = open(path.c_str(), flags);
    if (fd < 0) {
        std::optional<mode_t> mode = kind_at(path);
        if (errno == ELOOP && mode && S_ISLNK(*mode))
            *problem = not_regular_problem(*mode, path);
        else
            *problem = system_problem("can't be opened");
        return -1;
    }
    if (fstat(fd, info) != 0) {
        *problem = system_problem("can't be examined");
    } else if (!S_ISREG(info->st_mode)) {
        *problem = not_regular_problem(info->st_mode, path);
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

// A new file named after path with six unguessable letters; its descriptor, or -1.
int make_temporary(const std::string& path, const std::string& label, std::string* temporary, std::string* problem) {
    *temporary = path + "." + label + "-XXXXXX";
    int fd = mkstemp(&(*temporary)[0]);
    if (fd < 0) {
        *problem = system_problem("can't be written (no temporary file in " + folder_of(path) + ")");
        return -1;
    }
    set_default_permissions(fd);
    return fd;
}

bool write_and_close(int fd, const std::vector<uint8_t>& data, std::string* problem) {
    bool written = write_all(fd, data) && fsync(fd) == 0;
    if (!written) *problem = system_problem("can't be written");
    if (close(fd) != 0 && written) {
        *problem = system_problem("can't be written");
        written = false;
    }
    return written;
}

}  // namespace

bool read_file(const std::string& path, uint64_t maxBytes, LinkAtPath links, std::vector<uint8_t>* data,
               std::string* problem) {
    if (!looks_readable(path, links, problem)) return false;
    struct stat info;
    int fd = open_regular(path, links, &info, problem);
    if (fd < 0) return false;
    bool ok = false;
    if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        *problem = "is " + std::to_string(info.st_size) + " bytes long, more than the limit of " +
                   std::to_string(maxBytes) + " bytes";
    } else {
        data->resize(static_cast<size_t>(info.st_size));
        ok = read_all(fd, data, problem);
    }
    close(fd);
    return ok;
}

bool write_file_replacing(const std::string& path, const std::vector<uint8_t>& data, std::string* problem) {
    std::string temporary;
    int fd = make_temporary(path, "partial", &temporary, problem);
    if (fd < 0) return false;
    bool written = write_and_close(fd, data, problem);
    if (written && rename(temporary.c_str(), path.c_str()) != 0) {
        *problem = system_problem("can't be replaced");
        written = false;
    }
    if (!written) unlink(temporary.c_str());
    return written;
}

std::vector<uint8_t> read_file_or_refuse(const std::string& path, uint64_t maxBytes) {
    std::vector<uint8_t> data;
    std::string problem;
    if (!read_file(path, maxBytes, LinkAtPath::Followed, &data, &problem)) throw ToolError(path, problem);
    return data;
}

void write_file_or_refuse(const std::string& path, const std::vector<uint8_t>& data) {
    std::string problem;
    if (!write_file_replacing(path, data, &problem)) throw ToolError(path, problem);
}

std::string write_temporary_beside(const std::string& path, const std::string& label,
                                   const std::vector<uint8_t>& data) {
    std::string temporary, problem;
    int fd = make_temporary(path, label, &temporary, &problem);
    if (fd < 0) throw ToolError(path, problem);
    if (!write_and_close(fd, data, &problem)) {
        unlink(temporary.c_str());
        throw ToolError(temporary, problem);
    }
    return temporary;
}

std::optional<mode_t> kind_at(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_mode;
}

std::optional<mode_t> kind_behind(const std::string& path, FileIdentity* identity) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    if (identity != nullptr) *identity = {info.st_dev, info.st_ino};
    return info.st_mode;
}

std::string kind_name(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a link";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "an unknown kind of file";
}

std::string link_target(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    ssize_t length = readlink(path.c_str(), &target[0], target.size());
    if (length < 0) return "";
    target.resize(static_cast<size_t>(length));
    return target;
}

std::optional<std::string> real_folder(const std::string& folder) {
    char* resolved = realpath(folder.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string path = resolved;
    free(resolved);
    std::optional<mode_t> mode = kind_behind(path);
    if (!mode || !S_ISDIR(*mode)) return std::nullopt;
    return path;
}
