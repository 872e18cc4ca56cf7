// DownloadFile against real HTTP servers on 127.0.0.1: what counts as a
// complete download, and that a failed one never replaces the file there.
#include "ScriptedHttpServer.h"
#include "TestSupport.h"

#include "updater/DownloadFile.h"
#include "updater/UpdaterGlobals.h"

#include <gtest/gtest.h>

#include <filesystem>

using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;
using Strings = std::vector<std::string>;

namespace {

// Lists only the top level of the folder (directory_iterator does not recurse), subfolders
// included, sorted so the result can be compared with a fixed vector.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class DownloadFileTest : public ::testing::Test {
protected:
    // The program folder and g_strLastError are globals, so each test sets the first and clears
    // the second before it runs.
    void SetUp() override
    {
        SetProgramFolder(m_folder.path());
        g_strLastError.clear();
    }

    TempFolder m_folder{"fetchwell-download"};
    ScriptedHttpServer m_server;
};

TEST_F(DownloadFileTest, CompleteBodyReplacesTheFileAndAsksTheServerNotToUseACache)
{
    const std::string body(300000, 'x');
    m_server.setReply("/big.bin", {200, body});
    const std::string path = m_folder.file("big.bin");
    // Content written beforehand shows that the download replaces an existing file rather than
    // only creating a new one.
    writeFile(path, "stale content from an earlier run");

    std::string error;
    ASSERT_TRUE(DownloadFile(m_server.url("/big.bin"), path, &error)) << error;
    EXPECT_EQ(readFile(path), body);
    EXPECT_EQ(filesIn(m_folder.path()), std::vector<std::string>{"big.bin"});  // no temporary left

    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].head.find("GET /big.bin HTTP/1.1"), std::string::npos);
    EXPECT_NE(requests[0].head.find("User-Agent: test\r\n"), std::string::npos);
    EXPECT_NE(requests[0].head.find("Cache-Control: no-cache\r\n"), std::string::npos);
    EXPECT_NE(requests[0].head.find("Pragma: no-cache\r\n"), std::string::npos);
    EXPECT_TRUE(g_strLastError.empty());
}

TEST_F(DownloadFileTest, BlanksAndNonAsciiBytesTravelAsPercentEscapes)
{
    // Address as the manifest gives it -> request target the server sees.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/files/my plugin.dll", "/files/my%20plugin.dll"},
        {"/files/说明.txt", "/files/%E8%AF%B4%E6%98%8E.txt"},
        {"/get?name=a b&lang=中", "/get?name=a%20b&lang=%E4%B8%AD"},
        {"/already%20escaped%2B?x=%41", "/already%20escaped%2B?x=%41"},
    };
    for (const auto& [address, target] : cases) {
        // The reply is registered under the escaped target, and the request path is checked as
        // well, so a wrong escape fails the test.
        m_server.setReply(target, {200, "body of " + target});
        const std::string path = m_folder.file("out");
        std::string error;
        ASSERT_TRUE(DownloadFile(m_server.url(address), path, &error)) << address << ": " << error;
        EXPECT_EQ(readFile(path), "body of " + target);
        EXPECT_EQ(m_server.requests().back().path, target);
    }
    EXPECT_TRUE(g_strLastError.empty());
}

TEST_F(DownloadFileTest, BodyWithoutLengthEndsWithTheConnection)
{
    // The final flag sends the body with no announced length, so the download must treat the
    // closed connection as the end.
    m_server.setReply("/plain", {200, "until the end", {}, true});
    ASSERT_TRUE(DownloadFile(m_server.url("/plain"), m_folder.file("plain")));
    EXPECT_EQ(readFile(m_folder.file("plain")), "until the end");
}

// name gives the test name; errorPart is a piece of text that the error message must contain.
struct FailedReply {
    const char* name;
    ScriptedHttpServer::Reply reply;
    const char* errorPart;
};

// Test names show the case, not its bytes.
void PrintTo(const FailedReply& value, std::ostream* out) { *out << value.name; }

class DownloadFailureTest : public DownloadFileTest, public ::testing::WithParamInterface<FailedReply> {};

