#pragma once
// Stopping and starting the two other programs of the installation.

#include <string>

// How long Fetchwell waits for a terminated program to end. A program that
// outlasts it (one stuck in the kernel), or one it may not terminate at all
// (another user's), fails the update before anything is downloaded or
// replaced.
inline constexpr int kStopTimeoutMs = 10000;

struct StoppedPrograms {
    bool bClientStopped = false;    // TolvanClient was running and has ended
    bool bTrayToolStopped = false;  // MerivoSiteSystem was running and has ended
    std::string strNotStopped;      // the program that still runs; empty: none

    bool AllStopped() const { return strNotStopped.empty(); }
    bool AnyStopped() const { return bClientStopped || bTrayToolStopped; }
};

// Terminates TolvanClient, then MerivoSiteSystem (the first process whose
// executable name contains the program's name), waiting up to `timeoutMs`
// for each to end. Stops at a program that cannot be stopped: the ones after
// it are left alone. A program that is not running is skipped.
StoppedPrograms StopPrograms(int timeoutMs = kStopTimeoutMs);

// Starts the program folder's TolvanClient by its full path, without
// arguments; the client starts the tray tool itself.
bool StartClient();
