#pragma once
// Where things are: the program's own folder, the current directory and the
// user's special folders. Paths are UTF-8 (file names as the system has them)
// and use '/' as separator.

#include <string>
#include <vector>

namespace platform {

// Full path of the running executable, resolved through symbolic links, so a
// program started through a link still finds the files beside its real self.
std::string programPath();

// The folder that holds the running executable, without a trailing separator.
std::string programFolder();

// The process's current directory, without a trailing separator.
std::string currentDirectory();

// The user's roaming application-data folder: $XDG_CONFIG_HOME, else
// ~/.config. Not created by the lookup; no trailing separator.
std::string roamingAppDataFolder();

// The user's temporary folder, always with a trailing '/' (as the Windows
// lookup returns it, so callers append names directly): $TMPDIR, else the
// user's private ~/.cache/tmp ($XDG_CACHE_HOME/tmp), created when missing.
// The shared /tmp is only the last resort, when that folder cannot be made
// or is not the user's alone: the client's browser keeps the member's cookies
// under this folder, which other users must not reach.
std::string tempFolder();

// The user's documents folder from the XDG user-dirs configuration
// (XDG_DOCUMENTS_DIR), else ~/Documents; created when missing. Empty text when
// it can neither be found nor created.
std::string documentsFolder();

// The XDG data folders in the order they are searched: the user's own
// ($XDG_DATA_HOME, else ~/.local/share), then those of $XDG_DATA_DIRS (else
// /usr/local/share and /usr/share). Entries that are not absolute paths are
// ignored; none has a trailing separator.
std::vector<std::string> xdgDataFolders();

// Joins two path parts with exactly one '/' between them.
std::string joinPath(const std::string& folder, const std::string& name);

} // namespace platform
