#include "updater/ParseManifest.h"

#include "updater/InstalledVersion.h"
#include "updater/UpdateFileName.h"
#include "updater/UpdaterGlobals.h"
#include "updater/UpdaterTexts.h"

#include <tinyxml.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

std::string AttributeText(const TiXmlElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value ? value : std::string();
}

UpdateFileInfo ReadFileEntry(const TiXmlElement* element)
{
    return {AttributeText(element, "url"),     AttributeText(element, "name"),
            AttributeText(element, "postfix"), AttributeText(element, "status"),
            AttributeText(element, "storagelocation"), AttributeText(element, "md5")};
}

// More than the longest step the XML library takes over one character.
constexpr std::size_t kXmlOverstepPadding = 8;

// The line ends as the XML library's own file reader leaves them: CR LF and
// a lone CR become LF (error lines count the same either way).
std::string WithPlainLineEnds(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            result += text[i];
            continue;
        }
        result += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    return result;
}

// The version goes into configure.ini; a line break in it would add lines
// of its own there.
std::string FindVersionProblem(const std::string& strVersion)
{
    const bool bControl =
        std::any_of(strVersion.begin(), strVersion.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
    return bControl ? std::string(updater_text::kInvalidVersion) + strVersion : std::string();
}

std::string FindNameProblem(const std::vector<UpdateFileInfo>& files)
{
    std::vector<std::string> names;
    for (const UpdateFileInfo& file : files)
        names.push_back(file.strName);
    const std::optional<std::string> strInvalid = FindInvalidFileName(names);
    if (!strInvalid)
        return {};
    return std::string(updater_text::kInvalidFileName) +
           (strInvalid->empty() ? std::string(updater_text::kEmptyFileName) : *strInvalid);
}

} // namespace

ManifestContent ReadManifestText(std::string_view text)
{
    ManifestContent manifest;
    TiXmlDocument document;
    // The XML library steps over a character by the length its first byte
    // announces (up to four bytes), also over the terminating NUL when the
    // text ends inside a character, and reads on past the end. Zero bytes
    // after the text keep every such step inside the buffer, where the next
    // byte ends the text.
    std::string buffer = WithPlainLineEnds(text);
    buffer.append(kXmlOverstepPadding, '\0');
    document.Parse(buffer.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (document.Error()) {
        manifest.status = ManifestContent::Status::Malformed;
        manifest.strError = std::string(document.ErrorDesc()) + std::string(updater_text::kXmlErrorLine) +
                            std::to_string(document.ErrorRow());
        return manifest;
    }

    manifest.status = ManifestContent::Status::NoVersion;
    const TiXmlElement* root = document.RootElement();
    if (!root || !root->FirstChild())
        return manifest;
    const TiXmlElement* versionElement = root->FirstChildElement();
    if (!versionElement)
        return manifest;
    // The element's "platform" attribute plays no part.
    manifest.strVersion = AttributeText(versionElement, "majorversion") + "." +
                          AttributeText(versionElement, "minorversion") + "." +
                          AttributeText(versionElement, "smallversion");

    manifest.status = ManifestContent::Status::NoFileList;
    const TiXmlElement* fileList = versionElement->NextSiblingElement();
    if (!fileList)
        return manifest;
    for (const TiXmlElement* entry = fileList->FirstChildElement(); entry; entry = entry->NextSiblingElement())
        manifest.files.push_back(ReadFileEntry(entry));
    manifest.status = ManifestContent::Status::Read;
    return manifest;
}

std::string FindManifestProblem(const ManifestContent& manifest)
{
    std::string strProblem = FindVersionProblem(manifest.strVersion);
    if (strProblem.empty())
        strProblem = FindNameProblem(manifest.files);
    return strProblem;
}

bool ParseManifest(const std::string& strPath)
{
    g_updateFiles.clear();

    std::ifstream file(strPath, std::ios::binary);
    if (!file) {
        // The library's own text for a file it cannot open.
        TiXmlDocument document;
        document.LoadFile(strPath.c_str());
        g_strLastError = std::string(document.ErrorDesc()) + std::string(updater_text::kXmlErrorLine) +
                         std::to_string(document.ErrorRow());
        return false;
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ManifestContent manifest = ReadManifestText(text);

    using Status = ManifestContent::Status;
    if (manifest.status == Status::Malformed) {
        g_strLastError = manifest.strError;
        return false;
    }
    if (manifest.status == Status::NoVersion)
        return false;

    g_strServerVersion = manifest.strVersion;
    if (const std::string strProblem = FindVersionProblem(g_strServerVersion); !strProblem.empty()) {
        g_strLastError = strProblem;
        return false;
    }
    if (!IsNewVersion()) {
        g_strLastError = updater_text::kUpToDate;
        return false;
    }
    if (manifest.status == Status::NoFileList)
        return false;
    if (const std::string strProblem = FindNameProblem(manifest.files); !strProblem.empty()) {
        g_strLastError = strProblem;
        return false;
    }
    g_updateFiles = std::move(manifest.files);
    return true;
}
