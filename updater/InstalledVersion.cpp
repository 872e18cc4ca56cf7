/*
 * Reads and writes keys of the LinkInfo section of configure.ini through the platform profile
 * functions, each call going to the file anew.
 */
#include "updater/InstalledVersion.h"

#include "updater/UpdaterGlobals.h"

#include "platform/Profile.h"

namespace {

constexpr const char* kSection = "LinkInfo";

} // namespace

std::string ReadUpdateXmlUrl()
{
    return platform::readProfileString(ConfigureIniPath(), kSection, "updatexmlurl");
}

std::string ReadInstalledVersion()
{
    return platform::readProfileString(ConfigureIniPath(), kSection, "version");
}

bool WriteInstalledVersion(const std::string& strVersion)
{
    return platform::writeProfileString(ConfigureIniPath(), kSection, "version", strVersion);
}

bool IsNewVersion()
{
    // Plain text inequality, with no ordering of versions.
    return ReadInstalledVersion() != g_strServerVersion;
}
