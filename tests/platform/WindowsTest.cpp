// The window layer: finding windows by title and sending them messages,
// within one process and between real processes.

#include "ProcessTestSupport.h"
#include "TestSupport.h"

#include "platform/WindowWire.h"
#include "platform/Windows.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using testsupport::RunningProgram;

namespace {

// The helper program sits in the test folder; the command-line tool sits with the built binaries.
std::string helper() { return testsupport::testDir() + "/window_helper"; }
std::string tolvanctl() { return testsupport::binDir() + "/tolvanctl"; }

// A window program started for one test, ready once it said so.
std::unique_ptr<RunningProgram> startReady(const std::string& program, const QStringList& arguments)
{
    auto running = std::make_unique<RunningProgram>(program, arguments);
    // EXPECT rather than ASSERT: a program that never reports ready is still returned, so the test
    // goes on and the failure shows its stderr.
    EXPECT_TRUE(running->waitForLine("\"ready\":true", 20000)) << running->standardError();
    return running;
}

class WindowsTest : public ::testing::Test {
protected:
    // Each test gets its own runtime folder for its whole run; the foreground test later scans it
    // for leftover files.
    testsupport::ScopedRuntimeFolder runtime;
};

} // namespace

TEST_F(WindowsTest, SendToOwnWindowIsDirectCallAndPostWaitsForTheEventLoop)
{
    std::vector<UINT> seen;
    auto window = Window::create("own", [&](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        seen.push_back(message);
        if (message == WM_COPYDATA) {
            // In-process the sender's own record arrives.
            auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            return LRESULT(copy->cbData);
        }
        // Any other message is answered with twice its wParam, so the 21 sent below comes back as
        // 42.
        return LRESULT(wParam * 2);
    });

    EXPECT_EQ(sendMessage(window->handle(), WM_USER, 21, 0), 42);
    // cbData 7 is the length of "payload"; the handler returns cbData, so a reply of 7 shows that
    // the record reached it.
    COPYDATASTRUCT copy{0, 7, "payload"};
    EXPECT_EQ(sendMessage(window->handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)), 7);

    EXPECT_TRUE(postMessage(window->handle(), WM_USER + 1, 0, 0));
    // Only the two sends are recorded so far, because each send ran the handler before it
    // returned.
    EXPECT_EQ(seen.size(), 2u) << "a post runs from the event loop, not inside the call";
    QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back(), WM_USER + 1);

    // WM_COPYDATA carries a pointer into the sender's memory, so a post of it must fail instead of
    // being queued.
    EXPECT_FALSE(postMessage(window->handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)));
}

TEST_F(WindowsTest, FindWindowSeesTopLevelWindowsByExactTitleNewestFirst)
{
    auto first = Window::create("Tolvan站长管理工具", [](UINT, WPARAM, LPARAM) { return 0; });
    auto second = Window::create("Tolvan站长管理工具", [](UINT, WPARAM, LPARAM) { return 0; });
    auto child = Window::create("child", [](UINT, WPARAM, LPARAM) { return 0; }, WindowKind::Child);

    // Both windows share the title, and the one created later is found first.
    EXPECT_EQ(findWindow("Tolvan站长管理工具"), second->handle());
    // A prefix of the title is not a match; titles must be equal.
    EXPECT_FALSE(findWindow("Tolvan站长管理"));
    EXPECT_FALSE(findWindow("child")) << "child windows are not top-level";
    EXPECT_TRUE(isWindow(child->handle()));

    // Destroying the newer window makes the older one the match again.
    second.reset();
    EXPECT_EQ(findWindow("Tolvan站长管理工具"), first->handle());
    // Renaming takes effect at once: the old title finds nothing and the new one finds this
    // window.
    first->setTitle("renamed");
    EXPECT_FALSE(findWindow("Tolvan站长管理工具"));
    EXPECT_EQ(findWindow("renamed"), first->handle());
}

