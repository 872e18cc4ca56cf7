#include "platform/SaveFileDialog.h"

#include "platform/MessageBox.h"
#include "platform/WidgetWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace platform {
namespace {

// The path a WM_COPYDATA names, when it can be a new file's name.
std::optional<QString> pathFromCopyData(LPARAM lParam)
{
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!data || !data->lpData || data->cbData == 0)
        return std::nullopt;
    QString path = QString::fromUtf8(static_cast<const char*>(data->lpData), qsizetype(data->cbData));
    if (const qsizetype nul = path.indexOf(QChar(0)); nul >= 0)
        path.truncate(nul);
    if (path.isEmpty() || QFileInfo(path).isDir())
        return std::nullopt;
    return QFileInfo(path).absoluteFilePath();
}

// One showing of the dialog: the chosen path, or nothing.
std::optional<QString> runDialog(QWidget* owner, const QString& title, const QString& folder)
{
    QFileDialog dialog(owner, title, folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The overwrite question is asked below, the same way for every dialog,
    // so it can be answered from outside too.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.selectFile(QString());

    std::optional<QString> answeredFromOutside;
    new WidgetWindow(&dialog, [&](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_COPYDATA) {
            auto path = pathFromCopyData(lParam);
            if (!path)
                return 0;
            // The desktop's dialog keeps its own selection; the answer is
            // taken from here, not read back from the dialog.
            answeredFromOutside = *path;
            static_cast<QDialog&>(dialog).done(QDialog::Accepted);
            return 1;
        }
        if ((message == WM_COMMAND && wParam == IDCANCEL) || message == WM_CLOSE) {
            static_cast<QDialog&>(dialog).done(QDialog::Rejected);
            return 1;
        }
        return 0;
    });
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    if (answeredFromOutside)
        return answeredFromOutside;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty() || QFileInfo(chosen.first()).isDir())
        return std::nullopt;
    return QFileInfo(chosen.first()).absoluteFilePath();
}

} // namespace

std::optional<std::string> askSaveFilePath(QWidget* owner, const std::string& title, const std::string& startFolder)
{
    QString folder = QString::fromStdString(startFolder);
    while (true) {
        const std::optional<QString> path = runDialog(owner, QString::fromStdString(title), folder);
        if (!path)
            return std::nullopt;
        const QFileInfo file(*path);
        if (!file.exists())
            return path->toStdString();
        const std::string question = file.fileName().toStdString() + " 已存在。\n要替换它吗？";
        if (messageBox(question, kOverwriteQuestionCaption, MB_OKCANCEL | MB_ICONWARNING) == IDOK)
            return path->toStdString();
        folder = file.absolutePath();
    }
}

} // namespace platform
