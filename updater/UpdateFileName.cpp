/*
 * Checks manifest file names on their text alone. Every name is first normalised to '/'
 * separators. Each name is then tested on its own so that it cannot leave the folder it is
 * appended to. FindInvalidFileName gathers the normalised files and all their folder prefixes in a
 * first pass, and the later passes use those sets, so a clash is found whichever of the two names
 * comes first.
 */
#include "updater/UpdateFileName.h"

#include "updater/ReplaceJournal.h"
#include "updater/UpdaterGlobals.h"

#include <algorithm>
#include <set>
#include <sstream>

std::string LocalFileName(const std::string& strName)
{
    std::string strLocal = strName;
    // Only backslashes change: "a\\b/c" becomes "a/b/c".
    std::replace(strLocal.begin(), strLocal.end(), '\\', '/');
    return strLocal;
}

bool IsSafeFileName(const std::string& strName)
{
    const std::string strLocal = LocalFileName(strName);
    if (strLocal.empty() || strLocal.front() == '/')
        return false;
    // A name such as "C:x" is refused here even though it has no separator.
    if (strLocal.size() >= 2 && strLocal[1] == ':')
        return false;
    // The test uses unsigned char so that bytes from 0x80 up, as in UTF-8 names, are not read as
    // negative and refused.
    if (std::any_of(strLocal.begin(), strLocal.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
        return false;
    // The added '/' makes a trailing separator give an empty last part, so "a/" fails just as
    // "a//b" does.
    std::istringstream parts(strLocal + "/");
    std::string strPart;
    while (std::getline(parts, strPart, '/')) {
        if (strPart.empty() || strPart == "." || strPart == "..")
            return false;
    }
    return true;
}

namespace {

// The update folder is this program's own workspace (downloads, update.xml,
// the replacement record); no installed file may be it or live in it.
bool IsInUpdateFolder(const std::string& strLocalName)
{
    return strLocalName == kUpdateFolderName || strLocalName.starts_with(std::string(kUpdateFolderName) + "/");
}

} // namespace

std::optional<std::string> FindInvalidFileName(const std::vector<std::string>& names)
{
    std::set<std::string> files;
    std::set<std::string> folders;  // every folder some name lies in
    for (const std::string& strName : names) {
        const std::string strLocal = LocalFileName(strName);
        if (!IsSafeFileName(strName) || IsReservedUpdateFileName(strLocal) || IsInUpdateFolder(strLocal))
            return strName;
        // Duplicates are compared after normalising, so "a\\b" and "a/b" clash.
        if (!files.insert(strLocal).second)
            return strName;
        // For "a/b/c" this adds "a" and "a/b".
        for (auto slash = strLocal.find('/'); slash != std::string::npos; slash = strLocal.find('/', slash + 1))
            folders.insert(strLocal.substr(0, slash));
    }
    for (const std::string& strName : names) {
        // A name that another name needs as its folder, such as "a" beside "a/b", is invalid
        // because one path cannot be both.
        if (folders.count(LocalFileName(strName)))
            return strName;
    }
    for (const std::string& strName : names) {
        const std::string strBackup = LocalFileName(strName) + kBackupSuffix;
        // With "x" and "x.old" in the list, this returns "x.old".
        if (files.count(strBackup) || folders.count(strBackup))
            return strName + kBackupSuffix;
    }
    return std::nullopt;
}
