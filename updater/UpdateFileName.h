#pragma once
// The rule for manifest file names. A name is a path below the program folder
// (and below the update folder, where its download lands); '\' and '/' both
// separate its parts.
//
// Everything here works on the names alone: no file, no network, no settings.

#include <optional>
#include <string>
#include <vector>

// What an installed file's name is followed by while its old content waits
// to be restored or removed.
inline constexpr char kBackupSuffix[] = ".old";

// The name with '/' as its only separator.
std::string LocalFileName(const std::string& strName);

// True when the name stays inside the folder it is appended to: not empty,
// not absolute (no leading separator, no drive letter), no empty, "." or ".."
// part, and no control characters.
bool IsSafeFileName(const std::string& strName);

// The first name of the list that is invalid, or nothing when every name is
// fine. Invalid: unsafe (above; the empty name included), the update folder
// itself or a name inside it (Fetchwell's own workspace), one of the update
// folder's own records, or a clash with another name: the same file twice, a
// file that another name needs as its folder, or a name that takes another's
// ".old" backup (then that backup name is returned).
std::optional<std::string> FindInvalidFileName(const std::vector<std::string>& names);
