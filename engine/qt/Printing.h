#pragma once
// Printing a browser's page: window.print() (Qt's printRequested) and
// CefFrame::Print.
//
// The client's print handler may ask for a silent print (to a named or the
// default printer, or into a PDF file); otherwise the desktop's print dialog
// "打印" opens, modal to the browser's window. The page goes to a printer
// through Qt's printing (CUPS), or into a PDF file straight from Chromium
// (with its text). One print at a time per browser: a request while one runs
// is dropped, as Chromium does.
//
// Qt WebEngine lets the page's script go on at once after window.print().
// So that a page that prints and then closes or leaves (a label popup's
// "print(); close();") prints itself and not the next page, the browser's
// close and its main frame's navigations wait until the print has ended
// (deferWhilePrinting).
//
// The print dialog is registered as a top-level window under its title, so
// another process can answer it like a message box:
//   WM_COPYDATA "<path>.pdf"      print into that PDF file
//   WM_COPYDATA "printer:<name>"  print on that printer
//   WM_COMMAND IDOK               press Print as the dialog stands
//   WM_COMMAND IDCANCEL, WM_CLOSE cancel
//
// GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPrinter;
class QWebEngineView;

namespace engine {

class BrowserImpl;

inline constexpr const char* kPrintDialogTitle = "打印";
inline constexpr const char* kPrinterAnswerPrefix = "printer:";

class PagePrinter : public QObject {
public:
    PagePrinter(BrowserImpl* browser, QWebEngineView* view);
    ~PagePrinter() override;

    // Prints the page (after this call returns).
    void requestPrint();
    bool printing() const { return m_printing; }
    // While a print runs, keeps `action` until it has ended and returns
    // true; otherwise returns false (the caller acts now).
    bool deferWhilePrinting(std::function<void()> action);

private:
    void print();
    bool ask(QPrinter& printer);
    void finished(bool success);

    BrowserImpl* m_browser;
    QPointer<QWebEngineView> m_view;
    std::unique_ptr<QPrinter> m_printer;
    bool m_printing = false;
    std::vector<std::function<void()>> m_deferred;
    QMetaObject::Connection m_finishConnection;
};

// True for a printer name that names a PDF file to print into.
bool isPdfFileTarget(const QString& printerName);

} // namespace engine
