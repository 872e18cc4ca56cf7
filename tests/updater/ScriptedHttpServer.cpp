/*
 * Serves scripted HTTP replies on a loopback port to the code under test. The constructor binds
 * port 0 and reads back the port the system chose, then starts a thread running serve. serve polls
 * the listener every 50 ms so it notices the destructor's m_stop flag, and handles one connection
 * at a time. handle reads the request head, records it, looks up the reply for its path and writes
 * one response before shutting the write side. setReply, requests and openings share m_mutex with
 * that thread, so tests can script and inspect replies while it runs.
 */
#include "ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A status without a listed phrase gets "Status" as its reason phrase.
std::string reasonText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

void sendAll(int connection, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE in the test
        // process. An error or a zero return just stops the write without reporting anything.
        const ssize_t n = ::send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += std::size_t(n);
    }
}

} // namespace

ScriptedHttpServer::ScriptedHttpServer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the system choose a free port; getsockname writes it back into address so m_port
    // holds the real port.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // serve sees m_stop within about 50 ms, so join returns promptly. The listener is closed only
    // after the thread no longer uses it.
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

std::string ScriptedHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void ScriptedHttpServer::setReply(const std::string& path, Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_replies[path] = std::move(reply);
}

std::vector<ScriptedHttpServer::Request> ScriptedHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> ScriptedHttpServer::openings() const
{
    std::lock_guard lock(m_mutex);
    return m_openings;
}

void ScriptedHttpServer::serve()
{
    while (!m_stop) {
        pollfd waiting{m_listener, POLLIN, 0};
        // The poll timeout bounds how long shutdown waits; a timeout or error just loops back to
        // check m_stop.
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        handle(connection);
        ::close(connection);
    }
}

void ScriptedHttpServer::handle(int connection)
{
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the headers, up to 64 KiB. Each wait lasts at most 5 s,
    // after which an incomplete head is dropped without a reply.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd readable{connection, POLLIN, 0};
        if (::poll(&readable, 1, 5000) <= 0)
            break;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        // Only the first chunk received on each connection goes into m_openings.
        if (head.empty()) {
            std::lock_guard lock(m_mutex);
            m_openings.emplace_back(buffer, std::size_t(n));
        }
        head.append(buffer, std::size_t(n));
        if (head[0] < 'A' || head[0] > 'Z')
            return;  // not HTTP (a TLS handshake): hang up at once
    }
    const auto headEnd = head.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return;
    // Keeps the CRLF of the last header and drops the blank line and any body. For "GET /a
    // HTTP/1.1\r\nHost: x\r\n\r\n", head ends with "x\r\n".
    head.resize(headEnd + 2);
    const auto pathStart = head.find(' ');
    const auto pathEnd = head.find(' ', pathStart + 1);
    // The path is the text between the first two spaces of the request line, e.g. "/update.xml"
    // from "GET /update.xml HTTP/1.1".
    const std::string path = head.substr(pathStart + 1, pathEnd - pathStart - 1);

    Reply reply;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back({head, path});
        auto found = m_replies.find(path);
        if (found != m_replies.end())
            reply = found->second;
        else
            reply = Reply{404, "not found\n", {}, false};
    }
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonText(reply.status) + "\r\n";
    if (!reply.withoutLength)
        response += "Content-Length: " + std::to_string(reply.announcedLength.value_or(reply.body.size())) + "\r\n";
    if (!reply.location.empty())
        response += "Location: " + reply.location + "\r\n";
    response += "Connection: close\r\n\r\n" + reply.body;
    // After sending, the write side is shut down so the client reads end of stream. With
    // withoutLength set, that close is what ends the body.
    sendAll(connection, response);
    ::shutdown(connection, SHUT_WR);
}
