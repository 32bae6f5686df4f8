// Running another program: both streams captured apart, the exit code, a program that can't start
// named with the reason, and signals that interrupt the reading.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/time.h>

#include <stdexcept>

#include "common/subprocess.h"

namespace {

TEST(RunCapturing, KeepsEachStreamApartAndTheExitCode) {
    // More than a pipe holds on both streams, so neither may wait for the other to be read.
    ProgramResult r = run_capturing(
        {"sh", "-c", "head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2; exit 3"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, std::string(300000, 'o'));
    EXPECT_EQ(r.err, std::string(300000, 'e'));
}

TEST(RunCapturing, AProgramThatCantStartIsNamedWithTheReason) {
    try {
        run_capturing({"launcher-pack-test-no-such-program"});
        FAIL() << "it started";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     ("can't start launcher-pack-test-no-such-program: " + std::string(strerror(ENOENT))).c_str());
    }
}

void ignore(int) {}

// A timer's signal, without SA_RESTART, every millisecond while the program runs: poll returns
// EINTR again and again, and the run still reads both streams to their ends.
TEST(RunCapturing, SignalsThatInterruptTheReadingAreWaitedOut) {
    struct sigaction quiet = {}, before = {};
    quiet.sa_handler = ignore;
    sigemptyset(&quiet.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &quiet, &before), 0);
    itimerval every = {{0, 1000}, {0, 1000}}, off = {};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
    ProgramResult r = run_capturing({"sh", "-c", "sleep 0.2; echo out; echo err >&2; sleep 0.2; exit 5"});
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
}

}  // namespace
