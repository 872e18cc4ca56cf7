/*
 * Finds the user's and the program's standard folders from the XDG variables, HOME and the
 * password database, with fixed fallbacks. Results carry no trailing slash, except tempFolder,
 * which always ends in one. documentsFolder and the private temporary folder are created, private
 * to the user, before they are returned.
 */
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string homeFolder()
{
    // A non-empty HOME wins over the password entry; an empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::string withoutTrailingSlash(std::string path)
{
    // A lone "/" is kept so that the root stays a path; "/a//" becomes "/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The value of XDG_DOCUMENTS_DIR in ~/.config/user-dirs.dirs, with $HOME
// expanded; empty when the file does not set it.
std::string configuredDocumentsFolder()
{
    std::ifstream dirs(joinPath(roamingAppDataFolder(), "user-dirs.dirs"));
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(dirs, line)) {
        // rfind at position 0 is a prefix test, so indented or commented lines do not match.
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Only a leading $HOME is expanded: "$HOME/Docs" becomes the home folder plus "/Docs". A
        // result that is not absolute is rejected below.
        if (value.rfind("$HOME", 0) == 0)
            value = homeFolder() + value.substr(5);
        return value.empty() || value.front() != '/' ? std::string() : withoutTrailingSlash(value);
    }
    return {};
}

// Creates the missing folder and its missing parents, each private to the
// user. True when the folder exists afterwards.
bool makeFolders(const std::string& folder)
{
    // Starts past the first character so the root's slash is skipped, then creates "/a", "/a/b"
    // and so on. A part that already exists fails with EEXIST and is passed over.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat info {};
    // EEXIST also comes from a file of that name, so the final check confirms a directory.
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The user's own temporary folder when TMPDIR names none: a folder under the
// user's cache folder, as a Windows user's temporary folder lives in the
// user's local application data. Only a real folder of the user's that no one
// else can write qualifies, since the browser keeps its cookies there.
std::string privateTempFolder()
{
    std::string cache = joinPath(homeFolder(), ".cache");
    if (const char* configured = std::getenv("XDG_CACHE_HOME"); configured && *configured == '/')
        cache = withoutTrailingSlash(configured);
    const std::string folder = joinPath(cache, "tmp");
    if (!makeFolders(folder))
        return {};
    struct stat info {};
    // lstat is used so that a symbolic link does not qualify, since makeFolders followed links.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return folder;
}

} // namespace

std::string programPath()
{
    char buffer[PATH_MAX];
    // readlink writes no terminator; the length it returns bounds the string.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    return std::string(buffer, std::size_t(length));
}

std::string programFolder()
{
    std::string path = programPath();
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // A program directly in the root gives "/", not an empty string.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string currentDirectory()
{
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer))
        return {};
    return withoutTrailingSlash(buffer);
}

std::string roamingAppDataFolder()
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return withoutTrailingSlash(config);
    return joinPath(homeFolder(), ".config");
}

std::string tempFolder()
{
    std::string folder;
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        folder = withoutTrailingSlash(tmp);
    else
        folder = privateTempFolder();
    if (folder.empty())
        folder = "/tmp";
    // The root stays "/" rather than becoming "//".
    return folder == "/" ? folder : folder + "/";
}

std::string documentsFolder()
{
    std::string folder = configuredDocumentsFolder();
    if (folder.empty())
        folder = joinPath(homeFolder(), "Documents");
    return makeFolders(folder) ? folder : std::string();
}

std::vector<std::string> xdgDataFolders()
{
    std::vector<std::string> folders;
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home == '/')
        folders.push_back(withoutTrailingSlash(home));
    else
        folders.push_back(joinPath(homeFolder(), ".local/share"));
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // When the variable is unset or empty, the XDG default list is used.
    const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // The "<=" test lets the entry after the last colon be read. Empty and relative entries are
    // skipped.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::string folder = list.substr(start, end - start);
        if (folder.starts_with('/'))
            folders.push_back(withoutTrailingSlash(folder));
        start = end + 1;
    }
    // A size of 1 means only the data-home entry was added: the variable was set but named no
    // absolute folder, so the defaults are added.
    if (folders.size() == 1 && dirs && *dirs) {
        folders.push_back("/usr/local/share");
        folders.push_back("/usr/share");
    }
    return folders;
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    // With no folder, the name comes back unchanged.
    if (folder.empty())
        return name;
    std::string path = withoutTrailingSlash(folder);
    // Leading slashes of the name are dropped, so joinPath("/a", "/b") gives "/a/b" and not "/b".
    std::size_t first = name.find_first_not_of('/');
    std::string rest = first == std::string::npos ? std::string() : name.substr(first);
    if (path == "/")
        return path + rest;
    return rest.empty() ? path : path + "/" + rest;
}

} // namespace platform
