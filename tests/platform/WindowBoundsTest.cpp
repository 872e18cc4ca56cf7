// What other processes can make a window owner hold through its message
// socket: a bounded number of unanswered connections and a bounded amount of
// WM_COPYDATA bytes, against a real owner process.

#include "TestSupport.h"

#include "platform/IncomingBudget.h"
#include "platform/WindowWire.h"
#include "platform/Windows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using testsupport::RunningProgram;

namespace {

// The most memory the process has held so far (VmHWM), in bytes.
std::uint64_t peakResidentBytes(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

class WindowBounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In a sanitized build the owner would also keep freed memory back
        // for its checks (quarantine), which says nothing about the bound.
        const char* options = std::getenv("ASAN_OPTIONS");
        sanitizerOptions.set("ASAN_OPTIONS", std::string(options ? options : "") + ":quarantine_size_mb=1");
        owner = std::make_unique<RunningProgram>(testsupport::testDir() + "/window_helper",
                                                 QStringList{"answer", "bounded", "7"});
        ASSERT_TRUE(owner->waitForLine("\"ready\":true", 20000)) << owner->standardError();
        window = findWindow("bounded");
        ASSERT_TRUE(window);
        key = detail::ProcessKey{window.pid, window.processStart};
    }

    std::optional<LRESULT> sendText(const std::string& text, int timeoutMs)
    {
        COPYDATASTRUCT copy{0, std::uint32_t(text.size()), text.data()};
        return sendMessage(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), timeoutMs);
    }

    testsupport::ScopedRuntimeFolder runtime;
    testsupport::ScopedEnvironment sanitizerOptions;
    std::unique_ptr<RunningProgram> owner;
    WindowHandle window;
    detail::ProcessKey key;
};

} // namespace

TEST_F(WindowBounds, ConnectionsThatAnnounceLargeMessagesHoldNoMoreThanTheByteBound)
{
    const std::uint64_t before = peakResidentBytes(owner->pid());
    // Many connections each announce the largest WM_COPYDATA and stream its
    // bytes as fast as the owner takes them, all but the last chunk, so none
    // is answered and gives its place back. Unbounded, the owner would hold
    // every byte: a gigabyte.
    detail::RequestHeader header{detail::kRequestMagic, std::uint32_t(detail::RequestKind::Send), window.id,
                                 WM_COPYDATA};
    header.payloadSize = kMaxCopyDataSize;
    struct Flow {
        int fd;
        std::uint64_t sent = 0;
        bool refused = false;
    };
    std::vector<Flow> flows;
    for (std::size_t i = 0; i < detail::kMaxUnansweredConnections; ++i) {
        const int fd = detail::connectToProcess(key, detail::Clock::now() + std::chrono::seconds(2));
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(detail::writeAll(fd, &header, sizeof header, detail::Clock::now() + std::chrono::seconds(2)));
        flows.push_back({fd});
    }
    const std::string chunk(64 * 1024, 'x');
    const auto start = detail::Clock::now();
    const auto until = start + std::chrono::seconds(3);  // within the owner's five seconds
    bool moving = true;
    while (moving && detail::Clock::now() < until) {
        moving = false;
        for (Flow& flow : flows) {
            if (flow.refused || flow.sent + chunk.size() >= kMaxCopyDataSize)
                continue;
            const ssize_t written = ::send(flow.fd, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (written > 0)
                flow.sent += std::uint64_t(written);
            else if (errno != EAGAIN && errno != EWOULDBLOCK)
                flow.refused = true;  // the owner answered and closed
            moving = true;
        }
    }
    const std::uint64_t held = peakResidentBytes(owner->pid()) - before;
    // A refused connection has its answer; one that fits gets none and is
    // cut off after five seconds.
    std::size_t refused = 0;
    for (Flow& flow : flows) {
        const auto reply = detail::readReply(flow.fd, start + std::chrono::seconds(8));
        refused += reply && reply->status == std::int32_t(detail::ReplyStatus::Refused);
    }
    for (const Flow& flow : flows)
        ::close(flow.fd);

    const std::size_t fitting = detail::kMaxHeldBytes / kMaxCopyDataSize;
    EXPECT_EQ(refused, flows.size() - fitting) << "all but the messages that fit are refused at once";
    // The bound, with room for the growth of the buffers (doubled while they
    // grow) and, in a sanitized build, the freed memory held back for checks.
    EXPECT_LT(held, 3 * detail::kMaxHeldBytes) << held / (1024 * 1024) << " MiB";

    // A small message always fits, and afterwards everything is given back.
    EXPECT_EQ(sendText("http://127.0.0.1/", 5000), 7);
}

TEST_F(WindowBounds, SilentConnectionsTakeEveryPlaceOnlyUntilTheyAreCutOff)
{
    std::vector<int> silent;
    for (std::size_t i = 0; i < detail::kMaxUnansweredConnections; ++i) {
        const int fd = detail::connectToProcess(key, detail::Clock::now() + std::chrono::seconds(2));
        ASSERT_GE(fd, 0);
        silent.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all accepted
    // Every place is taken: a send waits in the socket's queue.
    EXPECT_FALSE(sendText("first", 1000));
    // The silent connections are cut off after five seconds; the waiting
    // send then gets its place.
    const auto start = detail::Clock::now();
    EXPECT_EQ(sendText("second", 15000), 7);
    EXPECT_LT(detail::Clock::now() - start, std::chrono::seconds(8));
    for (int fd : silent)
        ::close(fd);
    EXPECT_EQ(sendText("third", 2000), 7);
}

TEST(WindowMessageSize, ALargerWmCopyDataThanTheLimitFailsAtTheSender)
{
    testsupport::ScopedRuntimeFolder runtime;
    RunningProgram owner(testsupport::testDir() + "/window_helper", {"answer", "sized", "3"});
    ASSERT_TRUE(owner.waitForLine("\"ready\":true", 20000));
    const WindowHandle window = findWindow("sized");
    std::string bytes(kMaxCopyDataSize + 1, 'a');
    COPYDATASTRUCT copy{0, std::uint32_t(bytes.size()), bytes.data()};
    EXPECT_FALSE(sendMessage(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)));
    copy.cbData = kMaxCopyDataSize;
    EXPECT_EQ(sendMessage(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), 20000), 3);
}
