#include "updater/UpdateRun.h"

#include "updater/DownloadFile.h"
#include "updater/DownloadUpdateFiles.h"
#include "updater/InstallPaths.h"
#include "updater/InstalledVersion.h"
#include "updater/InterruptedUpdate.h"
#include "updater/ParseManifest.h"
#include "updater/ReplaceTransaction.h"
#include "updater/SitePrograms.h"
#include "updater/UpdateLock.h"
#include "updater/UpdateLog.h"
#include "updater/UpdaterGlobals.h"
#include "updater/UpdaterTexts.h"
#include "updater/UserPrompt.h"

#include "shared/ProgramNames.h"

namespace {

// True when the user pressed OK. Without a display the question counts as
// Cancel, and the log says why.
bool UserAgrees(CUserPrompt& prompt, std::string_view question)
{
    const PromptAnswer answer = prompt.AskOkCancel(question);
    if (answer == PromptAnswer::NoDisplay)
        WriteLog(std::string(updater_text::kNoDisplay) + std::string(question));
    return answer == PromptAnswer::Ok;
}

// After a failed update the site must not stay without the client it had.
void RestartClientAfterFailure(const StoppedPrograms& stopped)
{
    if (stopped.AnyStopped() && stopped.strNotStopped != tolvan::kClientProgram)
        StartClient();
}

// The user agreed: stop, download, install, ask about the restart.
void RunUpdate(CUserPrompt& prompt)
{
    const StoppedPrograms stopped = StopPrograms();
    if (!stopped.AllStopped()) {
        // Nothing is downloaded or replaced under a program that still runs.
        WriteLog(std::string(updater_text::kStopFailed) + stopped.strNotStopped);
        RestartClientAfterFailure(stopped);
        return;
    }

    std::string strReason;
    if (!DownloadUpdateFiles(g_updateFiles, strReason)) {
        WriteLog(strReason);
        RestartClientAfterFailure(stopped);
        return;
    }
    switch (InstallUpdate(g_updateFiles, g_strServerVersion, strReason)) {
    case InstallResult::Installed:
        break;
    case InstallResult::RolledBack:
        WriteLog(strReason);
        RestartClientAfterFailure(stopped);
        return;
    case InstallResult::NotRestored:
        // Some installed files may be missing: neither program is started
        // on top of that.
        WriteLog(strReason + "；" + std::string(updater_text::kProgramsLeftStopped));
        return;
    }

    if (UserAgrees(prompt, updater_text::kRestartQuestion)) {
        StartClient();
        WriteLog(std::string(updater_text::kRestarted) + g_strServerVersion);
    } else {
        WriteLog(updater_text::kRestartDeclined);
    }
}

} // namespace

void RunFetchwell()
{
    WriteLog(updater_text::kStartChecking);
    CUpdateLock lock;
    if (!lock.Acquire()) {
        WriteLog(updater_text::kAnotherRunning);
        return;
    }
    if (!RecoverInterruptedUpdate())
        return;
    RemoveUnfinishedDownloads(g_strUpdateDir);

    const std::string strManifestUrl = ReadUpdateXmlUrl();
    const std::string strManifestPath = g_strUpdateDir + "update.xml";
    if (!DownloadFile(strManifestUrl, strManifestPath)) {
        WriteLog(g_strLastError);
        return;
    }
    if (!ParseManifest(strManifestPath)) {
        WriteLog(g_strLastError);
        return;
    }
    // What can be known without the downloads is known before the user is
    // asked: an update the installation cannot take is not offered, and the
    // client is not stopped and restarted into the same question.
    std::string strReason;
    if (!CheckInstallPaths(g_updateFiles, strReason)) {
        WriteLog(strReason);
        return;
    }

    CUserPrompt prompt;
    if (!UserAgrees(prompt, updater_text::kUpdateQuestion)) {
        WriteLog(updater_text::kUserDeclined);
        return;
    }
    RunUpdate(prompt);
}
