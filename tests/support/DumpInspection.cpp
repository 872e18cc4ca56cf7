/*
 * Reads minidump files from the crash dump writer back into DumpRecords for tests, and collects
 * outside views of them. readDumpRecords loads the whole file into FileBytes and checks the
 * header. It then walks the stream directory and passes each entry to readStream, which fills the
 * matching fields; any record or range reaching past the end of the file fails the whole read. The
 * other helpers list a folder in sorted order, turn dump file names into UTC seconds, get a file's
 * build id from readelf, and run lldb in batch mode over a dump to gather its thread list and
 * backtrace.
 */
#include "DumpInspection.h"

#include "TestSupport.h"
#include "platform/crashdump/MinidumpFormat.h"

#include <QByteArray>
#include <QDateTime>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <regex>
#include <sstream>
#include <unistd.h>

// A weak declaration: its address is null unless a sanitizer runtime defines it, which
// underSanitizer tests.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace testsupport {
namespace format = platform::crashdump::format;

namespace {

// Reads records out of the whole file, refusing anything outside it.
class FileBytes {
public:
    explicit FileBytes(std::string bytes) : m_bytes(std::move(bytes)) {}

    template <typename Record>
    bool read(std::uint64_t offset, Record& record) const
    {
        // The record must end at or before the end of the file: in a 100-byte file, an 8-byte
        // record at offset 92 is read and one at 93 is refused.
        if (offset + sizeof record > m_bytes.size())
            return false;
        std::memcpy(&record, m_bytes.data() + offset, sizeof record);
        return true;
    }
    bool covers(const format::LocationDescriptor& location) const
    {
        // The sum is taken in 64 bits, so an rva near the 32-bit limit plus its size cannot wrap
        // around and pass.
        return std::uint64_t(location.rva) + location.dataSize <= m_bytes.size();
    }
    std::string text(const format::LocationDescriptor& location) const
    {
        // A range outside the file gives an empty string.
        return covers(location) ? m_bytes.substr(location.rva, location.dataSize) : std::string();
    }
    std::optional<std::string> string(format::Rva rva) const
    {
        format::StringHead head;
        // A string is a 4-byte byte length followed by UTF-16 units; the check covers both the
        // head and the units.
        if (!read(rva, head) || rva + 4ull + head.length > m_bytes.size())
            return std::nullopt;
        // The length counts bytes, so there are half as many units; they are converted to UTF-8.
        std::u16string units(head.length / 2, u'\0');
        std::memcpy(units.data(), m_bytes.data() + rva + 4, head.length);
        return QString::fromStdU16String(units).toStdString();
    }

private:
    std::string m_bytes;
};

// Returns false to reject the whole dump; stream types it does not know are accepted unread.
bool readStream(const FileBytes& file, const format::Directory& entry, DumpRecords& records)
{
    const format::LocationDescriptor& at = entry.location;
    if (!file.covers(at))
        return false;
    // Each list is a 4-byte count followed by its records, so record i starts at rva + 4 + i *
    // size.
    format::ListHead list;
    switch (entry.streamType) {
    case format::kSystemInfoStream: {
        format::SystemInfo info;
        if (!file.read(at.rva, info))
            return false;
        records.processorArchitecture = info.processorArchitecture;
        records.platformId = info.platformId;
        return true;
    }
    case format::kMiscInfoStream: {
        format::MiscInfo info;
        if (!file.read(at.rva, info))
            return false;
        records.processId = info.processId;
        return true;
    }
    case format::kThreadListStream:
        if (!file.read(at.rva, list))
            return false;
        for (std::uint32_t i = 0; i < list.count; ++i) {
            format::ThreadRecord thread;
            // Each thread's stack memory and context must lie inside the file.
            if (!file.read(at.rva + 4 + i * sizeof thread, thread) || !file.covers(thread.stack.memory)
                || !file.covers(thread.threadContext))
                return false;
            records.threads.push_back(pid_t(thread.threadId));
            // threadHasStack runs parallel to threads, one entry per thread.
            records.threadHasStack.push_back(thread.stack.memory.dataSize > 0);
        }
        return true;
    case format::kModuleListStream:
        if (!file.read(at.rva, list))
            return false;
        for (std::uint32_t i = 0; i < list.count; ++i) {
            format::ModuleRecord module;
            if (!file.read(at.rva + 4 + i * sizeof module, module))
                return false;
            const auto name = file.string(module.moduleNameRva);
            if (!name || !file.covers(module.cvRecord))
                return false;
            // The CodeView record: the ELF build id signature, then the id.
            const QByteArray codeView = QByteArray::fromStdString(file.text(module.cvRecord));
            std::uint32_t signature = 0;
            // An empty CodeView record is allowed; a non-empty one needs more than the 4-byte
            // signature, and the signature must match.
            if (!codeView.isEmpty()) {
                if (codeView.size() <= 4)
                    return false;
                std::memcpy(&signature, codeView.data(), 4);
                if (signature != format::kCodeViewElfBuildId)
                    return false;
            }
            // The build id is the rest of the record after the signature, in hex.
            records.modules.push_back(
                {*name, module.baseOfImage, module.sizeOfImage, codeView.mid(4).toHex().toStdString()});
        }
        return true;
    case format::kMemoryListStream:
        if (!file.read(at.rva, list))
            return false;
        for (std::uint32_t i = 0; i < list.count; ++i) {
            format::MemoryDescriptor range;
            if (!file.read(at.rva + 4 + i * sizeof range, range) || !file.covers(range.memory))
                return false;
        }
        // Only the count of ranges is kept, once every range has been checked.
        records.memoryRanges = list.count;
        return true;
    case format::kExceptionStream: {
        format::ExceptionStream exception;
        if (!file.read(at.rva, exception) || !file.covers(exception.threadContext))
            return false;
        records.exceptionThread = pid_t(exception.threadId);
        records.exceptionCode = exception.exceptionRecord.exceptionCode;
        records.exceptionAddress = exception.exceptionRecord.exceptionAddress;
        return true;
    }
    case format::kLinuxMapsStream:
        records.maps = file.text(at);
        return true;
    default:
        return true;
    }
}

} // namespace

