/*
 * Finds the ELF images in the parsed mappings: each readable file mapping at offset 0, and the
 * vDSO, is probed with describeElfImage. That function reads the ELF and program headers through
 * readOwnMemory, spans the PT_LOAD segments to get the image size and takes the GNU build id from
 * a PT_NOTE segment via findBuildId. collect keeps, in mapping order, the images that have an
 * executable segment and are really mapped executable. The module that contains this code is moved
 * to the front.
 */
#include "platform/crashdump/LoadedModules.h"

#include "platform/crashdump/SignalSafe.h"

#include <cstring>
#include <elf.h>

namespace platform::crashdump {
namespace {

constexpr std::string_view kVdsoMapping = "[vdso]";
constexpr std::string_view kVdsoName = "linux-vdso.so.1";
constexpr std::string_view kDeletedMark = " (deleted)";
constexpr std::uint64_t kPageSize = 4096;
constexpr std::size_t kMaxProgramHeaders = 512;
// Only this many bytes of a note segment are read, so a build id placed beyond them is not found.
constexpr std::size_t kMaxNoteBytes = 1024;  // the build id note comes first or second

std::size_t alignUp(std::size_t value, std::size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

bool readProgramHeader(std::uint64_t base, const Elf64_Ehdr& header, std::size_t index, Elf64_Phdr& program)
{
    return readOwnMemory(&program, base + header.e_phoff + index * sizeof(Elf64_Phdr), sizeof program);
}

} // namespace

std::size_t findBuildId(const std::uint8_t* notes, std::size_t size, std::size_t alignment,
                        std::uint8_t* buildId, std::size_t capacity)
{
    // Any alignment other than 8, including 0 and 1, is treated as 4.
    if (alignment != 8)
        alignment = 4;
    std::size_t at = 0;
    while (at + sizeof(Elf64_Nhdr) <= size) {
        Elf64_Nhdr note;
        std::memcpy(&note, notes + at, sizeof note);
        const std::size_t nameAt = at + sizeof note;
        // Rejecting sizes larger than the block keeps the sums below from overflowing before the
        // bounds check.
        if (note.n_namesz > size || note.n_descsz > size)
            return 0;
        // Name and descriptor are each padded to the alignment: the 12-byte header plus the 4-byte
        // "GNU" name puts the descriptor at offset 16.
        const std::size_t descAt = alignUp(nameAt + note.n_namesz, alignment);
        const std::size_t next = alignUp(descAt + note.n_descsz, alignment);
        if (descAt + note.n_descsz > size)
            return 0;
        if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(notes + nameAt, "GNU", 4) == 0) {
            // A build id that does not fit the caller's buffer gives 0 rather than a cut id.
            if (note.n_descsz == 0 || note.n_descsz > capacity)
                return 0;
            std::memcpy(buildId, notes + descAt, note.n_descsz);
            return note.n_descsz;
        }
        at = next;
    }
    return 0;
}

bool describeElfImage(std::uint64_t base, ElfImage& image)
{
    // Reset first, so a false return leaves no stale size or build id.
    image = ElfImage();
    Elf64_Ehdr header;
    // The program header count is capped so a corrupt header cannot drive the loops over thousands
    // of entries.
    if (!readOwnMemory(&header, base, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr)
        || header.e_phnum == 0 || header.e_phnum > kMaxProgramHeaders)
        return false;

    // The segment that maps file offset 0 is at `base`; the others are
    // placed relative to it.
    bool haveLoad = false;
    std::uint64_t firstStart = 0, lastEnd = 0;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program;
        if (!readProgramHeader(base, header, i, program))
            return false;
        if (program.p_type != PT_LOAD)
            continue;
        // p_vaddr - p_offset is the link address that file offset 0 would have for this segment;
        // the lowest one corresponds to `base`.
        const std::uint64_t start = program.p_vaddr - program.p_offset;
        if (!haveLoad || start < firstStart)
            firstStart = start;
        if (program.p_vaddr + program.p_memsz > lastEnd)
            lastEnd = program.p_vaddr + program.p_memsz;
        if (program.p_flags & PF_X)
            image.hasCode = true;
        haveLoad = true;
    }
    if (!haveLoad || lastEnd <= firstStart)
        return false;
    // Example: a lowest start of 0 and a highest end of 0x5123 give a size of 0x6000.
    image.size = alignUp(lastEnd - firstStart, kPageSize);
    // bias turns link addresses into run-time addresses; with firstStart 0 it is simply base,
    // added to each p_vaddr.
    const std::uint64_t bias = base - firstStart;

