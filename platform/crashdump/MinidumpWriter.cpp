/*
 * Writes the dump in one forward pass. A header and directory are reserved at offset 0, then each
 * stream's data is appended. After each stream, finishStream rewrites the header and directory so
 * the count covers it. Later streams reuse what earlier ones stored: m_maps feeds the module list
 * and stack lookup, and the contexts and stacks recorded by the thread list are reused by the
 * exception and memory lists. write() calls the stream writers in a fixed order that these
 * dependencies need.
 */
#include "platform/crashdump/MinidumpWriter.h"

#include "platform/crashdump/SignalSafe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::crashdump {
namespace {

constexpr std::size_t kRecordAlignment = 8;
constexpr std::size_t kContextAlignment = 16;

} // namespace

bool MinidumpWriter::write(int fd, const CrashDescription& crash, const ThreadCapture& threads)
{
    m_file.start(fd);
    m_header = format::Header();
    m_header.timeDateStamp = crash.time;
    m_header.streamDirectoryRva = sizeof(format::Header);
    // Reserves room for the header and the full directory right after it, so streams start after
    // both and finishStream can overwrite them in place.
    m_file.appendZeros(sizeof m_header + sizeof m_directory);
    // Loaded before any stream because the module list and every stack lookup read the mappings.
    m_maps.load();

    writeSystemInfo();
    writeMiscInfo();
    writeModuleList();
    writeThreadList(threads);
    writeException(crash, threads);
    writeMemoryList(threads);
    writeMapsText();
    // True only when the file flushed and all seven streams were recorded. A stream that failed or
    // was skipped leaves numberOfStreams below kStreamCount.
    return m_file.flush() && int(m_header.numberOfStreams) == kStreamCount;
}

void MinidumpWriter::finishStream(std::uint32_t type, format::Rva start)
{
    // Once the file has failed, the stream is not counted, so the header on disk keeps describing
    // only the streams before it.
    if (m_file.failed() || !m_file.flush())
        return;
    const std::uint32_t index = m_header.numberOfStreams;
    // The stream's size is how far the file has moved since its first byte. A stream started at
    // 200 with the position now at 256 covers 56 bytes.
    m_directory[index] = {type, {m_file.position() - start, start}};
    m_header.numberOfStreams = index + 1;
    // The header is written before the directory. Both must succeed before the hook runs, so the
    // hook only ever sees streams that are on disk.
    if (!m_file.rewrite(0, &m_header, sizeof m_header)
        || !m_file.rewrite(m_header.streamDirectoryRva, m_directory, sizeof m_directory))
        return;
    if (m_streamHook)
        m_streamHook(int(m_header.numberOfStreams));
}

void MinidumpWriter::writeSystemInfo()
{
    describeSystem(m_system);
    m_file.align(kRecordAlignment);
    // The kernel name is stored ahead of the record, outside the stream's range. The record points
    // at it only by RVA.
    m_system.info.csdVersionRva = m_file.appendString(m_system.kernelName);
    m_file.align(kRecordAlignment);
    const format::Rva start = m_file.appendRecord(m_system.info);
    finishStream(format::kSystemInfoStream, start);
}

void MinidumpWriter::writeMiscInfo()
{
    format::MiscInfo info;
    info.flags1 = format::kMiscProcessId;
    info.processId = std::uint32_t(currentProcessId());
    m_file.align(kRecordAlignment);
    finishStream(format::kMiscInfoStream, m_file.appendRecord(info));
}

void MinidumpWriter::writeModuleList()
{
    m_modules.collect(m_maps);
    const std::size_t count = m_modules.count();
    for (std::size_t i = 0; i < count; ++i) {
        const LoadedModule& module = m_modules.at(i);
        m_file.align(kRecordAlignment);
        // Names and CodeView data are appended before the list. The list's records, written
        // afterwards, then only need the RVAs saved in these arrays.
        m_moduleNames[i] =
            m_file.appendString(LoadedModules::moduleName(m_maps.name(m_maps.at(module.mappingIndex))));
        // Cleared for each module so a module without a build id gets a zero descriptor, not one
        // left from an earlier dump.
        m_codeViews[i] = {};
        if (module.image.buildIdSize > 0) {
            m_file.align(kRecordAlignment);
            m_codeViews[i].rva = m_file.appendRecord(format::kCodeViewElfBuildId);
            m_file.append(module.image.buildId, module.image.buildIdSize);
            // The record is the 4-byte signature followed directly by the build id. A 20-byte id
            // gives a dataSize of 24.
            m_codeViews[i].dataSize = sizeof format::kCodeViewElfBuildId + module.image.buildIdSize;
        }
    }
    m_file.align(kRecordAlignment);
    const format::Rva start = m_file.appendRecord(format::ListHead {std::uint32_t(count)});
    for (std::size_t i = 0; i < count; ++i) {
        const LoadedModule& module = m_modules.at(i);
        format::ModuleRecord record;
        record.baseOfImage = module.base;
        record.sizeOfImage = std::uint32_t(module.image.size);
        record.moduleNameRva = m_moduleNames[i];
        record.cvRecord = m_codeViews[i];
        m_file.appendRecord(record);
    }
    finishStream(format::kModuleListStream, start);
}

