// Measures the real client saving a large download from 127.0.0.1 (not a
// test): throughput through its download handler (from answering the save
// dialog to the saved file under its name, flushed to the disk) next to
// Chromium saving the same file by itself (chromium_download_probe), in one
// run, alternating; and the client's peak memory growth (RSS, sampled every
// 20 ms) while it downloads.
//
//   client_download_bench [MEGABYTES=1024] [ROUNDS=2]
#include "ClientProcess.h"

#include "shared/WindowTitles.h"

#include "platform/Windows.h"

#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One MiB: the served file is this many bytes repeated `megabytes` times, holdsTheServedFile
// compares in chunks of this size, and main divides by it to turn bytes into MB.
constexpr std::size_t kBlock = 1024 * 1024;

// Serves one file of `megabytes` MB (a random block repeated) to every
// request on 127.0.0.1, as an attachment, streaming it.
class FileServer {
public:
    explicit FileServer(std::size_t megabytes) : m_megabytes(megabytes), m_block(kBlock)
    {
        // The fixed seed 7 gives the same block in every run, so a saved file can be checked byte
        // for byte against block().
        std::mt19937 generator(7);
        for (char& byte : m_block)
            byte = char(generator() & 0xFF);
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 8);
        // getsockname needs the buffer size in `length` on entry.
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        // sin_port is in network byte order.
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // shutdown wakes the accept4 blocked in serve(), which then fails and returns, so join() does
    // not hang. m_stopping covers a wake-up that happens between two accepts.
    ~FileServer()
    {
        m_stopping = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    // answer() never reads the request path, so any path on this port gets the same file.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/large.bin"; }
    // Widened before multiplying, so 1024 MB gives 1024 × 1048576 = 1073741824 bytes without
    // overflow.
    std::uint64_t size() const { return std::uint64_t(m_megabytes) * kBlock; }
    const std::vector<char>& block() const { return m_block; }

private:
    // Each connection is answered on its own detached thread, so a slow reader does not hold up
    // the next accept. The loop ends when accept fails, as it does once the destructor has shut
    // the socket down.
    void serve()
    {
        while (!m_stopping) {
            const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            std::thread([this, client] { answer(client); }).detach();
        }
    }
    // Reads until the blank line that ends the request head, or until the peer closes or fails. It
    // then sends a header giving the exact Content-Length, followed by m_megabytes copies of the
    // block. MSG_NOSIGNAL makes a vanished reader produce an error return instead of SIGPIPE, and
    // any failed send ends the response.
    void answer(int client)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, std::size_t(got));
        }
        // The attachment disposition is what makes a browser treat the response as a download, not
        // as a page to show.
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                 "Content-Disposition: attachment; filename=\"large.bin\"\r\n"
                                 "Content-Length: " + std::to_string(size()) + "\r\nConnection: close\r\n\r\n";
        bool ok = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size());
        for (std::size_t i = 0; ok && i < m_megabytes; ++i) {
            std::size_t sent = 0;
            // send may write only part of the buffer, so the loop resumes from `sent` until the
            // whole block has gone out.
            while (ok && sent < kBlock) {
                const ssize_t n = ::send(client, m_block.data() + sent, kBlock - sent, MSG_NOSIGNAL);
                ok = n > 0;
                sent += ok ? std::size_t(n) : 0;
            }
        }
        ::close(client);
    }

    std::size_t m_megabytes;
    std::vector<char> m_block;
    int m_socket = -1;
    int m_port = 0;
    // Atomic because the destructor writes it while the serve thread reads it.
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// True only when the file is a whole number of blocks, each block equal to the served block, and
// the total equals server.size(). A file one byte short leaves a final chunk of kBlock − 1 bytes
// and fails. A missing file reads as empty, so it passes only when the served size is 0.
bool holdsTheServedFile(const std::string& path, const FileServer& server)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> block(kBlock);
    std::uint64_t total = 0;
    // A short final read fails the stream but leaves gcount() above 0, so the loop still runs once
    // more to reject that chunk.
    while (file.read(block.data(), std::streamsize(kBlock)) || file.gcount() > 0) {
        if (std::size_t(file.gcount()) != kBlock || block != server.block())
            return false;
        total += kBlock;
    }
    return total == server.size();
}

// Parses a line like "VmRSS:   123456 kB": stol skips the leading spaces and stops at the unit. It
// returns 0 when the process or the line is gone.
long residentKb(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return 0;
}

struct ClientRound {
    double seconds = 0;
    long growthKb = 0;
};

