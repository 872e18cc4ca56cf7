// tolvanctl, the support staff's diagnostics tool, run as the built program:
// its exit status and output for bad usage, missing windows and regions, the
// process search, and the listener that stands in for a program's window.

#include "ProcessTestSupport.h"
#include "TestSupport.h"

#include "platform/ProgramStart.h"
#include "platform/Windows.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace platform;
using testsupport::RunningProgram;
using testsupport::runProgram;

namespace {

// Each test runs the built tool as a separate process and checks only its exit status and its
// output.
std::string tolvanctl() { return testsupport::binDir() + "/tolvanctl"; }

// Joins the arguments with spaces, so a failing expectation names the command line it came from.
std::string describe(const QStringList& arguments) { return arguments.join(' ').toStdString(); }

// True only when the one newline is the last character: "usage\n" passes, while "a\nb\n", "x" and
// "" fail.
bool isOneLine(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

class TolvanctlTest : public ::testing::Test {
protected:
    // Waits up to 20 seconds for the ready line, so that findWindow can see the listener's window.
    // If the wait times out, the test fails with the listener's stderr, but the listener is still
    // returned.
    std::unique_ptr<RunningProgram> startListener(const std::string& title)
    {
        auto listener =
            std::make_unique<RunningProgram>(tolvanctl(), QStringList{"listen", QString::fromStdString(title)});
        EXPECT_TRUE(listener->waitForLine("\"ready\":true", 20000)) << listener->standardError();
        return listener;
    }

    // The window registry entries written below live under this folder's windows subfolder.
    testsupport::ScopedRuntimeFolder runtime;
};

} // namespace

TEST_F(TolvanctlTest, BadUsageExitsTwoWithOneLineAndDoesNothing)
{
    // Missing arguments, an unknown command, malformed numbers and values one past a limit:
    // 9223372036854775808 is 2^63, 2147483648 is 2^31 and 128 is 2^7. The last case gives both
    // widths at once.
    const std::vector<QStringList> cases = {
        {},
        {"no-such-command"},
        {"listen"},
        {"show", "t", "sideways"},
        {"close", "t", "--wparam"},
        {"close", "t", "--wparam", "1x"},
        {"close", "t", "--wparam", "-1"},
        {"close", "t", "--wparam", "9223372036854775808"},
        {"send-copydata", "t", "x", "--cbdata", "-1"},
        {"send-copydata", "t", "x", "--cbdata", "16777217"},
        {"send-copydata", "t", "x", "--cbdata", "4294967296"},
        {"send-copydata", "t", "x", "--cbdata", "999999999999999"},
        {"press", "t", "ok", "--wait", "-1"},
        {"shm-write", "r", "--i32", "2147483648"},
        {"shm-write", "r", "--i32", "-2147483649"},
        {"shm-write", "r", "--i8", "128"},
        {"shm-write", "r", "--i8", "-129"},
        {"shm-write", "r", "--i8", "1", "--i32", "1"},
    };
    for (const QStringList& arguments : cases) {
        const auto result = runProgram(tolvanctl(), arguments);
        EXPECT_EQ(result.exitCode, 2) << describe(arguments);
        EXPECT_EQ(result.out, "") << describe(arguments);
        // Bad usage must leave stdout empty and explain itself in exactly one stderr line.
        EXPECT_TRUE(isOneLine(result.err)) << describe(arguments) << ": " << result.err;
    }

    // The limits themselves are taken. A region nobody holds starts from zeros.
    struct Accepted {
        QStringList arguments;
        const char* out;
    };
    // The outputs show i8 as the lowest byte of i32, since each run starts from a zeroed region.
    // 2147483647 is 0x7FFFFFFF, whose low byte 0xFF reads as -1. Writing i8 -128 gives byte 0x80,
    // which i32 reads as 128.
    for (const Accepted& c : {Accepted{{"--i32", "2147483647"}, "{\"i32\":2147483647,\"i8\":-1}\n"},
                              Accepted{{"--i32", "-2147483648"}, "{\"i32\":-2147483648,\"i8\":0}\n"},
                              Accepted{{"--i8", "-128"}, "{\"i32\":128,\"i8\":-128}\n"},
                              Accepted{{"--i8", "127"}, "{\"i32\":127,\"i8\":127}\n"}}) {
        const auto result = runProgram(tolvanctl(), QStringList{"shm-write", "r"} + c.arguments);
        EXPECT_EQ(result.exitCode, 0) << describe(c.arguments) << ": " << result.err;
        EXPECT_EQ(result.out, c.out) << describe(c.arguments);
    }

    // Help is not bad usage: it exits 0 and prints the command list on stdout.
    const auto help = runProgram(tolvanctl(), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("send-copydata"), std::string::npos) << help.out;
}

TEST_F(TolvanctlTest, WhatIsMissingOrDoesNotAnswerExitsOne)
{
    // A window the registry still lists, but whose owner no longer has it
    // (closed between the search and the request).
    auto owner = startListener("owner");
    WindowHandle gone = findWindow("owner");
    ASSERT_TRUE(gone);
    // Shifting the id yields a handle the owner process does not have. The registry file below
    // then makes findWindow resolve "gone" to it.
    gone.id += 100;
    std::ofstream(runtime.path() + "/windows/" + gone.toString())
        << "tolvan-window 1\nregistered=1\nvisible=1\nminimized=0\ntitle=gone\n";
    ASSERT_EQ(findWindow("gone"), gone);

    // "nowhere" matches no window or region, while "gone" is registered but unanswerable. Both
    // must exit 1 rather than 2.
    const std::vector<QStringList> cases = {
        {"show", "nowhere", "hide"},   {"show", "gone", "hide"},  {"close", "nowhere"},
        {"send-copydata", "gone", "x"}, {"shm-read", "nowhere"},
    };
    for (const QStringList& arguments : cases) {
        const auto result = runProgram(tolvanctl(), arguments);
        EXPECT_EQ(result.exitCode, 1) << describe(arguments);
        EXPECT_EQ(result.out, "") << describe(arguments);
        EXPECT_TRUE(isOneLine(result.err)) << describe(arguments) << ": " << result.err;
    }
}

TEST_F(TolvanctlTest, ProcsFindsAProgramOfThisLogonByName)
{
    // The helper sleeps, so it is still running while procs searches for it.
    platformtest::StartedProgram helper(platform::startProgram(platformtest::helperPath(), {"sleep"}));
    ASSERT_NE(helper.pid(), 0);
    struct Case {
        const char* text;
        std::string out;
    };
    // A found program prints its pid. No match is still success and prints pid 0.
    for (const Case& c : {Case{platformtest::kHelper, "{\"pid\":" + std::to_string(helper.pid()) + "}\n"},
                          Case{"tolvan-no-such-program", "{\"pid\":0}\n"}}) {
        const auto result = runProgram(tolvanctl(), {"procs", c.text});
        EXPECT_EQ(result.exitCode, 0) << c.text;
        EXPECT_EQ(result.out, c.out) << c.text;
    }
}

TEST_F(TolvanctlTest, ListenPrintsAnyMessageAndAnswersZero)
{
    auto listener = startListener("any");
    const WindowHandle window = findWindow("any");
    ASSERT_TRUE(window);
    // Numbers no program sends across, from the user range and beyond it.
    EXPECT_EQ(sendMessage(window, WM_USER + 77, 5, -6), 0);
    EXPECT_EQ(listener->readLine(), R"({"msg":1101,"wParam":5,"lParam":-6})");
    EXPECT_TRUE(postMessage(window, 0xC123, 1, 2));
    EXPECT_EQ(listener->readLine(), R"({"msg":49443,"wParam":1,"lParam":2})");
}

TEST_F(TolvanctlTest, ListenEndsOnTerminationOrOnCloseWithNonZeroWParam)
{
    struct Case {
        const char* how;
        std::function<void(RunningProgram&)> end;
    };
    // Each case starts a fresh listener with the same title. Ending it must give exit 0 and remove
    // its window from the registry before the next case.
    const std::vector<Case> cases = {
        {"SIGTERM", [](RunningProgram& listener) { listener.terminate(); }},
        {"sent WM_CLOSE", [](RunningProgram&) { runProgram(tolvanctl(), {"close", "ending", "--wparam", "1"}); }},
        {"posted WM_CLOSE", [](RunningProgram&) {
             runProgram(tolvanctl(), {"close", "ending", "--wparam", "7", "--post"});
         }},
    };
    for (const Case& c : cases) {
        auto listener = startListener("ending");
        c.end(*listener);
        EXPECT_TRUE(listener->waitForExit()) << c.how;
        EXPECT_EQ(listener->exitCode(), 0) << c.how;
        EXPECT_FALSE(findWindow("ending")) << c.how;
    }
}
