#include "common/file_io.h"

#include <errno.h>
#include <fcntl.h>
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

}  // namespace

bool read_file(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* data, std::string* problem) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *problem = system_problem("can't be opened");
        return false;
    }
    struct stat info;
    bool ok = false;
    if (fstat(fd, &info) != 0) {
        *problem = system_problem("can't be examined");
    } else if (!S_ISREG(info.st_mode)) {
        *problem = "is not a regular file";
    } else if (static_cast<uint64_t>(info.st_size) > maxBytes) {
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
    std::string temporary = path + ".partial-XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        *problem = system_problem("can't be written (no temporary file in " + folder_of(path) + ")");
        return false;
    }
    set_default_permissions(fd);
    bool written = write_all(fd, data) && fsync(fd) == 0;
    if (!written) *problem = system_problem("can't be written");
    if (close(fd) != 0 && written) {
        *problem = system_problem("can't be written");
        written = false;
    }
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
    if (!read_file(path, maxBytes, &data, &problem)) throw ToolError(path, problem);
    return data;
}

void write_file_or_refuse(const std::string& path, const std::vector<uint8_t>& data) {
    std::string problem;
    if (!write_file_replacing(path, data, &problem)) throw ToolError(path, problem);
}