TEST_F(WindowsTest, SendFromAnotherThreadRunsOnTheOwnerThreadAndWaits)
{
    std::thread::id ranOn;
    // The handler records the thread it runs on; the final check expects the creating thread, not
    // the sender thread.
    auto window = Window::create("owner", [&](UINT, WPARAM wParam, LPARAM) -> LRESULT {
        ranOn = std::this_thread::get_id();
        return LRESULT(wParam + 1);
    });
    std::optional<LRESULT> result;
    std::thread sender([&] { result = sendMessage(window->handle(), WM_USER, 41, 0); });
    // The join comes only after the result exists, because the handler needs this owner thread,
    // and a join would block it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }));
    sender.join();
    EXPECT_EQ(*result, 42);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(WindowsTest, CopyDataCrossesProcessesByValue)
{
    // The command-line tool listens in a separate process and prints one JSON line for each
    // message it receives.
    auto listener = startReady(tolvanctl(), {"listen", "Tolvan站长管理工具"});

    // cbData 10 with "abc" and a NUL: the receiver reads "abc" and all ten bytes.
    auto sent = testsupport::runProgram(tolvanctl(), {"send-copydata", "Tolvan站长管理工具", "abc", "--cbdata", "10"});
    EXPECT_EQ(sent.exitCode, 0) << sent.err;
    // The listener answers 0, and the tool prints that reply as its result.
    EXPECT_EQ(sent.out, "{\"result\":0}\n");
    auto line = listener->readLine();
    ASSERT_TRUE(line);
    // 74 is WM_COPYDATA; the 20 hex digits are all ten bytes: the three text bytes followed by
    // zero padding.
    EXPECT_EQ(*line, R"({"msg":74,"wParam":0,"lParam":0,"dwData":0,"cbData":10,"text":"abc","hex":"61626300000000000000"})");

    // From this process, with wParam and dwData, and an empty text.
    WindowHandle window = findWindow("Tolvan站长管理工具");
    // Non-ASCII text checks that the bytes cross processes unchanged.
    std::string text = "http://127.0.0.1/任务";
    // cbData is the byte length of the UTF-8 string, not its character count.
    COPYDATASTRUCT copy{7, std::uint32_t(text.size()), text.data()};
    EXPECT_EQ(sendMessage(window, WM_COPYDATA, 3, reinterpret_cast<LPARAM>(&copy)), 0);
    line = listener->readLine();
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("\"wParam\":3"), std::string::npos) << *line;
    EXPECT_NE(line->find("\"dwData\":7"), std::string::npos) << *line;
    EXPECT_NE(line->find("\"text\":\"http://127.0.0.1/任务\""), std::string::npos) << *line;

    // An empty record with a null lpData must still arrive, with an empty text.
    COPYDATASTRUCT empty{0, 0, nullptr};
    EXPECT_EQ(sendMessage(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)), 0);
    line = listener->readLine();
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("\"cbData\":0,\"text\":\"\""), std::string::npos) << *line;
}

TEST_F(WindowsTest, CopyDataLargerThanTheSocketBuffersArrivesWhole)
{
    // The bytes come in many pieces: "abc", then zeros up to a megabyte.
    std::string received;
    auto window = Window::create("large", [&](UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message != WM_COPYDATA)
            return -1;
        auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        received.assign(static_cast<const char*>(copy->lpData), copy->cbData);
        return 1;
    });
    // A separate process sends one megabyte to this process's window, which must arrive in a
    // single WM_COPYDATA.
    RunningProgram sender(tolvanctl(), {"send-copydata", "large", "abc", "--cbdata", "1000000"});
    // waitForExit(0) only checks, so waitUntil keeps polling for up to 30 seconds.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sender.waitForExit(0); }, std::chrono::seconds(30)));
    // The tool prints the handler's reply, 1, as its result.
    EXPECT_EQ(sender.readLine(), R"({"result":1})") << sender.standardError();
    std::string expected = "abc";
    // The expected record is "abc" followed by 999997 zero bytes.
    expected.resize(1000000, '\0');
    EXPECT_TRUE(received == expected) << received.size() << " bytes";
}

