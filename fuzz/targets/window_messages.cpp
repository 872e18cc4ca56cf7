// What any local process can send to a program's message socket: the bytes
// of one request, handed to the program's real listener and windows.
//
// The program here has a plain top-level window (like the client's frame),
// a top-level window that takes any message (like tolvanctl listen) and a
// child window. Properties:
//  - the plain window's procedure sees only WM_COPYDATA (sent, never posted),
//    WM_CLOSE and WM_COMMAND from the socket; the child sees nothing; show,
//    raise and activate requests reach the show handler only;
//  - a WM_COPYDATA reaches the procedure with exactly the bytes and dwData
//    that were sent;
//  - a send is answered "handled" only when the procedure ran, with the
//    procedure's result; a refused or unknown request runs nothing;
//  - a request that is cut short, carries a bad mark or announces more
//    bytes than a message may carry gets no answer and runs nothing.

#include "FuzzProperty.h"
#include "platform/ProcessIdentity.h"
#include "platform/WindowWire.h"
#include "platform/Windows.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform;
using namespace platform::detail;

struct Call {
    std::uint32_t window = 0;
    bool show = false;  // a show, raise or activate request rather than a message
    UINT message = 0;
    WPARAM wParam = 0;
    std::uint64_t dwData = 0;
    std::string bytes;
};

std::vector<Call> calls;
std::unique_ptr<Window> plain, open, child;

LRESULT resultFor(WPARAM wParam) { return LRESULT(wParam ^ 0x5A5A5A5A); }

WindowProcedure recorder(std::uint32_t* id)
{
    return [id](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        Call call{*id, false, message, wParam, 0, {}};
        if (message == WM_COPYDATA && lParam) {
            const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            call.dwData = copy->dwData;
            fuzz::require(copy->cbData == 0 || copy->lpData, "copied bytes are there");
            call.bytes.assign(static_cast<const char*>(copy->lpData), copy->cbData);
        }
        calls.push_back(call);
        return resultFor(wParam);
    };
}

std::uint32_t plainId, openId, childId;