std::vector<std::string> filesIn(const std::string& folder)
{
    // Errors are ignored, so a missing folder gives an empty list; the names are sorted to make
    // comparisons stable.
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string loginName()
{
    const passwd* entry = getpwuid(geteuid());
    // Empty when the effective user has no passwd entry.
    return entry ? entry->pw_name : std::string();
}

bool underSanitizer() { return &__sanitizer_print_stack_trace != nullptr; }

std::optional<std::int64_t> utcSecondsFromDumpName(const std::string& name, const std::string& user)
{
    static const std::regex shape(R"(^(.+)_(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})\.dmp$)");
    std::smatch match;
    // The name must be the user, an underscore, eight date digits, an underscore, six time digits,
    // and ".dmp".
    if (!std::regex_match(name, match, shape) || match[1] != user)
        return std::nullopt;
    const int year = std::stoi(match[2]), month = std::stoi(match[3]), day = std::stoi(match[4]);
    const int printedHour = std::stoi(match[5]), minute = std::stoi(match[6]), second = std::stoi(match[7]);
    // The printed hour is 8 ahead of UTC, so 8 to 31 map to 0 to 23: printed 09 gives 01 UTC.
    if (printedHour < 8 || printedHour > 31 || minute > 59 || second > 59)
        return std::nullopt;
    const QDateTime time(QDate(year, month, day), QTime(printedHour - 8, minute, second), Qt::UTC);
    // QDateTime rejects dates that do not exist, such as day 31 of a 30-day month.
    if (!time.isValid())
        return std::nullopt;
    return time.toSecsSinceEpoch();
}

std::optional<DumpRecords> readDumpRecords(const std::string& path)
{
    const FileBytes file(readFile(path));
    format::Header header;
    if (!file.read(0, header) || header.signature != format::kSignature
        || (header.version & 0xffff) != format::kVersion)
        return std::nullopt;
    DumpRecords records;
    records.streamCount = header.numberOfStreams;
    for (std::uint32_t i = 0; i < header.numberOfStreams; ++i) {
        format::Directory entry;
        if (!file.read(header.streamDirectoryRva + i * sizeof entry, entry) || !readStream(file, entry, records))
            return std::nullopt;
        // The stream types are kept in directory order.
        records.streamTypes.push_back(entry.streamType);
    }
    return records;
}

std::string buildIdOfFile(const std::string& path)
{
    // readelf -n prints the notes; the first "Build ID:" hex run is taken, and a missing one gives
    // an empty string.
    const ProgramResult notes = runProgram("readelf", {"-n", QString::fromStdString(path)});
    std::smatch match;
    static const std::regex buildId(R"(Build ID: ([0-9a-f]+))");
    return std::regex_search(notes.out, match, buildId) ? match[1].str() : std::string();
}

bool lldbAvailable() { return !QStandardPaths::findExecutable("lldb").isEmpty(); }

LldbView lldbView(const std::string& dump, const std::string& program)
{
    LldbView view;
    const ProgramResult result = runProgram(
        "lldb",
        {"--batch", "--no-lldbinit", "-c", QString::fromStdString(dump), QString::fromStdString(program), "-o",
         "thread list", "-o", "bt 40"},
        180000);
    view.ran = result.finished;
    view.output = result.out;
    // A leading star marks the selected thread; the rest of the line is kept as its description.
    static const std::regex threadLine(R"(^([* ]) thread #\d+: tid = (\d+), (.*)$)");
    std::istringstream lines(result.out);
    bool inBacktrace = false;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, threadLine)) {
            view.threads.push_back({pid_t(std::stol(match[2])), match[1] == "*", match[3]});
            continue;
        }
        // Every line after the echoed "(lldb) bt" command belongs to the backtrace; thread lines
        // are taken before this by the continue above.
        if (line.rfind("(lldb) bt", 0) == 0)
            inBacktrace = true;
        else if (inBacktrace)
            view.backtrace += line + "\n";
    }
    return view;
}

} // namespace testsupport