TEST_F(WindowsTest, SendReturnsTheReceiversResult)
{
    // The helper's window answers every send with the value given here; the negative value must
    // survive both paths.
    auto owner = startReady(helper(), {"answer", "answering", "-12345"});
    EXPECT_EQ(sendMessage(findWindow("answering"), WM_USER, 0, 0), -12345);
    // The tool's close command, with wParam 0, gets the same answer and prints it.
    auto viaTool = testsupport::runProgram(tolvanctl(), {"close", "answering", "--wparam", "0"});
    EXPECT_EQ(viaTool.out, "{\"result\":-12345}\n");
}

TEST_F(WindowsTest, ProgramsThatSendToEachOtherDoNotDeadlock)
{
    // This thread waits in a send to the relay, which sends back to our
    // window before it answers: our window must run during our wait.
    int handledHere = 0;
    auto own = Window::create("back here", [&](UINT, WPARAM, LPARAM) -> LRESULT {
        ++handledHere;
        return 40;
    });
    own->acceptAnyMessageFromOtherProcesses();  // the relay sends WM_USER
    auto relay = startReady(helper(), {"relay", "relay", "back here"});
    EXPECT_EQ(sendMessage(findWindow("relay"), WM_USER, 0, 0), 41);
    // The handler ran exactly once, inside the wait of the send above.
    EXPECT_EQ(handledHere, 1);
}

TEST_F(WindowsTest, KilledOwnersWindowsDisappear)
{
    auto owner = startReady(helper(), {"answer", "short-lived", "1"});
    WindowHandle window = findWindow("short-lived");
    ASSERT_TRUE(window);
    // The kill is waited on, so every check below runs after the owner is gone.
    owner->kill();
    owner->waitForExit();

    EXPECT_FALSE(findWindow("short-lived"));
    EXPECT_FALSE(isWindow(window));
    EXPECT_FALSE(sendMessage(window, WM_USER, 0, 0)) << "a vanished owner fails the send at once";
    EXPECT_FALSE(postMessage(window, WM_USER, 0, 0));
    auto tool = testsupport::runProgram(tolvanctl(), {"send-copydata", "short-lived", "x"});
    // The tool reports a send to a missing window with exit code 1.
    EXPECT_EQ(tool.exitCode, 1);
}

TEST_F(WindowsTest, HungOwnerFailsTheSendAfterTheTimeout)
{
    auto owner = startReady(helper(), {"hang", "hung"});
    WindowHandle window = findWindow("hung");
    // The fifth argument is a 300 ms timeout; when it runs out, the send gives an empty result.
    EXPECT_FALSE(sendMessage(window, WM_USER, 0, 0, 300));
    // Its process still lives and still takes posts (its listener is not hung).
    EXPECT_TRUE(isWindow(window));
    EXPECT_TRUE(postMessage(window, WM_USER, 0, 0));
}

