#pragma once
// The desktop's file-save dialog: asks the user for the path of a new file.
//
// The dialog is the desktop's own where the desktop offers one (through Qt's
// platform theme), Qt's file dialog otherwise. It is modal to its owner and
// runs a nested event loop until the user answers. It shows no file-type
// filter and adds no extension.
//
// Like a message box, the open dialog is registered as a top-level window
// under its title, so another process (support staff, tests) can answer it:
//
//   WM_COPYDATA with a path (UTF-8)    chooses that path, as if the user had
//                                      typed it and pressed Save; answers 1,
//                                      or 0 for a path that is no file name
//                                      (empty, or an existing folder)
//   WM_COMMAND IDCANCEL, or WM_CLOSE   cancels
//
// Choosing a file that exists asks first: a box captioned
// kOverwriteQuestionCaption ("<name> 已存在。\n要替换它吗？", OK and Cancel,
// answerable from outside as every message box is). Cancel there opens the
// dialog again in that folder, as the desktop's dialogs do.

#include <optional>
#include <string>

class QWidget;

namespace platform {

inline constexpr const char* kOverwriteQuestionCaption = "确认另存为";

// The chosen absolute path (UTF-8), or nothing when the user cancelled.
// `startFolder` is where the dialog opens; the file-name box starts empty.
std::optional<std::string> askSaveFilePath(QWidget* owner, const std::string& title, const std::string& startFolder);

} // namespace platform
