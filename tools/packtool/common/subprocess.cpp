#include "common/subprocess.h"

#include <algorithm>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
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

// Where the child's standard output and error go: -1 keeps this process's. The other fds are
// closed in the child (pipe ends it must not hold).
struct Redirects {
    int out = -1;
    int err = -1;
    std::vector<int> closed{};
};

// Starts argv[0] (searched on PATH) with env. The child ends by SIGTERM when this process dies,
// even by SIGKILL, so that no signing script outlives a stopped release to write its output
// unchecked; a script answers SIGTERM by ending its own children. A start that fails is
// reported through a pipe that the exec closes.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, const Redirects& redirects) {
    std::vector<char*> args = c_strings(argv), envp = c_strings(env);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("can't start " + argv[0] + ": " + strerror(errno));
    pid_t parent = getpid();
    // Signals wait until the child has dropped this process's handlers (as posix_spawn does),
    // so that a release's cleanup never runs in the child.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = fork();
    if (pid < 0) {
        int error = errno;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        close(report[0]);
        close(report[1]);
        throw std::runtime_error("can't start " + argv[0] + ": " + strerror(error));
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to the exec.
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction action;
            if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN &&
                action.sa_handler != SIG_DFL)
                ::signal(signal, SIG_DFL);
        }
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        close(report[0]);
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
        if (redirects.out >= 0 && dup2(redirects.out, STDOUT_FILENO) < 0) _exit(127);
        if (redirects.err >= 0 && dup2(redirects.err, STDERR_FILENO) < 0) _exit(127);
        for (int fd : redirects.closed)
            if (fd != STDOUT_FILENO && fd != STDERR_FILENO) close(fd);
        execvpe(args[0], args.data(), envp.data());
        int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(report[1]);
    int error = 0;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw std::runtime_error("can't start " + argv[0] + ": " + strerror(error));
    }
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
    Redirects redirects{outPipe[1], errPipe[1], {outPipe[0], errPipe[0], outPipe[1], errPipe[1]}};
    pid_t pid = 0;
    try {
        pid = spawn(argv, current_environment(), redirects);
    } catch (...) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        throw;
    }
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
    return wait_for(spawn(argv, env, Redirects{}));
}