TEST_F(WindowsTest, SendToAStoppedOwnerWithAFullQueueFailsAndOwnWindowsKeepAnswering)
{
    auto owner = startReady(helper(), {"answer", "frozen", "1"});
    const WindowHandle frozen = findWindow("frozen");
    ASSERT_TRUE(frozen);
    const auto pid = pid_t(owner->pid());
    // SIGSTOP freezes the owner, and the loop below waits until the kernel reports state T
    // (stopped).
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return platformtest::statField(pid, 1) == "T"; }));
    // Its listener accepts nothing now: fill its queue of waiting connections.
    const detail::ProcessKey key{frozen.pid, frozen.processStart};
    std::vector<int> waiting;
    // The loop connects until a connect fails, with at most 1000 tries; each open descriptor stays
    // in the queue because the stopped owner never accepts it.
    for (int fd; waiting.size() < 1000 && (fd = detail::connectToProcess(key, detail::Clock::now())) >= 0;)
        waiting.push_back(fd);
    ASSERT_FALSE(waiting.empty());
    // Reaching 1000 would mean no connect ever failed.
    ASSERT_LT(waiting.size(), 1000u) << "the queue never filled";

    // A thread with a window of its own sends to the frozen owner; while it
    // waits, a send to its window from here is still answered.
    std::atomic<bool> created{false};
    std::atomic<bool> sent{false};
    WindowHandle own;
    // It starts at 99, so the final check shows the send itself stored an empty result.
    std::optional<LRESULT> frozenResult = 99;
    std::thread sender([&] {
        auto window = Window::create("waiting sender", [](UINT, WPARAM, LPARAM) -> LRESULT { return 40; });
        own = window->handle();
        created = true;
        // A 3000 ms timeout; this thread stays blocked in the send while the main thread sends to
        // its window.
        frozenResult = sendMessage(frozen, WM_USER, 0, 0, 3000);
        sent = true;
    });
    EXPECT_TRUE(testsupport::waitUntil([&] { return created.load(); }));
    if (created) {
        // The sending thread is blocked in its own send, yet its window still answers 40.
        EXPECT_EQ(sendMessage(own, WM_USER, 0, 0, 20000), 40);
    }
    // Generous: the send must end by itself, not hang in its connect.
    EXPECT_TRUE(testsupport::waitUntil([&] { return sent.load(); }, std::chrono::seconds(30)));

    ::kill(pid, SIGCONT);
    for (int fd : waiting)
        ::close(fd);
    owner->kill();
    sender.join();
    EXPECT_FALSE(frozenResult);
}

TEST_F(WindowsTest, ASenderThatStallsHoldsBackNoOtherAndEachSendersOrderIsKept)
{
    auto listener = startReady(tolvanctl(), {"listen", "busy"});
    const WindowHandle window = findWindow("busy");
    ASSERT_TRUE(window);
    // One connection that never writes, one that stops inside its request.
    const detail::ProcessKey key{window.pid, window.processStart};
    // Both stalled connections share a deadline five seconds away.
    const auto deadline = detail::Clock::now() + std::chrono::seconds(5);
    const int silent = detail::connectToProcess(key, deadline);
    const int partial = detail::connectToProcess(key, deadline);
    ASSERT_GE(silent, 0);
    ASSERT_GE(partial, 0);
    // The header names the window id and WM_USER, so it looks like the start of a real send.
    const detail::RequestHeader header{detail::kRequestMagic, std::uint32_t(detail::RequestKind::Send), window.id,
                                       WM_USER};
    // Only half of the header is written, so this connection stops inside its request.
    ASSERT_TRUE(detail::writeAll(partial, &header, sizeof header / 2, deadline));

    // Well within the five seconds the stalled connections are given.
    EXPECT_EQ(sendMessage(window, WM_USER, 1, 0, 2500), 0);
    // The posts carry wParam 2 to 20 and follow the send, which carried 1.
    for (WPARAM i = 2; i <= 20; ++i)
        EXPECT_TRUE(postMessage(window, WM_USER, i, 0)) << i;
    ::close(silent);
    ::close(partial);
    // 1024 is WM_USER; the lines must arrive in order 1 to 20, with no stalled connection in
    // between.
    for (WPARAM i = 1; i <= 20; ++i)
        ASSERT_EQ(listener->readLine(), R"({"msg":1024,"wParam":)" + std::to_string(i) + R"(,"lParam":0})");
}

