/*
 * Prints a browser's page when the page asks for it, or when the client calls Print on a frame.
 * requestPrint marks a print as running and starts print on a later turn of the event loop. print
 * reads the client's print handler options and aims a QPrinter at them. Unless the options say
 * silent, it shows a dialog. Then it prints either to a PDF file through Chromium or to a printer
 * through the view. finished ends every attempt: it clears the printer and runs the actions that
 * deferWhilePrinting held back meanwhile.
 */
#include "engine/qt/Printing.h"

#include "engine/cef/CefPrint.h"
#include "engine/qt/Browser.h"
#include "engine/qt/ScriptBridge.h"
#include "platform/WidgetWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <utility>

namespace engine {

namespace {

// This check works only when NDEBUG is not defined; otherwise it does nothing.
void assertGuiThread() { assert(QThread::currentThread() == QCoreApplication::instance()->thread()); }

// Points the printer at a PDF file.
void printIntoFile(QPrinter& printer, const QString& path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The name is stored as an absolute path. The finish handler in print compares the path
    // reported by pdfPrintingFinished against this stored name.
    printer.setOutputFileName(QFileInfo(path).absoluteFilePath());
}

// Points the printer at a target named in the options or in an answer.
bool aimAt(QPrinter& printer, const QString& target)
{
    if (isPdfFileTarget(target)) {
        printIntoFile(printer, target);
        return true;
    }
    const QString name = target.startsWith(kPrinterAnswerPrefix) ? target.mid(qsizetype(std::strlen(kPrinterAnswerPrefix)))
                                                                 : target;
    // On an empty or unknown printer name, the printer is left unchanged and false is returned.
    if (name.isEmpty() || QPrinterInfo::printerInfo(name).isNull())
        return false;
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(name);
    return true;
}

} // namespace

bool isPdfFileTarget(const QString& printerName)
{
    // For example, "Report.PDF" is a file target. A name starting with kPrinterAnswerPrefix is
    // always treated as a printer, even if it ends in ".pdf".
    return printerName.endsWith(".pdf", Qt::CaseInsensitive) && !printerName.startsWith(kPrinterAnswerPrefix);
}

PagePrinter::PagePrinter(BrowserImpl* browser, QWebEngineView* view)
    : QObject(view), m_browser(browser), m_view(view)
{
    QObject::connect(view->page(), &QWebEnginePage::printRequested, this, [this] { requestPrint(); });
}

PagePrinter::~PagePrinter() = default;

void PagePrinter::requestPrint()
{
    assertGuiThread();
    // A request that arrives while a print is running is dropped, not queued.
    if (m_printing)
        return;
    m_printing = true;
    // Out of the caller's call (and of Chromium's task that asked).
    QTimer::singleShot(0, this, [this] { print(); });
}

bool PagePrinter::deferWhilePrinting(std::function<void()> action)
{
    if (!m_printing)
        return false;
    m_deferred.push_back(std::move(action));
    return true;
}

void PagePrinter::print()
{
    // Ending as a failure still clears m_printing and runs the deferred actions.
    if (!m_view || m_browser->isClosed()) {
        finished(false);
        return;
    }
    CefPrintOptions options;
    CefRefPtr<CefClient> client = m_browser->client();
    CefRefPtr<CefPrintHandler> handler = client ? client->GetPrintHandler() : nullptr;
    // Options count only when a handler exists and GetPrintOptions returns true. Without them, the
    // default printer and the dialog are used.
    const bool useOptions = handler && handler->GetPrintOptions(m_browser, options);

    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_printer->setDocName(m_view->title());
    const QString target = QString::fromStdU16String(options.printerName.ToString16());
    if (useOptions && !target.isEmpty() && !aimAt(*m_printer, target))
        std::fprintf(stderr, "engine: no printer '%s'; printing on the default printer\n", qPrintable(target));
    // A cancelled dialog is passed to finished as a success, so no failure message is printed.
    if (!(useOptions && options.silent) && !ask(*m_printer)) {
        finished(true);
        return;
    }
    if (m_printer->outputFormat() == QPrinter::PdfFormat && !m_printer->outputFileName().isEmpty()) {
        // Straight from Chromium: the PDF keeps the page's text.
        const QString file = m_printer->outputFileName();
        // This connection is kept so that finished can disconnect it. Signals for other files are
        // ignored.
        m_finishConnection = QObject::connect(m_view->page(), &QWebEnginePage::pdfPrintingFinished, this,
                                              [this, file](const QString& path, bool success) {
                                                  if (path == file)
                                                      finished(success);
                                              });
        m_view->page()->printToPdf(file, m_printer->pageLayout(), m_printer->pageRanges());
        return;
    }
    // PDF output without a file name has nothing to write to.
    if (m_printer->outputFormat() == QPrinter::PdfFormat) {
        std::fprintf(stderr, "engine: no printer to print on\n");
        finished(false);
        return;
    }
    m_finishConnection = QObject::connect(m_view, &QWebEngineView::printFinished, this,
                                          [this](bool success) { finished(success); });
    m_view->print(m_printer.get());
}

bool PagePrinter::ask(QPrinter& printer)
{
    QPrintDialog dialog(&printer, m_view ? m_view->window() : nullptr);
    dialog.setWindowTitle(kPrintDialogTitle);
    dialog.setWindowModality(Qt::WindowModal);
    // The dialog's window can also be driven by messages. WM_COPYDATA carries a target as UTF-8,
    // cut at the first NUL. A target that aimAt accepts closes the dialog as accepted; any other
    // target returns 0 and the dialog stays open.
    new platform::WidgetWindow(&dialog, [&](platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
        if (message == platform::WM_COPYDATA) {
            const auto* data = reinterpret_cast<const platform::COPYDATASTRUCT*>(lParam);
            if (!data || !data->lpData)
                return platform::LRESULT(0);
            QString answer = QString::fromUtf8(static_cast<const char*>(data->lpData), qsizetype(data->cbData));
            if (const qsizetype nul = answer.indexOf(QChar(0)); nul >= 0)
                answer.truncate(nul);
            if (!aimAt(printer, answer))
                return platform::LRESULT(0);
            // The answer is the whole choice: the dialog's fields are not
            // read back into the printer.
            static_cast<QDialog&>(dialog).done(QDialog::Accepted);
            return platform::LRESULT(1);
        }
        // OK and Cancel commands, and WM_CLOSE, accept or reject the dialog. Any other message
        // returns 0.
        if (message == platform::WM_COMMAND && (wParam == platform::IDOK || wParam == platform::IDCANCEL)) {
            if (wParam == platform::IDOK)
                dialog.accept();
            else
                dialog.reject();
            return platform::LRESULT(1);
        }
        if (message == platform::WM_CLOSE) {
            dialog.reject();
            return platform::LRESULT(1);
        }
        return platform::LRESULT(0);
    });
    return dialog.exec() == QDialog::Accepted;
}

void PagePrinter::finished(bool success)
{
    // Disconnecting first keeps a later finish signal from calling finished a second time.
    QObject::disconnect(m_finishConnection);
    if (!success)
        std::fprintf(stderr, "engine: printing failed\n");
    m_printer.reset();
    // m_printing is cleared before the deferred actions run. An action can therefore start a new
    // print instead of being deferred again. std::exchange empties the list before any action
    // runs.
    m_printing = false;
    // What the page did meanwhile: close, navigate.
    for (auto& action : std::exchange(m_deferred, {}))
        action();
}

// CefFrame::Print: the frame's browser prints its page.
void FrameImpl::Print()
{
    // Nothing happens when the frame is detached or its browser has no printer.
    if (m_browser && m_browser->printer())
        m_browser->printer()->requestPrint();
}

} // namespace engine
