#pragma once
// Where an update's files go, and whether the installation can take them.
//
// Decided from the manifest's names and the folders on disk alone, without
// the downloads: an update the installation can never take (a name that is an
// installed folder, a folder on the way that is a file or a symbolic link, an
// update folder on another file system than the program folder, a folder
// that cannot be written) is refused before the user is asked and before
// anything is stopped, downloaded or touched. The replacement makes the same
// plan again when it begins, in case the folders changed meanwhile.

#include "updater/ReplaceJournal.h"
#include "updater/UpdateFileInfo.h"

#include <string>
#include <string_view>
#include <vector>

enum class PathKind { Missing, File, Folder, Symlink, Unknown };

// What is at the path itself (a symbolic link is not followed); Unknown when
// it cannot be told (errno set).
PathKind KindOf(const std::string& strPath);

// What installing the files means for the program folder.
struct InstallPlan {
    std::vector<ReplaceJournal::Entry> entries;  // manifest order; bHadTarget set
    std::vector<std::string> createdFolders;     // missing folders, parents first
};

// The first reason an update cannot be installed: the name concerned (below
// the program folder, or "update/..." for the update folder's side) and why.
struct InstallPathProblem {
    std::string strName;
    std::string strDetail;
};

// Plans the installation of the files named (valid manifest names, see
// FindInvalidFileName). False, with the first problem, when it cannot be done.
bool PlanInstallation(const std::vector<std::string>& names, InstallPlan& plan, InstallPathProblem& problem);

// A log text: `prefix` + name + "（" + detail + "）".
std::string InstallProblemText(std::string_view prefix, const InstallPathProblem& problem);

// The check before the question: false, with the log text ("更新无法安装："
// + name + why), when the files cannot be installed.
bool CheckInstallPaths(const std::vector<UpdateFileInfo>& files, std::string& strReason);