// Finds the range of stack to dump for one thread. The returned descriptor carries only a size,
// with RVA 0. writeThreadList replaces it with where the bytes land in the file.
format::MemoryDescriptor MinidumpWriter::stackOf(const CapturedThread& thread) const
{
    if (!thread.hasRegisters())
        return {};
    const std::uint64_t stackPointer = stackPointerOf(thread.context);
    const Mapping* mapping = m_maps.find(stackPointer);
    std::uint64_t start = 0;
    if (mapping && mapping->readable()) {
        // Starts kRedZone bytes below the stack pointer, clamped to the mapping. With sp
        // 0x7fff1000 in a mapping from 0x7ffe0000, the start is 0x7fff0f80.
        start = stackPointer - kRedZone < mapping->start ? mapping->start : stackPointer - kRedZone;
    } else {
        // An overflow: the stack pointer ran into the guard below the stack;
        // the stack itself starts right above.
        mapping = m_maps.findAbove(stackPointer);
        // Accepted only when a readable mapping starts within kOverflowReach above the stack
        // pointer. Otherwise the thread gets no stack memory.
        if (!mapping || !mapping->readable() || mapping->start - stackPointer > kOverflowReach)
            return {};
        start = mapping->start;
    }
    std::uint64_t end = mapping->end;
    // Keeps the part nearest the stack pointer, because the range grows upward from start.
    if (end - start > kMaxStackBytes)
        end = start + kMaxStackBytes;
    return {start, {std::uint32_t(end - start), 0}};
}

void MinidumpWriter::writeThreadList(const ThreadCapture& threads)
{
    const std::size_t count = threads.count();
    for (std::size_t i = 0; i < count; ++i) {
        const CapturedThread& thread = threads.at(i);
        m_file.align(kContextAlignment);
        format::LocationDescriptor& context = m_contexts[i];
        // Every thread gets a context of the same size, so a debugger can read each one the same
        // way.
        context.dataSize = sizeof thread.context;
        if (thread.hasRegisters()) {
            context.rva = m_file.appendRecord(thread.context);
        } else {
            CpuContext unknown;
            // A thread without registers still gets a context, but its flags name only the
            // architecture and no register group.
            unknown.contextFlags = format::kContextAmd64;
            context.rva = m_file.appendRecord(unknown);
        }
        m_stacks[i] = stackOf(thread);
        if (m_stacks[i].memory.dataSize > 0) {
            m_file.align(kContextAlignment);
            // Aligned before the stack bytes as well as before each context.
            m_stacks[i].memory = m_file.appendMemory(m_stacks[i].startOfMemoryRange, m_stacks[i].memory.dataSize);
        }
    }
    m_file.align(kRecordAlignment);
    // The count goes ahead of the records, as the list format requires. All contexts and stacks
    // were already appended above.
    const format::Rva start = m_file.appendRecord(format::ListHead {std::uint32_t(count)});
    for (std::size_t i = 0; i < count; ++i) {
        format::ThreadRecord record;
        record.threadId = std::uint32_t(threads.at(i).tid.load());
        record.stack = m_stacks[i];
        record.threadContext = m_contexts[i];
        m_file.appendRecord(record);
    }
    finishStream(format::kThreadListStream, start);
}

void MinidumpWriter::writeException(const CrashDescription& crash, const ThreadCapture& threads)
{
    if (threads.count() == 0)
        return;
    format::ExceptionStream stream;
    // Slot 0 is the crashing thread.
    stream.threadId = std::uint32_t(threads.at(0).tid.load());
    stream.exceptionRecord.exceptionCode = std::uint32_t(crash.signalNumber);
    stream.exceptionRecord.exceptionFlags = std::uint32_t(crash.signalCode);
    stream.exceptionRecord.exceptionAddress = crash.faultAddress;
    // Reuses the context the thread list already wrote for the crashing thread, so writeThreadList
    // must run first.
    stream.threadContext = m_contexts[0];
    m_file.align(kRecordAlignment);
    finishStream(format::kExceptionStream, m_file.appendRecord(stream));
}

void MinidumpWriter::writeMemoryList(const ThreadCapture& threads)
{
    std::uint32_t count = 0;
    // Counted with the same test as the loop below, so the count in the head matches the records
    // that follow.
    for (std::size_t i = 0; i < threads.count(); ++i)
        count += m_stacks[i].memory.dataSize > 0 ? 1 : 0;
    m_file.align(kRecordAlignment);
    const format::Rva start = m_file.appendRecord(format::ListHead {count});
    for (std::size_t i = 0; i < threads.count(); ++i) {
        if (m_stacks[i].memory.dataSize > 0)
            m_file.appendRecord(m_stacks[i]);
    }
    finishStream(format::kMemoryListStream, start);
}

void MinidumpWriter::writeMapsText()
{
    // If the file cannot be opened, no stream is recorded, and write() then reports false.
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    m_file.align(kRecordAlignment);
    const format::Rva start = m_file.position();
    while (true) {
        const ssize_t got = ::read(maps, m_mapsChunk, sizeof m_mapsChunk);
        // A read interrupted by a signal is retried. End of file or any other error ends the copy,
        // and the stream keeps whatever was read so far.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        m_file.append(m_mapsChunk, std::size_t(got));
    }
    ::close(maps);
    finishStream(format::kLinuxMapsStream, start);
}

} // namespace platform::crashdump
