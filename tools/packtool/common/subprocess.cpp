#include "common/subprocess.h"

#include <algorithm>

#include <errno.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace {

std::atomic<pid_t>* gWatch = nullptr;

std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(&s[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// Its exit code, or -1 when a signal ended it or it can't be waited for. Waiting again is right
// only after a signal interrupted the wait; no other error passes by retrying.
int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (gWatch != nullptr) gWatch->store(0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, posix_spawn_file_actions_t* actions) {
    std::vector<char*> args = c_strings(argv), envp = c_strings(env);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, args[0], actions, nullptr, args.data(), envp.data());
    if (failed != 0) throw std::runtime_error("can't start " + argv[0] + ": " + strerror(failed));
    if (gWatch != nullptr) gWatch->store(pid);
    return pid;
}

// Reads both pipes to their ends at once, so that neither fills while the other is read, and
// closes them. Returns 0, or the error that stopped poll (a signal's interruption is waited out).
int read_both(int outFd, std::string* out, int errFd, std::string* err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {out, err};
    char buffer[4096];
    for (int open = 2; open > 0;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            for (pollfd& p : fds)
                if (p.fd >= 0) close(p.fd);
            return error;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return 0;
}

std::vector<std::string> current_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    return env;
}

}  // namespace

void watch_children(std::atomic<pid_t>* watch) { gWatch = watch; }

std::optional<std::string> find_on_path(const std::string& program) {
    const char* path = getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

ProgramResult run_capturing(const std::vector<std::string>& argv) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0) throw std::runtime_error("can't make a pipe for " + argv[0]);
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        throw std::runtime_error("can't make a pipe for " + argv[0]);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid = 0;
    try {
        pid = spawn(argv, current_environment(), &actions);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        throw;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    ProgramResult result{0, "", ""};
    int readError = read_both(outPipe[0], &result.out, errPipe[0], &result.err);
    result.exitCode = wait_for(pid);
    if (readError != 0) throw std::runtime_error("can't read the output of " + argv[0] + ": " + strerror(readError));
    return result;
}

int run_inheriting(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                   const std::vector<std::string>& overrides) {
    auto name_of = [](const std::string& setting) { return setting.substr(0, setting.find('=')); };
    auto overridden = [&](const std::string& name) {
        return std::any_of(overrides.begin(), overrides.end(),
                           [&](const std::string& o) { return name_of(o) == name; });
    };
    std::vector<std::string> env;
    for (const std::string& setting : current_environment())
        if (!overridden(name_of(setting))) env.push_back(setting);
    for (const std::string& setting : extraEnv)
        if (getenv(name_of(setting).c_str()) == nullptr && !overridden(name_of(setting))) env.push_back(setting);
    env.insert(env.end(), overrides.begin(), overrides.end());
    return wait_for(spawn(argv, env, nullptr));
}
