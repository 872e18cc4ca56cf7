#include "updater/InstallPaths.h"

#include "updater/UpdateFileName.h"
#include "updater/UpdaterGlobals.h"
#include "updater/UpdaterTexts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ErrnoText()
{
    return std::strerror(errno);
}

// The folders `strName` lies in, parents first ("a/b/c": "a", "a/b").
std::vector<std::string> ParentFolders(const std::string& strName)
{
    std::vector<std::string> folders;
    for (auto slash = strName.find('/'); slash != std::string::npos; slash = strName.find('/', slash + 1))
        folders.push_back(strName.substr(0, slash));
    return folders;
}

// One side of a file's move: the program folder or the update folder.
struct Side {
    std::string strBase;   // with a trailing '/'
    std::string strShown;  // what names on this side are prefixed with in a problem
};

// The folders of `strName` below the side's base are each a real folder or
// missing. Sets strNearest to the deepest one that exists (the base when
// none does) and adds the missing ones to *pMissing when given.
bool CheckFolders(const Side& side, const std::string& strName, std::string& strNearest,
                  std::vector<std::string>* pMissing, InstallPathProblem& problem)
{
    strNearest = side.strBase;
    for (const std::string& strFolder : ParentFolders(strName)) {
        switch (KindOf(side.strBase + strFolder)) {
        case PathKind::Folder:
            strNearest = side.strBase + strFolder;
            break;
        case PathKind::Missing:
            if (pMissing && std::find(pMissing->begin(), pMissing->end(), strFolder) == pMissing->end())
                pMissing->push_back(strFolder);
            break;
        case PathKind::Symlink:
            // It may lead anywhere, out of the program folder too.
            problem = {side.strShown + strName, side.strShown + strFolder + " 是符号链接"};
            return false;
        case PathKind::File:
            problem = {side.strShown + strName, side.strShown + strFolder + " 不是文件夹"};
            return false;
        case PathKind::Unknown:
            problem = {side.strShown + strName, ErrnoText()};
            return false;
        }
    }
    return true;
}

// The file's own name on one side is free or a file, never a folder.
bool CheckFileName(const std::string& strPath, const std::string& strShown, InstallPathProblem& problem)
{
    const PathKind kind = KindOf(strPath);
    if (kind == PathKind::Folder) {
        problem = {strShown, "同名文件夹已存在"};
        return false;
    }
    if (kind == PathKind::Unknown) {
        problem = {strShown, ErrnoText()};
        return false;
    }
    return true;
}

bool CheckWritable(const std::string& strFolder, InstallPathProblem& problem)
{
    if (::access(strFolder.c_str(), W_OK | X_OK) == 0)
        return true;
    problem = {strFolder, "不可写：" + ErrnoText()};
    return false;
}

// Renames move a download into place, and a rename cannot cross file systems.
bool CheckSameFileSystem(const std::string& strTargetFolder, const std::string& strSourceFolder,
                         const std::string& strName, InstallPathProblem& problem)
{
    struct stat target {};
    struct stat source {};
    if (::stat(strTargetFolder.c_str(), &target) != 0 || ::stat(strSourceFolder.c_str(), &source) != 0) {
        problem = {strName, ErrnoText()};
        return false;
    }
    if (target.st_dev == source.st_dev)
        return true;
    problem = {strName, "更新目录与程序目录不在同一文件系统"};
    return false;
}

} // namespace

PathKind KindOf(const std::string& strPath)
{
    struct stat info {};
    if (::lstat(strPath.c_str(), &info) != 0)
        return errno == ENOENT ? PathKind::Missing : PathKind::Unknown;
    if (S_ISDIR(info.st_mode))
        return PathKind::Folder;
    return S_ISLNK(info.st_mode) ? PathKind::Symlink : PathKind::File;
}

bool PlanInstallation(const std::vector<std::string>& names, InstallPlan& plan, InstallPathProblem& problem)
{
    plan = {};
    const Side program{g_strAppDir, ""};
    const Side update{g_strUpdateDir, std::string(kUpdateFolderName) + "/"};
    // The version is saved in the program folder itself.
    if (!CheckWritable(g_strAppDir, problem))
        return false;
    for (const std::string& strName : names) {
        const std::string strLocal = LocalFileName(strName);
        std::string strTargetFolder;
        std::string strSourceFolder;
        if (!CheckFolders(program, strLocal, strTargetFolder, &plan.createdFolders, problem) ||
            !CheckFileName(program.strBase + strLocal, strLocal, problem) ||
            !CheckFolders(update, strLocal, strSourceFolder, nullptr, problem) ||
            !CheckFileName(update.strBase + strLocal, update.strShown + strLocal, problem))
            return false;
        const bool bHadTarget = KindOf(program.strBase + strLocal) != PathKind::Missing;
        if (bHadTarget && !CheckFileName(program.strBase + strLocal + kBackupSuffix, strLocal + kBackupSuffix, problem))
            return false;
        if (!CheckSameFileSystem(strTargetFolder, strSourceFolder, strLocal, problem) ||
            !CheckWritable(strTargetFolder, problem) || !CheckWritable(strSourceFolder, problem))
            return false;
        plan.entries.push_back({strLocal, bHadTarget});
    }
    return true;
}

std::string InstallProblemText(std::string_view prefix, const InstallPathProblem& problem)
{
    return std::string(prefix) + problem.strName + "（" + problem.strDetail + "）";
}

bool CheckInstallPaths(const std::vector<UpdateFileInfo>& files, std::string& strReason)
{
    std::vector<std::string> names;
    for (const UpdateFileInfo& file : files)
        names.push_back(file.strName);
    InstallPlan plan;
    InstallPathProblem problem;
    if (PlanInstallation(names, plan, problem))
        return true;
    strReason = InstallProblemText(updater_text::kCannotInstall, problem);
    return false;
}