TEST_P(DownloadFailureTest, LeavesTheOldFileAndNoTemporary)
{
    m_server.setReply("/file", GetParam().reply);
    const std::string path = m_folder.file("file");
    writeFile(path, "old");

    std::string error;
    EXPECT_FALSE(DownloadFile(m_server.url("/file"), path, &error));
    EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(filesIn(m_folder.path()), std::vector<std::string>{"file"});
    // Only an address that is not one sets the last error.
    EXPECT_TRUE(g_strLastError.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, DownloadFailureTest,
    ::testing::Values(FailedReply{"NotFound", {404, "missing"}, "HTTP 404"},
                      FailedReply{"ServerError", {500, "broken"}, "HTTP 500"},
                      FailedReply{"DroppedMidFile", {200, std::string(5000, 'y'), 100000}, "partial"},
                      FailedReply{"EmptyBodyOfAnnouncedLength", {200, "", 10}, "partial"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadFileTest, UnfinishedDownloadsOfAnEarlierRunAreRemoved)
{
    // Removed: a name with ".part-" and six characters after it, also inside a subfolder. Kept:
    // one or seven characters after it, and no name before ".part-".
    const Strings leftovers = {"a.dll.part-Ab3xYz", "plugins/b.dll.part-000000"};
    const Strings kept = {"update.xml", "a.dll", "c.part-1", "d.part-toolong", ".part-abcdef", "plugins/b.dll"};
    for (const auto& names : {leftovers, kept}) {
        for (const std::string& name : names) {
            std::filesystem::create_directories(std::filesystem::path(m_folder.file(name)).parent_path());
            testsupport::writeFile(m_folder.file(name), "x");
        }
    }
    RemoveUnfinishedDownloads(m_folder.path());
    for (const std::string& name : leftovers)
        EXPECT_FALSE(std::filesystem::exists(m_folder.file(name))) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(m_folder.file(name))) << name;
}

TEST_F(DownloadFileTest, AddressesThatAreNotWebAddressesSetTheUrlError)
{
    for (const std::string url : {"", "not an address", "ftp://127.0.0.1/update.xml", "http://", "file:///etc/passwd"}) {
        g_strLastError.clear();
        std::string error;
        EXPECT_FALSE(DownloadFile(url, m_folder.file("out"), &error)) << url;
        // The error is the fixed URL prefix followed by the address as given, and the error
        // out-parameter receives the same text.
        EXPECT_EQ(g_strLastError, "URLERR：" + url);
        EXPECT_EQ(error, g_strLastError);
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("out")));
}

TEST_F(DownloadFileTest, UnreachableServerAndMissingFolderFail)
{
    std::string unreachable;
    {
        // The server goes out of scope here, so its address points at a port with nothing
        // listening.
        ScriptedHttpServer gone;  // nothing listens there once it is gone
        unreachable = gone.url("/update.xml");
    }
    std::string error;
    EXPECT_FALSE(DownloadFile(unreachable, m_folder.file("a"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("a")));

    m_server.setReply("/x", {200, "x"});
    // A missing target folder fails the download, but it is not an address error, so
    // g_strLastError stays empty.
    EXPECT_FALSE(DownloadFile(m_server.url("/x"), m_folder.file("no-such-folder/x"), &error));
    EXPECT_TRUE(g_strLastError.empty());
}

TEST_F(DownloadFileTest, HttpsAddressesSpeakTlsToTheGivenPort)
{
    // The server here speaks only plain HTTP, so the handshake cannot succeed; the test looks only
    // at the first bytes the server received.
    const std::string url = "https://127.0.0.1:" + std::to_string(m_server.port()) + "/update.xml";
    EXPECT_FALSE(DownloadFile(url, m_folder.file("update.xml")));
    const auto openings = m_server.openings();
    ASSERT_FALSE(openings.empty());
    // A TLS handshake record, not "GET ".
    EXPECT_EQ(openings[0][0], '\x16');
    // The handshake bytes never form an HTTP request, so the server records no request.
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(DownloadFileTest, HttpsChecksTheServerCertificateAlsoAfterARedirect)
{
    // A server whose certificate no authority signed: with the checks in
    // place the download fails on the certificate, not on the connection.
    TempFolder keys{"fetchwell-tls"};
    auto made = testsupport::runProgram(
        "openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-keyout", QString::fromStdString(keys.file("key.pem")), "-out",
                    QString::fromStdString(keys.file("cert.pem"))});
    // The test is skipped, not failed, where openssl cannot make a certificate.
    if (made.exitCode != 0)
        GTEST_SKIP() << "openssl cannot make a certificate: " << made.err;

    int port = 0;
    {
        // Opening a server and dropping it at once gives a port that openssl can then listen on.
        ScriptedHttpServer probe;  // a free port, released at once
        port = probe.port();
    }
    testsupport::RunningProgram tlsServer(
        "openssl", {"s_server", "-www", "-accept", QString::number(port), "-cert",
                    QString::fromStdString(keys.file("cert.pem")), "-key",
                    QString::fromStdString(keys.file("key.pem"))});
    // The download runs only after openssl prints ACCEPT, so the server is already listening.
    ASSERT_TRUE(tlsServer.waitForLine("ACCEPT", 20000)) << tlsServer.standardError();

    const std::string tlsUrl = "https://127.0.0.1:" + std::to_string(port) + "/";
    std::string error;
    EXPECT_FALSE(DownloadFile(tlsUrl, m_folder.file("page"), &error));
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;

    // A plain address the server sends on to https is followed there, with
    // the same checks.
    ScriptedHttpServer::Reply moved{301, ""};
    moved.location = tlsUrl;
    m_server.setReply("/moved", moved);
    error.clear();
    EXPECT_FALSE(DownloadFile(m_server.url("/moved"), m_folder.file("page"), &error));
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
}

} // namespace