    // Stops at the first note segment that yields a build id.
    for (std::size_t i = 0; i < header.e_phnum && image.buildIdSize == 0; ++i) {
        Elf64_Phdr program;
        if (!readProgramHeader(base, header, i, program) || program.p_type != PT_NOTE)
            continue;
        std::uint8_t notes[kMaxNoteBytes];
        // A note segment larger than the local buffer is cut short; findBuildId then stops at the
        // first note that no longer fits.
        const std::size_t size = program.p_filesz < sizeof notes ? std::size_t(program.p_filesz) : sizeof notes;
        if (readOwnMemory(notes, bias + program.p_vaddr, size))
            image.buildIdSize = std::uint8_t(
                findBuildId(notes, size, std::size_t(program.p_align), image.buildId, sizeof image.buildId));
    }
    return true;
}

std::string_view LoadedModules::moduleName(std::string_view mappingName)
{
    if (mappingName == kVdsoMapping)
        return kVdsoName;
    // The size check leaves a name that is only " (deleted)" unchanged.
    if (mappingName.size() > kDeletedMark.size() && mappingName.ends_with(kDeletedMark))
        mappingName.remove_suffix(kDeletedMark.size());
    return mappingName;
}

void LoadedModules::collect(const MemoryMaps& maps)
{
    m_count = 0;
    // The address of a function in this file marks the module that holds this code; that module is
    // moved first.
    const auto programAddress = reinterpret_cast<std::uint64_t>(&describeElfImage);
    for (std::size_t i = 0; i < maps.count() && m_count < kMaxModules; ++i) {
        const Mapping& mapping = maps.at(i);
        const std::string_view name = maps.name(mapping);
        // Only a mapping with a path, an inode and file offset 0 can start with an ELF header.
        // Anonymous and pseudo mappings are skipped, except the vDSO.
        const bool file = !name.empty() && name.front() == '/' && mapping.offset == 0 && mapping.inode != 0;
        if (!(file || name == kVdsoMapping) || !mapping.readable())
            continue;
        // The next free slot is filled here. A rejected image leaves m_count unchanged, so the
        // slot is reused by the next candidate.
        LoadedModule& module = m_modules[m_count];
        module.base = mapping.start;
        module.mappingIndex = i;
        if (!describeElfImage(mapping.start, module.image) || !module.image.hasCode)
            continue;
        // A file the program only reads (mapped without execute rights) is
        // no loaded module.
        bool mappedAsCode = mapping.executable();
        // Searches later mappings within the image's span for an executable mapping of the same
        // file (same inode and device).
        for (std::size_t j = i + 1; j < maps.count() && !mappedAsCode; ++j) {
            const Mapping& next = maps.at(j);
            // Mappings are in ascending address order, so the first one starting past the image
            // ends the search.
            if (next.start >= module.base + module.image.size)
                break;
            mappedAsCode = next.executable() && next.sameFileAs(mapping);
        }
        if (!mappedAsCode)
            continue;
        if (programAddress >= module.base && programAddress < module.base + module.image.size && m_count > 0) {
            // The running program first, as debuggers expect.
            const LoadedModule program = module;
            // The copy taken above is needed because this shift overwrites slot m_count, which
            // holds the new module.
            for (std::size_t k = m_count; k > 0; --k)
                m_modules[k] = m_modules[k - 1];
            m_modules[0] = program;
        }
        ++m_count;
    }
}

} // namespace platform::crashdump
