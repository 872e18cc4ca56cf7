#pragma once
// The processor and the operating system as a dump's system information
// records them: architecture, cpuid family, model and features, the number
// of processors, the kernel's release as version numbers and its full name
// (uname) as the "service pack" text. Async-signal-safe.

#include "platform/crashdump/MinidumpFormat.h"

namespace platform::crashdump {

struct SystemDescription {
    format::SystemInfo info;
    char kernelName[512] = {};  // e.g. "Linux 6.1.0-18-amd64 #1 SMP ... x86_64"
};

void describeSystem(SystemDescription& description);

} // namespace platform::crashdump
