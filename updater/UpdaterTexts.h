#pragma once
// Every text Fetchwell shows or logs, in one place. Log texts followed by a
// colon get their detail appended.

#include <string_view>

namespace updater_text {

// Message boxes.
inline constexpr std::string_view kBoxCaption = "提示";
inline constexpr std::string_view kUpdateQuestion = "发现新版本，是否进行升级";
inline constexpr std::string_view kRestartQuestion = "更新成功，是否重新启动程序!";

// The run.
inline constexpr std::string_view kStartChecking = "开始检查更新";
inline constexpr std::string_view kUserDeclined = "客户手动取消更新";
inline constexpr std::string_view kRestarted = "已成功更新到";
inline constexpr std::string_view kRestartDeclined = "更新成功，客户不需要立刻重启程序";
inline constexpr std::string_view kVersionNotSaved = "版本号更新失败，失败原因为：";
inline constexpr std::string_view kAnotherRunning = "另一个更新程序正在运行，本次不检查更新";
// No display to show a question on: it counts as Cancel. Followed by the
// question.
inline constexpr std::string_view kNoDisplay = "没有可用的显示，无法询问用户，按取消处理：";

// The manifest.
inline constexpr std::string_view kUrlError = "URLERR：";
inline constexpr std::string_view kXmlErrorLine = "错误行为：";
inline constexpr std::string_view kUpToDate = "当前版本为最新版本，无需更新";
inline constexpr std::string_view kInvalidFileName = "更新文件名无效：";
// Stands for an empty or missing name after kInvalidFileName.
inline constexpr std::string_view kEmptyFileName = "（空）";
inline constexpr std::string_view kInvalidVersion = "更新版本号无效：";

// An update the installation cannot take, found before the user is asked;
// nothing was stopped or touched. Followed by the name and why.
inline constexpr std::string_view kCannotInstall = "更新无法安装：";

// A failed update; the installation is back to its old files.
inline constexpr std::string_view kStopFailed = "更新失败，无法关闭程序：";
inline constexpr std::string_view kDownloadFailed = "更新失败，下载文件失败：";
inline constexpr std::string_view kChecksumFailed = "更新失败，文件校验失败：";
inline constexpr std::string_view kReplaceFailed = "更新失败，替换文件失败：";
inline constexpr std::string_view kRestoreFailed = "更新失败，恢复原有文件失败：";
// Closes the entry of a failed restore: nothing is started on top of a
// half-replaced installation; the next Fetchwell restores it first.
inline constexpr std::string_view kProgramsLeftStopped = "客户端和托盘程序保持关闭，再次运行Fetchwell可恢复原有文件";

// An update that an earlier Fetchwell left unfinished.
inline constexpr std::string_view kInterruptedRestored = "上次更新未完成，已恢复原有文件";
inline constexpr std::string_view kInterruptedFinished = "上次更新未完成，已完成更新到";
inline constexpr std::string_view kInterruptedUnresolved = "上次更新未完成，恢复原有文件失败：";

} // namespace updater_text