TEST_F(WindowsTest, WritersOfTheForegroundWindowNeverShowEachOthersHalfWrittenRecord)
{
    // Activations race from two threads; every reading finds one of the two
    // windows, and no temporary file is left behind.
    auto first = Window::create("first", [](UINT, WPARAM, LPARAM) { return 0; });
    auto second = Window::create("second", [](UINT, WPARAM, LPARAM) { return 0; });
    first->setActive(true);
    std::atomic<bool> done{false};
    // Each thread activates its own window 1000 times, then sets done.
    auto activate = [&done](Window* window) {
        for (int i = 0; i < 1000; ++i)
            window->setActive(true);
        done = true;
    };
    std::thread one(activate, first.get());
    std::thread two(activate, second.get());
    int unreadable = 0;
    // The main thread reads the foreground window for as long as the writers run.
    while (!done) {
        const WindowHandle seen = foregroundWindow();
        // A reading that is neither window counts as one unreadable record.
        unreadable += seen != first->handle() && seen != second->handle();
    }
    one.join();
    two.join();
    EXPECT_EQ(unreadable, 0);
    // rfind at position 0 tests for a prefix: no file starting with "foreground." may remain.
    for (const auto& entry : std::filesystem::directory_iterator(runtime.path()))
        EXPECT_EQ(entry.path().filename().string().rfind("foreground.", 0), std::string::npos) << entry.path();
}

TEST_F(WindowsTest, OtherProcessesReachOnlyTopLevelWindowsAndOnlyWithMessagesMeantToCross)
{
    // Like the client's windows: a top-level window found by title and a
    // child window whose handle another process can only guess.
    RunningProgram owner(helper(), {"guarded", "guarded"});
    const auto childLine = owner.waitForLine("\"child\"", 20000);
    ASSERT_TRUE(childLine) << owner.standardError();
    // The line has the form {"child":"<handle>"}: 10 characters before the handle and 2 after it,
    // so the length is size minus 12.
    const WindowHandle child = WindowHandle::fromString(childLine->substr(10, childLine->size() - 12));
    ASSERT_TRUE(child) << *childLine;
    ASSERT_TRUE(owner.waitForLine("\"ready\":true", 20000));
    const WindowHandle top = findWindow("guarded");
    ASSERT_TRUE(top);

    // Client messages whose wParam is a pointer there (UM_SHELL_OPEN 11025,
    // UM_SCRIPT_CALL 1625), and a system message with a pointer in wParam.
    constexpr WPARAM kForeignPointer = 0xdeadbeef;
    // From another process, every one of these four is refused on both send and post.
    for (UINT message : {UINT(11025), UINT(1625), WM_USER, WM_ERASEBKGND}) {
        EXPECT_FALSE(sendMessage(top, message, kForeignPointer, 0)) << message;
        EXPECT_FALSE(postMessage(top, message, kForeignPointer, 0)) << message;
    }
    std::string text = "http://127.0.0.1/";
    COPYDATASTRUCT copy{0, std::uint32_t(text.size()), text.data()};
    // The child window refuses even WM_CLOSE and WM_COPYDATA, messages the top window accepts
    // below.
    for (UINT message : {UINT(11025), WM_CLOSE})
        EXPECT_FALSE(sendMessage(child, message, kForeignPointer, 0)) << message;
    EXPECT_FALSE(sendMessage(child, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)));

    // What the programs send each other still arrives, and nothing before it did.
    EXPECT_EQ(sendMessage(top, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)), 7);
    auto line = owner.readLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, R"({"window":"top","msg":74,"wParam":0})");
    // A posted WM_CLOSE (16) with wParam 1 reaches the top window.
    EXPECT_TRUE(postMessage(top, WM_CLOSE, 1, 0));
    EXPECT_EQ(owner.readLine().value_or(""), R"({"window":"top","msg":16,"wParam":1})");
    // IDOK arrives as wParam 1 in a WM_COMMAND (273).
    EXPECT_EQ(sendMessage(top, WM_COMMAND, IDOK, 0), 7);
    EXPECT_EQ(owner.readLine().value_or(""), R"({"window":"top","msg":273,"wParam":1})");
    EXPECT_TRUE(setForegroundWindow(top));
}

