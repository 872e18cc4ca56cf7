#pragma once
// Crash dumps: a program that crashes leaves a minidump of itself beside
// its executable, which a developer opens with a standard debugger (lldb on
// Debian) to see every thread, the loaded modules and the faulting line.
//
// armCrashDumps() installs the process-wide handler for the fault signals
// (segmentation fault, bus error, illegal instruction, floating-point
// exception, and abort, which an uncaught C++ exception ends in). When one of
// them arrives, the handler
//   1. marks a dump as in progress (an atomic compare-and-exchange that
//      records the writing thread): at most one dump per process;
//   2. stops the other threads and records their registers (ThreadCapture.h);
//   3. creates "<program folder>/Dump" (one level) and the file
//      "<login name>_<YYYYMMDD>_<HHMMSS>.dmp" in it, always anew, readable by
//      the user only (DumpFileName.h has the rule for the name);
//   4. writes the minidump (MinidumpWriter.h) with the exception of the
//      crashing thread;
//   5. ends the process with the signal's own default action, so its parent
//      and the shell see the crash. No window, no prompt.
// Any failure on the way (no folder, a full disk) only means less or no dump;
// the process still ends.
//
// Several crashes:
//  - A second thread that crashes while the dump is written waits (up to
//    kSecondCrashWaitMs) until the dump is complete and then ends the process
//    by its own signal; it never starts a second file, and never cuts the
//    first one short by ending the process early.
//  - A crash inside the writer ends the process at once, by the signal of the
//    first crash, without a second file. The dump keeps the streams finished
//    before it.
//  - A forked child that has not yet started another program writes no dump.
//
// Everything the handler does is async-signal-safe: no allocation, no locks,
// no stdio. The memory it needs (about 2.5 MiB) and an alternate signal
// stack for the arming thread (so a stack overflow there is dumped too) are
// set aside, and committed, by armCrashDumps().
//
// Limits: x86-64 only (false elsewhere). Another thread's stack overflow ends
// the process without a dump (the handler has no stack to run on). The
// handler replaces earlier handlers of these signals and does not call them.
// Sanitizers (ASan, UBSan) install their own fault handlers; do not arm in
// such builds.

namespace platform {

// Arms the writer for this process; call it early, before other threads and
// the browser engine start. True when armed (also when it already was).
bool armCrashDumps();

namespace crashdump {

inline constexpr const char* kDumpFolderName = "Dump";
inline constexpr int kSecondCrashWaitMs = 30000;

// For tests: called inside the crashing process's fault handler with 0
// before the other threads are stopped, then after each stream the writer
// completes with the number completed so far.
void setProgressHookForTests(void (*hook)(int streamsWritten));

} // namespace crashdump
} // namespace platform
