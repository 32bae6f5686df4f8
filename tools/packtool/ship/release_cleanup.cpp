#include "ship/release_cleanup.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/tool_error.h"

namespace {

// What the handler reads: fixed storage, so that it calls nothing but unlink, rmdir, kill and
// waitpid, which a signal handler may.
const int kMostFiles = 32;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
char gFiles[kMostFiles][PATH_MAX];
std::atomic<int> gFileCount{0};
std::atomic<pid_t> gChild{0};
struct sigaction gPrevious[3];

void remove_files() {
    for (int i = gFileCount.load() - 1; i >= 0; --i) {
        if (unlink(gFiles[i]) != 0) rmdir(gFiles[i]);
    }
}

void on_signal(int signal) {
    pid_t child = gChild.load();
    if (child > 0) {
        kill(child, SIGTERM);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    remove_files();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

sigset_t held_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    return set;
}

}  // namespace

ReleaseCleanup::ReleaseCleanup() {
    gFileCount = 0;
    gChild = 0;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
}

ReleaseCleanup::~ReleaseCleanup() {
    sigset_t held = held_signals(), before;
    pthread_sigmask(SIG_BLOCK, &held, &before);
    if (!kept_) remove_files();
    gFileCount = 0;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void ReleaseCleanup::add(const std::string& path) {
    int count = gFileCount.load();
    if (count == kMostFiles || path.size() >= PATH_MAX)
        throw ToolError(path, "can't be written: too many files or too long a path to remove if the release fails");
    memcpy(gFiles[count], path.c_str(), path.size() + 1);
    gFileCount = count + 1;
}

void ReleaseCleanup::uninterrupted(const std::function<void()>& step) {
    sigset_t held = held_signals(), before;
    pthread_sigmask(SIG_BLOCK, &held, &before);
    try {
        step();
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

std::atomic<pid_t>& ReleaseCleanup::child() { return gChild; }

void ReleaseCleanup::keep() { kept_ = true; }
