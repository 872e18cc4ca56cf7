#pragma once
// The update manifest, update.xml. Positions decide, not element names:
//
//   <root>                                  the document's first element
//     <version majorversion= minorversion= smallversion= platform= />
//     <files>                               the version element's next sibling
//       <file url= name= postfix= status= storagelocation= md5= />
//       ...
//     </files>
//   </root>
//
// A missing attribute reads as empty text.

#include "updater/UpdateFileInfo.h"

#include <string>
#include <string_view>
#include <vector>

// What a manifest's bytes say, read without any file, setting or network.
struct ManifestContent {
    enum class Status {
        Read,              // version and file list read
        Malformed,         // not XML; strError tells where
        NoVersion,         // no root, or a root without a child element
        NoFileList,        // a version element without a next sibling element
    };
    Status status = Status::Malformed;
    std::string strError;    // Malformed: the XML library's text + "错误行为：" + line
    std::string strVersion;  // "major.minor.small"; set from NoFileList on
    std::vector<UpdateFileInfo> files;  // Read: the entries in manifest order
};

ManifestContent ReadManifestText(std::string_view text);

// The manifest check on its own (no file, no setting): the first problem of
// a manifest that was read, as its log text ("更新版本号无效：" + version,
// "更新文件名无效：" + name), or empty text when there is none. Every name of
// a manifest without a problem stays inside the program folder and out of
// the update folder.
std::string FindManifestProblem(const ManifestContent& manifest);

// Reads the manifest file into g_strServerVersion and g_updateFiles. True when
// it was read, its version differs from the installed one and its file list
// was built (also when that list is empty). Otherwise false, with
// g_strLastError:
//   - malformed XML: the XML library's description + "错误行为：" + line;
//   - a version text with control characters: "更新版本号无效：" + text;
//   - the installed version: "当前版本为最新版本，无需更新";
//   - an invalid file name (see FindInvalidFileName; an empty or missing
//     name is one): "更新文件名无效：" + name, the whole manifest refused;
//   - no root, no version element, no file list: left as it was.
bool ParseManifest(const std::string& strPath);
