/*
 * Stops the client and then the tray tool by name, with a terminate call and a bounded wait for
 * each, and can start the client again from the program folder. StopProgram reduces the platform
 * calls to three outcomes, and StopPrograms records each outcome in the returned StoppedPrograms.
 */
#include "updater/SitePrograms.h"

#include "updater/UpdaterGlobals.h"

#include "platform/Processes.h"
#include "platform/ProgramStart.h"
#include "shared/ProgramNames.h"

namespace {

enum class StopOutcome { NotRunning, Stopped, StillRunning };

StopOutcome StopProgram(std::string_view name, int timeoutMs)
{
    const pid_t pid = platform::findProcessByName(name);
    // A pid of 0 means no process with that name was found.
    if (pid == 0)
        return StopOutcome::NotRunning;
    // A refused signal (another user's program) cannot be waited out; one
    // that finds no process found a program that ended on its own.
    if (!platform::terminateProcess(pid))
        return platform::isProcessRunning(pid) ? StopOutcome::StillRunning : StopOutcome::Stopped;
    return platform::waitForProcessEnd(pid, timeoutMs) ? StopOutcome::Stopped : StopOutcome::StillRunning;
}

} // namespace

StoppedPrograms StopPrograms(int timeoutMs)
{
    StoppedPrograms stopped;
    const StopOutcome client = StopProgram(tolvan::kClientProgram, timeoutMs);
    // Returning here leaves bTrayToolStopped false, and the tray tool is never signalled.
    if (client == StopOutcome::StillRunning) {
        stopped.strNotStopped = tolvan::kClientProgram;
        return stopped;
    }
    // A client that was not running stays false, so AnyStopped counts only programs this run
    // ended.
    stopped.bClientStopped = client == StopOutcome::Stopped;
    const StopOutcome trayTool = StopProgram(tolvan::kTrayToolProgram, timeoutMs);
    if (trayTool == StopOutcome::StillRunning)
        stopped.strNotStopped = tolvan::kTrayToolProgram;
    stopped.bTrayToolStopped = trayTool == StopOutcome::Stopped;
    return stopped;
}

bool StartClient()
{
    // Success means only that startProgram returned a value, not that the client keeps running.
    return platform::startProgram(g_strAppDir + std::string(tolvan::kClientProgram), {}).has_value();
}
