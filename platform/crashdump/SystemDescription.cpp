/*
 * Fills the dump's system information record from the processor and the kernel. cpuid gives the
 * vendor, family, model, stepping and feature words. The affinity mask gives the processor count.
 * uname gives the release numbers and the full kernel name, which is kept as text for the record's
 * version string.
 */
#include "platform/crashdump/SystemDescription.h"

#include "platform/crashdump/SignalSafe.h"

#include <sched.h>
#include <string_view>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace platform::crashdump {
namespace {

void describeProcessor(format::SystemInfo& info)
{
#if defined(__x86_64__)
    info.processorArchitecture = format::kProcessorArchitectureAmd64;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        info.cpu.vendorId[0] = ebx;
        info.cpu.vendorId[1] = edx;
        info.cpu.vendorId[2] = ecx;
    }
    const bool amd = info.cpu.vendorId[0] == 0x68747541;  // "Auth"enticAMD
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        info.cpu.versionInformation = eax;
        info.cpu.featureInformation = edx;
        // Base family and model, widened by the extended fields where applicable. eax 0x000906ea
        // gives family 6 and model 0x0e + (9 << 4) = 0x9e, so processorRevision is 0x9e0a.
        unsigned family = (eax >> 8) & 0xf;
        unsigned model = (eax >> 4) & 0xf;
        if (family == 0xf)
            family += (eax >> 20) & 0xff;
        if (family == 0x6 || family >= 0xf)
            model += ((eax >> 16) & 0xf) << 4;
        info.processorLevel = std::uint16_t(family);
        info.processorRevision = std::uint16_t(model << 8 | (eax & 0xf));
    }
    if (amd && __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx))
        info.cpu.amdExtendedCpuFeatures = edx;
#endif
}

int processorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this process may run on. A failed or zero result is reported as one
    // processor.
    if (::syscall(SYS_sched_getaffinity, 0, sizeof set, &set) <= 0)
        return 1;
    return CPU_COUNT(&set);
}

// "6.1.0-18-amd64" gives 6, 1 and 0.
void kernelVersion(std::string_view release, format::SystemInfo& info)
{
    std::uint32_t* fields[] = {&info.majorVersion, &info.minorVersion, &info.buildNumber};
    std::size_t at = 0;
    for (std::uint32_t* field : fields) {
        std::uint64_t value = 0;
        // Stops at the first field that has no number or is not followed by a dot. The remaining
        // fields keep their zero. "5.15" sets 5 and 15 and leaves buildNumber 0.
        if (!parseDecimal(release, at, value))
            return;
        *field = std::uint32_t(value);
        if (at >= release.size() || release[at] != '.')
            return;
        ++at;
    }
}

} // namespace

void describeSystem(SystemDescription& description)
{
    format::SystemInfo& info = description.info;
    // Reset first so fields not filled later, such as the cpu words off x86-64, are zero and not
    // left from an earlier call.
    info = format::SystemInfo();
    info.platformId = format::kPlatformLinux;
    describeProcessor(info);
    const int processors = processorCount();
    // Clamped because the record holds the count in one byte.
    info.numberOfProcessors = std::uint8_t(processors > 255 ? 255 : processors);

    // Construction already terminates the buffer, so if uname fails the kernel name is an empty
    // string. Overflow of the name is not checked, so a long name is simply cut.
    FixedText name(description.kernelName, sizeof description.kernelName);
    struct utsname system {};
    if (::syscall(SYS_uname, &system) == 0) {
        kernelVersion(system.release, info);
        name.append(system.sysname).append(' ').append(system.release).append(' ').append(system.version);
        name.append(' ').append(system.machine);
    }
}

} // namespace platform::crashdump
