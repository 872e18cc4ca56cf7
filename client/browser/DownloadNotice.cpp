/*
 * Tells the user how a download ended: a desktop notification first, and a non-modal message box
 * only when that notification cannot be shown. Both functions must run on the application's
 * thread; the download handler posts to that thread before calling them.
 */
#include "client/browser/DownloadNotice.h"

#include "platform/DesktopNotification.h"
#include "platform/WidgetWindow.h"

#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QCoreApplication>

#include <cassert>

namespace {

void showBox(QMessageBox::Icon icon, const char* caption, const std::string& text)
{
    auto* box = new QMessageBox(icon, caption, QString::fromStdString(text), QMessageBox::Ok);
    // Qt deletes the box once it is closed, so no caller keeps or frees it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The message callback closes the box on an OK command or a close request, answering 1 for
    // those and 0 for any other message.
    new platform::WidgetWindow(box, [box](platform::UINT message, platform::WPARAM wParam, platform::LPARAM) {
        if ((message == platform::WM_COMMAND && wParam == platform::IDOK) || message == platform::WM_CLOSE) {
            box->close();
            return platform::LRESULT(1);
        }
        return platform::LRESULT(0);
    });
    box->show();
}

void assertWindowThread()
{
    assert(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

void TellDownloadSaved(const std::string& path)
{
    assertWindowThread();
    if (!platform::showDesktopNotification(kDownloadNoticeApp, kDownloadSavedCaption, "已保存到 " + path))
        showBox(QMessageBox::Information, kDownloadSavedCaption, "已保存到：\n" + path);
}

void TellDownloadFailed(const std::string& fileName, const std::string& reason)
{
    assertWindowThread();
    // The text is the file name, the fixed phrase and the reason, in that order.
    const std::string text = fileName + " 没有保存：" + reason;
    if (!platform::showDesktopNotification(kDownloadNoticeApp, kDownloadFailedCaption, text,
                                           platform::NotificationUrgency::Critical))
        showBox(QMessageBox::Critical, kDownloadFailedCaption, text);
}
