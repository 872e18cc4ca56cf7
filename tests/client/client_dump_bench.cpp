// Measures the client's crash dump (not a test): the real client with a page
// open gets SIGSEGV; printed are the time from the signal until the dump is
// complete (the header counts all its streams; polled every 50 µs) and until
// the process has ended, the dump's size, and the numbers of threads and
// modules in it. A few runs, then the medians.
#include "ClientProcess.h"
#include "DumpInspection.h"

#include "shared/ProgramNames.h"
#include "shared/WindowTitles.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::median;

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The number of streams the header of the only file in `folder` counts.
std::uint32_t completedStreams(const std::string& folder)
{
    const auto files = testsupport::filesIn(folder);
    if (files.size() != 1)
        return 0;
    const int fd = ::open((folder + "/" + files[0]).c_str(), O_RDONLY);
    std::uint32_t header[3] = {};
    if (fd >= 0) {
        [[maybe_unused]] auto got = ::pread(fd, header, sizeof header, 0);
        ::close(fd);
    }
    return header[2];
}

constexpr std::uint32_t kAllStreams = 7;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int runs = 5;
    std::vector<double> writtenMs, endedMs, sizesKiB;

    for (int run = 0; run < runs; ++run) {
        DemoSite site;
        if (!site.running()) {
            std::fprintf(stderr, "the demo site did not start\n");
            return 1;
        }
        ClientInstallation installation(site);
        ClientEnvironment environment;
        auto client = startClient(installation, environment);
        if (!waitForWindow(std::string(tolvan::kClientWindowTitle)) || !site.waitForLog("GET /login 200")) {
            std::fprintf(stderr, "the client did not open its first page\n");
            return 1;
        }
        const std::string folder = installation.file("Dump");
        const double signalled = nowMs();
        ::kill(pid_t(client->pid()), SIGSEGV);
        while (completedStreams(folder) < kAllStreams && nowMs() - signalled < 10000)
            ::usleep(50);
        const double written = nowMs();
        client->waitForExit(60000);
        const double ended = nowMs();
        installation.endStandIns();

        const auto files = testsupport::filesIn(folder);
        if (files.size() != 1) {
            std::fprintf(stderr, "run %d: %zu dump files\n", run + 1, files.size());
            return 1;
        }
        const std::string dump = folder + "/" + files[0];
        struct stat info {};
        ::stat(dump.c_str(), &info);
        const auto records = testsupport::readDumpRecords(dump);
        writtenMs.push_back(written - signalled);
        endedMs.push_back(ended - signalled);
        sizesKiB.push_back(double(info.st_size) / 1024);
        std::printf("run %d: dump written %.1f ms after the signal, process ended after %.1f ms, %.0f KiB, "
                    "%zu threads, %zu modules\n",
                    run + 1, writtenMs.back(), endedMs.back(), sizesKiB.back(),
                    records ? records->threads.size() : 0, records ? records->modules.size() : 0);
    }
    std::printf("median: written after %.1f ms, ended after %.1f ms, %.0f KiB\n", median(writtenMs),
                median(endedMs), median(sizesKiB));
    return 0;
}