// Samples the client's RSS every 20 ms from before the URL is sent until the file appears. The URL
// goes to the client window; the code then polls for the save dialog by its title and answers it
// with the target path by WM_COPYDATA, which must reply 1. Timing runs from that answer until
// `target` exists, with a 10-minute limit. Every failure path returns nullopt.
std::optional<ClientRound> downloadThroughTheClient(const FileServer& server, platform::WindowHandle window,
                                                    qint64 pid, const std::string& target)
{
    const long before = residentKb(pid);
    // Only the sampler thread writes `peak`, so the separate load and store cannot lose a larger
    // value.
    std::atomic<long> peak{before};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            peak = std::max(peak.load(), residentKb(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Called on every return path, because destroying a still-joinable std::thread ends the
    // program.
    auto stop = [&] {
        sampling = false;
        sampler.join();
    };
    if (!sendAddress(window, server.url())) {
        stop();
        return std::nullopt;
    }
    platform::WindowHandle dialog;
    // Keeps the last value found, so `dialog` stays null if the 60-second wait runs out.
    testsupport::waitUntil([&] { return bool(dialog = platform::findWindow("存为")); }, std::chrono::seconds(60),
                           std::chrono::milliseconds(5));
    // The byte count is target.size(), so the path is sent without its terminating NUL.
    platform::COPYDATASTRUCT answer{0, std::uint32_t(target.size()), target.data()};
    const auto start = Clock::now();
    if (!dialog || platform::sendMessage(dialog, platform::WM_COPYDATA, 0, reinterpret_cast<platform::LPARAM>(&answer)) != 1) {
        stop();
        return std::nullopt;
    }
    const bool saved = testsupport::waitUntil([&] { return fs::exists(target); }, std::chrono::minutes(10),
                                              std::chrono::milliseconds(5));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop();
    if (!saved)
        return std::nullopt;
    // Clamped at 0 so that a client whose RSS shrank reports no growth.
    return ClientRound{seconds, std::max(0L, peak.load() - before)};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 2;

    // Serves both the probe and the client, and lives until main returns, after the client has
    // been closed.
    FileServer server(megabytes);
    DemoSite site;
    if (!site.running()) {
        std::fprintf(stderr, "client_download_bench: the demo site did not start\n");
        return 1;
    }
    ClientInstallation installation(site);
    ClientEnvironment environment;
    testsupport::TempFolder home("tolvan-bench-home");
    environment.set("HOME", home.path());
    // No notification service: the end is told in a box, closed below.
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.file("no-bus"));
    testsupport::TempFolder saved("tolvan-bench-saved");

    // The client's HOME and session bus come from `environment`, so the client sees the temporary
    // home and the unusable bus set up above.
    auto client = startClient(installation, environment);
    const platform::WindowHandle window = waitForWindow(std::string(tolvan::kClientWindowTitle));
    if (!window || !site.waitForLog("GET /login 200")) {
        std::fprintf(stderr, "client_download_bench: the client did not start\n");
        return 1;
    }

    std::printf("client_download_bench: %zu MB from %s, %d rounds\n", megabytes, server.url().c_str(), rounds);
    std::vector<double> ratios;
    std::vector<double> growths;
    for (int round = 1; round <= rounds; ++round) {
        const std::string chromiumFolder = saved.file("chromium");
        fs::create_directories(chromiumFolder);
        // The limit of 10 minutes matches the probe's own quit timer.
        auto probe = testsupport::runProgram(testsupport::testDir() + "/chromium_download_probe",
                                             {QString::fromStdString(server.url()), QString::fromStdString(chromiumFolder)},
                                             10 * 60 * 1000);
        double chromiumSeconds = 0;
        unsigned long long chromiumBytes = 0;
        long chromiumGrowthKb = 0;
        // A round counts only if the probe exited 0, printed all three numbers, and left a file
        // that matches byte for byte.
        if (probe.exitCode != 0
            || std::sscanf(probe.out.c_str(), "%lf %llu %ld", &chromiumSeconds, &chromiumBytes, &chromiumGrowthKb) != 3
            || !holdsTheServedFile(chromiumFolder + "/chromium.bin", server)) {
            std::fprintf(stderr, "client_download_bench: Chromium alone failed: %s\n", probe.err.c_str());
            return 1;
        }
        // Clears the probe's folder so the next round starts empty and large files do not pile up
        // on disk.
        fs::remove_all(chromiumFolder);

        const std::string target = saved.file("client.bin");
        const auto through = downloadThroughTheClient(server, window, client->pid(), target);
        if (!through || !holdsTheServedFile(target, server)) {
            std::fprintf(stderr, "client_download_bench: the client did not save the file whole\n");
            return 1;
        }
        // Without this removal, the next round's wait for `target` to exist would end at once on
        // the old file.
        fs::remove(target);
        platform::sendMessage(platform::findWindow("下载完成"), platform::WM_CLOSE, 0, 0);

        // This equals `megabytes`. For 1024 MB, Chromium in 8 s gives 128 MB/s and the client in
        // 10 s gives 102.4 MB/s, so the ratio is 0.8.
        const double mb = double(server.size()) / double(kBlock);
        const double chromiumRate = mb / chromiumSeconds;
        const double clientRate = mb / through->seconds;
        ratios.push_back(clientRate / chromiumRate);
        growths.push_back(double(through->growthKb) / 1024.0);
        std::printf("round %d: Chromium alone %.1f MB/s (its RSS +%.1f MB), through the handler %.1f MB/s, "
                    "ratio %.3f, client RSS +%.1f MB\n",
                    round, chromiumRate, double(chromiumGrowthKb) / 1024.0, clientRate, ratios.back(),
                    growths.back());
        // Flushing makes each round's line appear as it ends, even when stdout is a pipe.
        std::fflush(stdout);
    }
    std::printf("median ratio handler / Chromium alone: %.3f (goal >= 0.7)\n", median(ratios));
    // The worst round over all rounds, not the median.
    std::printf("peak client memory growth: %.1f MB (goal <= 64 MB)\n", *std::max_element(growths.begin(), growths.end()));
    tolvanctl({"close", QString::fromStdString(std::string(tolvan::kClientWindowTitle)), "--wparam", "1"});
    client->waitForExit(30000);
    return 0;
}
