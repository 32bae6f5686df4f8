// What a release leaves when it fails or is stopped: nothing. Each file it writes is registered
// here before it is written; unless the release passed, every one is removed at the end, and a
// SIGINT, SIGTERM or SIGHUP first ends the signing script the release is waiting for (so that
// it writes nothing more), then removes them and ends the tool by that signal.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>

class ReleaseCleanup {
  public:
    ReleaseCleanup();   // catches the signals
    ~ReleaseCleanup();  // removes the files unless kept, and lets the signals be again
    ReleaseCleanup(const ReleaseCleanup&) = delete;
    ReleaseCleanup& operator=(const ReleaseCleanup&) = delete;

    // A file (or an empty folder) to remove; a path that doesn't exist is passed over.
    void add(const std::string& path);
    // Runs step with the signals held back, so that a file it makes is registered (through
    // add) before a signal can end the tool; a signal that came meanwhile is taken after.
    void uninterrupted(const std::function<void()>& step);
    // The program the release is waiting for, for the signal handler to end: 0 when none.
    std::atomic<pid_t>& child();
    // The release passed: its files stay.
    void keep();

  private:
    bool kept_ = false;
};