TEST_F(WindowsTest, ShowRequestsReachTheOwnersWidget)
{
    auto owner = startReady(helper(), {"widget", "widget window"});
    WindowHandle window = findWindow("widget window");
    // Visibility is polled, because the widget is shown some time after the ready line.
    ASSERT_TRUE(testsupport::waitUntil([&] { return isWindowVisible(window); }));

    // The return value is the previous visibility: true here, and false for the next call because
    // the window was hidden.
    EXPECT_TRUE(showWindow(window, SW_HIDE)) << "it was visible before";
    EXPECT_FALSE(isWindowVisible(window));
    EXPECT_FALSE(showWindow(window, SW_SHOWMAXIMIZED));
    EXPECT_TRUE(isWindowVisible(window));
    // The return value is ignored; only the minimized state is checked.
    showWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(isIconic(window));
    // This restores the minimized window and makes it the foreground window.
    switchToThisWindow(window, true);
    EXPECT_FALSE(isIconic(window));
    EXPECT_EQ(foregroundWindow(), window);

    // The tool's window listing shows the owner's pid with the state just set.
    auto listed = testsupport::runProgram(tolvanctl(), {"windows"});
    EXPECT_NE(listed.out.find("\"title\":\"widget window\",\"pid\":" + std::to_string(owner->pid()) +
                              ",\"visible\":true,\"minimized\":false"),
              std::string::npos)
        << listed.out;
}

TEST_F(WindowsTest, MessageBoxButtonsCanBePressedFromAnotherProcess)
{
    struct Case {
        QString buttons;
        const char* press;
        const char* pressed;
    };
    // Each case gives the buttons to show, the button to press, and the line the box prints: 1 for
    // ok and 2 for cancel.
    for (const Case& c : {Case{"okcancel", "ok", "{\"pressed\":1}"}, Case{"okcancel", "cancel", "{\"pressed\":2}"},
                          Case{"ok", "ok", "{\"pressed\":1}"}}) {
        SCOPED_TRACE(c.buttons.toStdString() + " " + c.press);
        RunningProgram box(helper(), {"box", "提示", c.buttons});
        // --wait lets the tool wait up to 20000 ms for the box window to appear.
        auto pressed = testsupport::runProgram(tolvanctl(), {"press", "提示", c.press, "--wait", "20000"});
        // A result of 1 means the button was found and pressed.
        EXPECT_EQ(pressed.out, "{\"result\":1}\n") << pressed.err;
        EXPECT_TRUE(box.waitForLine(c.pressed));
        EXPECT_TRUE(box.waitForExit());
    }
    // A box without Cancel ignores it and stays up.
    RunningProgram box(helper(), {"box", "提示", "ok"});
    auto ignored = testsupport::runProgram(tolvanctl(), {"press", "提示", "cancel", "--wait", "20000"});
    // A box without Cancel yields result 0, and it is still running 300 ms later.
    EXPECT_EQ(ignored.out, "{\"result\":0}\n");
    EXPECT_FALSE(box.waitForExit(300));
}

TEST_F(WindowsTest, ListenerEndsOnCloseWithNonZeroWParamOnly)
{
    auto listener = startReady(tolvanctl(), {"listen", "closing"});
    // WM_CLOSE sent with wParam 0 is logged, but the listener keeps running.
    EXPECT_EQ(testsupport::runProgram(tolvanctl(), {"close", "closing"}).out, "{\"result\":0}\n");
    EXPECT_EQ(listener->readLine(), R"({"msg":16,"wParam":0,"lParam":0})");
    EXPECT_FALSE(listener->waitForExit(300));

    // Posted with wParam 1, the close ends the listener cleanly and removes its window.
    EXPECT_EQ(testsupport::runProgram(tolvanctl(), {"close", "closing", "--wparam", "1", "--post"}).out,
              "{\"posted\":true}\n");
    EXPECT_EQ(listener->readLine(), R"({"msg":16,"wParam":1,"lParam":0})");
    EXPECT_TRUE(listener->waitForExit());
    EXPECT_EQ(listener->exitCode(), 0);
    EXPECT_FALSE(findWindow("closing"));
}
