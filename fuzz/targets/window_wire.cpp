// The request of a window message as the owner's listener reads it from a
// connection: a fixed header, then WM_COPYDATA's bytes. The input is the
// bytes a sender writes and how they are cut into writes.
//
// Properties:
//  - a request is complete exactly when a header with the right mark and a
//    payload size within the limit has arrived with all its payload bytes,
//    and then it holds those bytes unchanged;
//  - a wrong mark or an oversized payload breaks the request as soon as the
//    header is in, and a sender that closes early leaves it broken;
//  - a request the admission turns down once its header is in is refused,
//    and the admission is asked once, with the header as it arrived;
//  - the reader never holds more payload than has arrived.

#include "FuzzProperty.h"
#include "platform/WindowWire.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform::detail;

class SocketPair {
public:
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_fds); }
    ~SocketPair()
    {
        ::close(m_fds[0]);
        if (m_fds[1] >= 0)
            ::close(m_fds[1]);
    }
    int reader() const { return m_fds[0]; }
    int writer() const { return m_fds[1]; }
    void closeWriter()
    {
        ::close(m_fds[1]);
        m_fds[1] = -1;
    }

private:
    int m_fds[2] = {-1, -1};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool fixMagic = input.ConsumeBool();
    const bool closeAtEnd = input.ConsumeBool();
    const bool admitted = input.ConsumeIntegralInRange(0, 7) != 0;
    std::vector<std::size_t> cuts;
    for (int i = input.ConsumeIntegralInRange(0, 8); i > 0; --i)
        cuts.push_back(input.ConsumeIntegralInRange<std::size_t>(1, 64));
    std::string bytes = input.ConsumeRemainingBytesAsString();

    // Most inputs carry the right mark, so the fuzzer reaches the payload.
    RequestHeader header;
    if (fixMagic && bytes.size() >= sizeof header.magic)
        std::memcpy(bytes.data(), &kRequestMagic, sizeof kRequestMagic);
    const bool headerIn = bytes.size() >= sizeof header;
    if (headerIn)
        std::memcpy(&header, bytes.data(), sizeof header);
    const bool acceptable = headerIn && header.magic == kRequestMagic && header.payloadSize <= kMaxPayload;
    const bool whole = acceptable && admitted && bytes.size() - sizeof header >= header.payloadSize;
    int admissions = 0;
    const RequestReader::Admission admit = [&](const RequestHeader& seen) {
        ++admissions;
        fuzz::require(std::memcmp(&seen, bytes.data(), sizeof seen) == 0, "the admission sees the header");
        return admitted;
    };

    SocketPair connection;
    RequestReader reader;
    RequestReader::State state = RequestReader::State::Incomplete;
    std::size_t sent = 0;
    std::size_t cut = 0;
    while (sent < bytes.size() && state == RequestReader::State::Incomplete) {
        const std::size_t piece = std::min(bytes.size() - sent, cuts.empty() ? bytes.size() : cuts[cut++ % cuts.size()]);
        const ssize_t written = ::send(connection.writer(), bytes.data() + sent, piece, MSG_NOSIGNAL);
        if (written <= 0)
            break;  // the socket's buffer is full: the reader takes what is there
        sent += std::size_t(written);
        state = reader.readAvailable(connection.reader(), admit);
        fuzz::require(reader.request().payload.size() <= sent, "the reader holds no more than has arrived");
    }
    if (state == RequestReader::State::Incomplete) {
        if (closeAtEnd)
            connection.closeWriter();
        state = reader.readAvailable(connection.reader(), admit);
    }

    const bool allSent = sent == bytes.size();
    fuzz::require(admissions <= (acceptable ? 1 : 0) && (!acceptable || !allSent || admissions == 1),
                  "an acceptable header is put to the admission once");
    if (state == RequestReader::State::Refused)
        fuzz::require(acceptable && !admitted, "only a request turned down is refused");
    if (state == RequestReader::State::Complete) {
        fuzz::require(whole, "only a whole acceptable request is complete");
        const Request& request = reader.request();
        fuzz::require(std::memcmp(&request.header, bytes.data(), sizeof header) == 0, "the header arrives unchanged");
        fuzz::require(request.payload.size() == header.payloadSize &&
                          std::equal(request.payload.begin(), request.payload.end(), bytes.begin() + sizeof header),
                      "the payload arrives unchanged");
    } else if (allSent) {
        fuzz::require(!whole, "a whole acceptable request is complete");
        if (headerIn && !acceptable)
            fuzz::require(state == RequestReader::State::Broken, "a bad header breaks the request");
        else if (headerIn && !admitted)
            fuzz::require(state == RequestReader::State::Refused, "a request turned down is refused");
        else if (closeAtEnd)
            fuzz::require(state == RequestReader::State::Broken, "a request cut short is broken");
        else
            fuzz::require(state == RequestReader::State::Incomplete, "a request still arriving waits");
    }
    return 0;
}
