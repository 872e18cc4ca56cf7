// A small program that arms the crash dump writer and crashes the way its
// argument says. Before crashing it prints one line
//   crash <tid of the crashing thread> threads <tid> <tid> ...
// listing every thread of the process, so the test can compare the dump.
//
// Besides the main thread it always runs two workers: one that sleeps and one
// that spins, so the dump must stop threads in either state.
//
//   null-main       the main thread writes through a null pointer
//   fault-thread    a third worker writes through a null pointer while the others run
//   two-threads     two more workers write through null pointers, the second
//                   one while the dump of the first one's crash is being written
//   abort           the main thread calls abort()
//   throw           the main thread throws an exception nothing catches
//   illegal         the main thread runs an illegal instruction
//   divide          the main thread divides an integer by zero
//   overflow        the main thread recurses until its stack overflows
//   writer-crash    abort, and the writer itself writes through a null pointer
//                   after `streams` streams
//   forked-child    a forked child writes through a null pointer; the program
//                   prints "child signal <n>" and ends normally
#include "platform/crashdump/CrashDumps.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> g_stop {false};
std::atomic<bool> g_go {false};
std::atomic<bool> g_goSecond {false};
std::atomic<bool> g_secondFaulting {false};
std::atomic<int> g_ready {0};
std::atomic<pid_t> g_crashers[2] {};
volatile int g_divisor = 0;
volatile unsigned long g_spins = 0;

std::vector<pid_t> threadIds()
{
    std::vector<pid_t> ids;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.')
                ids.push_back(pid_t(std::atoi(entry->d_name)));
        }
        closedir(tasks);
    }
    return ids;
}

void announceCrash(const std::vector<pid_t>& crashing)
{
    std::string line = "crash";
    for (pid_t id : crashing)
        line += " " + std::to_string(id);
    line += " threads";
    for (pid_t id : threadIds())
        line += " " + std::to_string(id);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The compiler cannot know the pointer is null, so it keeps the write.
int* volatile g_nowhere = nullptr;

[[gnu::noinline]] void writeThroughNull()
{
    *g_nowhere = 42;
}

[[gnu::noinline]] void sleepingWorker()
{
    ++g_ready;
    while (!g_stop)
        usleep(100000);
}

[[gnu::noinline]] void spinningWorker()
{
    ++g_ready;
    while (!g_stop)
        g_spins = g_spins + 1;
}

[[gnu::noinline]] void faultingWorker(int index)
{
    g_crashers[index] = gettid();
    ++g_ready;
    std::atomic<bool>& go = index == 0 ? g_go : g_goSecond;
    while (!go)
        g_spins = g_spins + 1;
    if (index == 1)
        g_secondFaulting = true;
    writeThroughNull();
}

[[gnu::noinline]] void throwNothingCatches() { throw std::runtime_error("nobody catches this"); }

[[gnu::noinline]] int divideByZero() { return 1000 / g_divisor; }

[[gnu::noinline]] int overflowStack(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    if (depth == g_divisor - 1)  // never: the divisor stays 0
        return 0;
    return overflowStack(depth + 1) + frame[0];
}

int g_crashAfterStreams = 0;

void crashInsideWriter(int streamsWritten)
{
    if (streamsWritten == g_crashAfterStreams)
        writeThroughNull();
}

// Runs in the first crash's handler before the other threads are stopped:
// lets the second crasher fault and gives it time to reach the handler.
void releaseSecondCrasher(int streamsWritten)
{
    if (streamsWritten != 0)
        return;
    g_goSecond = true;
    for (int i = 0; i < 1000 && !g_secondFaulting; ++i) {
        const timespec pause {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    const timespec settle {0, 50000000};
    nanosleep(&settle, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: crashdump_helper <mode> [streams]\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (!platform::armCrashDumps()) {
        std::fprintf(stderr, "crash dumps could not be armed\n");
        return 3;
    }
    if (mode == "writer-crash") {
        g_crashAfterStreams = argc > 2 ? std::atoi(argv[2]) : 1;
        platform::crashdump::setProgressHookForTests(&crashInsideWriter);
    }
    if (mode == "two-threads")
        platform::crashdump::setProgressHookForTests(&releaseSecondCrasher);

    std::vector<std::thread> workers;
    workers.emplace_back(sleepingWorker);
    workers.emplace_back(spinningWorker);
    const int crashers = mode == "two-threads" ? 2 : mode == "fault-thread" ? 1 : 0;
    for (int i = 0; i < crashers; ++i)
        workers.emplace_back(faultingWorker, i);
    while (g_ready < 2 + crashers)
        usleep(1000);

    if (crashers > 0) {
        std::vector<pid_t> crashing;
        for (int i = 0; i < crashers; ++i)
            crashing.push_back(g_crashers[i]);
        announceCrash(crashing);
        g_go = true;
        for (auto& worker : workers)
            worker.join();
        return 1;
    }

    if (mode == "forked-child") {
        const pid_t child = fork();
        if (child == 0)
            writeThroughNull();
        int status = 0;
        waitpid(child, &status, 0);
        std::printf("child signal %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        g_stop = true;
        for (auto& worker : workers)
            worker.join();
        return 0;
    }

    announceCrash({gettid()});
    if (mode == "null-main")
        writeThroughNull();
    else if (mode == "abort" || mode == "writer-crash")
        std::abort();
    else if (mode == "throw")
        throwNothingCatches();
    else if (mode == "illegal")
        __builtin_trap();
    else if (mode == "divide")
        std::printf("%d\n", divideByZero());
    else if (mode == "overflow")
        std::printf("%d\n", overflowStack(0));
    else
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    g_stop = true;
    for (auto& worker : workers)
        worker.join();
    return 1;
}
