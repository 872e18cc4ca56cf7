/*
 * Implements the helpers that tests use to run the real programs: temporary folders, scoped
 * environment changes, polling, and child processes driven through QProcess. ScopedEnvironment
 * records each variable's earlier value before changing it and puts the values back when it goes,
 * so programs started in the meantime inherit the changes. RunningProgram keeps unread standard
 * output in a buffer between calls, so readLine and waitForLine can be mixed freely. Every wait
 * takes a deadline in milliseconds and reports failure rather than blocking without end.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

// These values are fixed when the test support is compiled, from macros the build defines.
std::string binDir() { return TOLVAN_BIN_DIR; }
std::string testDir() { return TOLVAN_TEST_DIR; }
std::string sourceDir() { return TOLVAN_SOURCE_DIR; }

TempFolder::TempFolder(const std::string& prefix)
{
    // mkdtemp replaces the six X's in place, so it needs the writable buffer that data() gives;
    // the folder is created with mode 0700.
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // Throwing here means every TempFolder that exists has a real folder behind it.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    QDir(QString::fromStdString(m_path)).removeRecursively();
}

ScopedEnvironment::ScopedEnvironment(const std::string& name, const std::optional<std::string>& value)
{
    if (value)
        set(name, *value);
    else
        unset(name);
}

ScopedEnvironment::~ScopedEnvironment()
{
    // Going backwards makes the oldest saved value win when a name was changed twice: X unset, set
    // X=a, set X=b saves [(X, none), (X, a)]; X is restored to a and then unset again, as it was
    // before.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

void ScopedEnvironment::save(const std::string& name)
{
    // Saving happens before every change, even for a name already saved, which is what the reverse
    // walk in the destructor relies on.
    const char* previous = std::getenv(name.c_str());
    m_saved.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
}

void ScopedEnvironment::set(const std::string& name, const std::string& value)
{
    save(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::unset(const std::string& name)
{
    save(name);
    unsetenv(name.c_str());
}

double median(std::vector<double> values)
{
    // The vector is taken by value, so sorting it leaves the caller's values alone.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // {3, 1, 2} sorts to {1, 2, 3} and gives 2; {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The condition is checked before the deadline, so a condition that already holds succeeds
        // even with a zero timeout.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Events are processed for up to one interval and then the thread sleeps one more, so a
        // round can take about twice the interval.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, int(interval.count()));
        QThread::msleep(interval.count());
    }
}

ProgramResult runProgram(const std::string& program, const QStringList& arguments, int timeoutMs,
                         const std::string& workingDir)
{
    QProcess process;
    if (!workingDir.empty())
        process.setWorkingDirectory(QString::fromStdString(workingDir));
    process.start(QString::fromStdString(program), arguments);
    ProgramResult result;
    // A program that never starts leaves the result at its defaults: not finished, exit code -1,
    // no output.
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        // After a kill the exit status is a crash, so the exit code below becomes -1.
        process.waitForFinished(2000);
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // The output stays in QProcess's buffers until the process ends and is read in one piece here.
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

RunningProgram::RunningProgram(const std::string& program, const QStringList& arguments,
                               const std::string& workingDir)
    : m_process(std::make_unique<QProcess>())
{
    if (!workingDir.empty())
        m_process->setWorkingDirectory(QString::fromStdString(workingDir));
    m_process->start(QString::fromStdString(program), arguments);
    // The result of the wait is not kept; started() asks the process state instead.
    m_process->waitForStarted(10000);
}

RunningProgram::~RunningProgram()
{
    if (m_process->state() != QProcess::NotRunning) {
        // Killing and waiting means that no child outlives the object.
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool RunningProgram::started() const { return m_process->state() != QProcess::NotRunning || m_process->exitCode() == 0; }
qint64 RunningProgram::pid() const { return m_process->processId(); }

std::optional<std::string> RunningProgram::readLine(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // m_buffer keeps what arrived after the last returned line, so a partial line is completed
        // on a later call.
        m_buffer += m_process->readAllStandardOutput().toStdString();
        auto end = m_buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            // A line ending in "\r\n" is returned without the '\r' as well.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        // Once the program has ended, the output is read one last time; a final piece without a
        // line end is left in the buffer and not returned.
        if (m_process->state() == QProcess::NotRunning) {
            m_buffer += m_process->readAllStandardOutput().toStdString();
            if (m_buffer.find('\n') == std::string::npos)
                return std::nullopt;
            continue;
        }
        // Waiting at most 100 ms at a time makes a process that ends without new output, or the
        // deadline, show up within 100 ms.
        m_process->waitForReadyRead(int(std::min<long long>(left, 100)));
    }
}

std::optional<std::string> RunningProgram::waitForLine(const std::string& text, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        // Only the time left is passed on, so the whole search stays within timeoutMs; lines
        // without the text are read and dropped.
        auto line = readLine(int(left));
        if (!line)
            return std::nullopt;
        if (line->find(text) != std::string::npos)
            return line;
    }
}

bool RunningProgram::waitForExit(int timeoutMs)
{
    if (m_process->state() == QProcess::NotRunning)
        return true;
    return m_process->waitForFinished(timeoutMs);
}

int RunningProgram::exitCode() const
{
    // A program ended by a signal gives -1 here, and endingSignal reports the signal instead.
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

std::optional<int> RunningProgram::endingSignal() const
{
    if (m_process->state() != QProcess::NotRunning || m_process->exitStatus() != QProcess::CrashExit)
        return std::nullopt;
    return m_process->exitCode();  // for a crash, Qt reports the signal here
}

void RunningProgram::terminate() { m_process->terminate(); }
void RunningProgram::kill() { m_process->kill(); }

std::string RunningProgram::standardError() { return m_process->readAllStandardError().toStdString(); }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // When the file cannot be opened, streaming the failed buffer writes nothing, so the result is
    // empty.
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    // trunc replaces any earlier content instead of writing over its start.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

} // namespace testsupport
