#pragma once
// Tells the user how a download ended: where it was saved, or that it was
// not saved and why. Through the desktop's notification service where the
// desktop has one; otherwise in a small box that stays until the user
// closes it (not modal: the pages go on), registered under its caption
// (kDownloadSavedCaption or kDownloadFailedCaption) like every message box.
//
// Window thread only.

#include <string>

inline constexpr const char* kDownloadSavedCaption = "下载完成";
inline constexpr const char* kDownloadFailedCaption = "下载失败";
// The application name the notifications carry.
inline constexpr const char* kDownloadNoticeApp = "TolvanClient";

// The file at `path` (UTF-8) holds the whole download.
void TellDownloadSaved(const std::string& path);
// The download of `fileName` was not saved, because of `reason`.
void TellDownloadFailed(const std::string& fileName, const std::string& reason);