// The reply to the request, or nothing when the connection closed without one.
std::optional<ReplyFrame> deliverRequest(const std::string& request, bool expectLaterPost)
{
    const int fd = connectToProcess(currentProcessKey(), Clock::now() + std::chrono::seconds(5));
    fuzz::require(fd >= 0, "the program's socket takes connections");
    writeAll(fd, request.data(), request.size(), Clock::now() + std::chrono::seconds(5));
    ::shutdown(fd, SHUT_WR);  // nothing more comes: an incomplete request ends now
    std::optional<ReplyFrame> reply;
    ReplyFrame frame;
    std::size_t got = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        processPendingMessages();
        pollfd entry{fd, POLLIN, 0};
        ::poll(&entry, 1, 1);
        if (!entry.revents)
            continue;
        const ssize_t n = ::recv(fd, reinterpret_cast<char*>(&frame) + got, sizeof frame - got, MSG_DONTWAIT);
        if (n > 0 && (got += std::size_t(n)) < sizeof frame)
            continue;
        if (n > 0)
            reply = frame;
        break;
    }
    ::close(fd);
    fuzz::require(Clock::now() < deadline, "every request is answered or dropped in time");
    // A post is answered before its window gets it.
    const auto postDeadline = Clock::now() + std::chrono::seconds(5);
    while (expectLaterPost && reply && reply->status == std::int32_t(ReplyStatus::Handled) && calls.empty() &&
           Clock::now() < postDeadline) {
        ::poll(nullptr, 0, 1);
        processPendingMessages();
    }
    return reply;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/tolvan-fuzz-rt-XXXXXX";
    if (!::mkdtemp(folder.data()))
        std::abort();
    ::setenv("TOLVAN_RUNTIME_DIR", folder.c_str(), 1);
    std::atexit([] { std::system(("rm -rf '" + std::string(std::getenv("TOLVAN_RUNTIME_DIR")) + "'").c_str()); });
    plain = Window::create("plain", recorder(&plainId));
    plainId = plain->handle().id;
    plain->setShowHandler([](ShowRequest request, int) {
        calls.push_back(Call{plainId, true, UINT(request), 0, 0, {}});
        return true;
    });
    open = Window::create("open", recorder(&openId));
    openId = open->handle().id;
    open->acceptAnyMessageFromOtherProcesses();
    child = Window::create("child", recorder(&childId), WindowKind::Child);
    childId = child->handle().id;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool raw = input.ConsumeIntegralInRange(0, 15) == 0;
    const bool exactSize = input.ConsumeIntegralInRange(0, 7) != 0;
    static const UINT kMessages[] = {WM_COPYDATA, WM_CLOSE, WM_COMMAND, WM_USER, WM_NULL, WM_SIZE, 0x84C, 0x659};
    RequestHeader header;
    header.magic = kRequestMagic;
    header.kind = input.ConsumeIntegralInRange<std::uint32_t>(0, 6);
    const std::uint32_t ids[] = {plainId, openId, childId, 0, 9999};
    header.windowId = ids[input.ConsumeIntegralInRange(0, 4)];
    header.message = input.ConsumeBool() ? kMessages[input.ConsumeIntegralInRange(0, 7)] : input.ConsumeIntegral<UINT>();
    header.wParam = input.ConsumeIntegral<std::uint64_t>();
    header.lParam = input.ConsumeIntegral<std::int64_t>();
    header.dwData = input.ConsumeIntegral<std::uint64_t>();
    header.showCommand = input.ConsumeIntegral<std::int32_t>();
    const std::string payload = input.ConsumeRandomLengthString(2000);
    header.payloadSize = exactSize ? std::uint32_t(payload.size()) : input.ConsumeIntegral<std::uint32_t>();

    std::string request;
    if (raw) {
        request = input.ConsumeRemainingBytesAsString();
        if (request.size() >= sizeof header)
            std::memcpy(&header, request.data(), sizeof header);
        else
            header.magic = 0;
    } else {
        request.assign(reinterpret_cast<const char*>(&header), sizeof header);
        request += payload;
    }

    const bool wellFormed = header.magic == kRequestMagic && header.payloadSize <= kMaxPayload &&
                            request.size() >= sizeof header + header.payloadSize;
    const bool isPost = header.kind == std::uint32_t(RequestKind::Post);
    calls.clear();
    const auto reply = deliverRequest(request, isPost);

    if (!wellFormed) {
        fuzz::require(!reply && calls.empty(), "a bad or short request gets no answer and runs nothing");
        return 0;
    }
    fuzz::require(reply.has_value() && reply->magic == kReplyMagic, "a whole request is answered");
    const bool handled = reply->status == std::int32_t(ReplyStatus::Handled);
    const auto kind = RequestKind(header.kind);
    const bool isMessage = kind == RequestKind::Send || kind == RequestKind::Post;
    const bool known = header.windowId == plainId || header.windowId == openId || header.windowId == childId;
    const bool crosses = header.message == WM_COPYDATA || header.message == WM_CLOSE || header.message == WM_COMMAND;
    const bool mayRun = known && header.windowId != childId && header.kind >= 1 && header.kind <= 5 &&
                        !(isPost && header.message == WM_COPYDATA) &&
                        (!isMessage || crosses || header.windowId == openId);

    fuzz::require(handled == mayRun, "exactly the requests meant to cross are handled",
                  "kind " + std::to_string(header.kind) + " window " + std::to_string(header.windowId) + " message " +
                      std::to_string(header.message) + " status " + std::to_string(reply->status));
    if (!handled) {
        fuzz::require(calls.empty(), "a refused request runs nothing");
        return 0;
    }
    if (isMessage) {
        fuzz::require(calls.size() == 1 && !calls[0].show && calls[0].window == header.windowId &&
                          calls[0].message == header.message && calls[0].wParam == header.wParam,
                      "the window gets the message once, as it was sent");
        if (kind == RequestKind::Send)
            fuzz::require(reply->result == resultFor(WPARAM(header.wParam)), "a send returns the procedure's result");
        if (header.message == WM_COPYDATA)
            fuzz::require(calls[0].dwData == header.dwData && calls[0].bytes == request.substr(sizeof header, header.payloadSize),
                          "WM_COPYDATA carries exactly the bytes sent");
    } else {
        // Show requests reach the show handler of a window that has one.
        const bool viaHandler = header.windowId == plainId;
        fuzz::require(calls.size() == (viaHandler ? 1u : 0u) && (!viaHandler || calls[0].show),
                      "show requests reach only the show handler");
    }
    return 0;
}
