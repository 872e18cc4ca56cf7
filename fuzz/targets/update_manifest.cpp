// Fetchwell's manifest (update.xml) and the names of the files it lists.
//
// The input is a manifest's bytes; names are also tried on their own, one
// per line. Properties:
//  - every name of a manifest the check accepts stays inside the program
//    folder and out of its update folder (resolved as the file system would
//    resolve it, '\' and '/' alike), no two name the same file, and no name
//    is another's backup ("<name>.old") or a folder another name needs;
//  - a name list the name check refuses is refused for one of its own names
//    (or that name's backup name).

#include "FuzzProperty.h"
#include "updater/ParseManifest.h"
#include "updater/UpdateFileName.h"
#include "updater/UpdaterGlobals.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kProgramFolder = "/opt/tolvan";

// Where the name would land below the program folder, as the file system
// resolves it; empty when it leaves the folder.
std::string landing(const std::string& name)
{
    std::string local = name;
    std::replace(local.begin(), local.end(), '\\', '/');
    const std::filesystem::path resolved = (kProgramFolder / local).lexically_normal();
    const std::string inside = resolved.lexically_relative(kProgramFolder).string();
    if (inside.empty() || inside == "." || inside == ".." || inside.starts_with("../") || !resolved.is_absolute())
        return {};
    return inside;
}

void checkAccepted(const std::vector<std::string>& names)
{
    std::set<std::string> files, folders;
    for (const std::string& name : names) {
        const std::string inside = landing(name);
        fuzz::require(!inside.empty() && inside.back() != '/', "an accepted name stays inside the program folder",
                      fuzz::visible(name));
        fuzz::require(inside != kUpdateFolderName && !inside.starts_with(std::string(kUpdateFolderName) + "/"),
                      "an accepted name stays out of the update folder", fuzz::visible(name));
        fuzz::require(files.insert(inside).second, "no two accepted names are the same file", fuzz::visible(name));
        for (auto slash = inside.find('/'); slash != std::string::npos; slash = inside.find('/', slash + 1))
            folders.insert(inside.substr(0, slash));
    }
    for (const std::string& file : files) {
        fuzz::require(!folders.count(file), "no accepted name is a folder another one needs", fuzz::visible(file));
        fuzz::require(!files.count(file + kBackupSuffix) && !folders.count(file + kBackupSuffix),
                      "no accepted name takes another's backup", fuzz::visible(file));
    }
}

void checkNames(const std::vector<std::string>& names)
{
    const auto invalid = FindInvalidFileName(names);
    if (!invalid) {
        checkAccepted(names);
        return;
    }
    const bool own = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return *invalid == name || *invalid == name + kBackupSuffix;
    });
    fuzz::require(own, "a refusal names one of the names", fuzz::visible(*invalid));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const ManifestContent manifest = ReadManifestText(text);
    const std::string problem = FindManifestProblem(manifest);
    if (manifest.status == ManifestContent::Status::Read && problem.empty()) {
        std::vector<std::string> names;
        for (const UpdateFileInfo& file : manifest.files)
            names.push_back(file.strName);
        checkAccepted(names);
    }

    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size() && lines.size() < 32) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    checkNames(lines);
    return 0;
}
