#pragma once
// Printing a page: window.print() in a page, or CefFrame::Print.
//
// By default the engine opens the desktop's print dialog ("打印") and prints
// the page as the user chose there: to a printer (through CUPS) or into a
// PDF file. A print handler may change that per print.

#include "engine/cef/CefBase.h"
#include "engine/cef/CefString.h"

class CefBrowser;

struct CefPrintOptions {
    // Print without the dialog, to `printerName` (or the default printer).
    bool silent = false;
    // A printer's name, or the path of a PDF file to print into (a path
    // ending in ".pdf"); empty: the default printer.
    CefString printerName;
};

class CefPrintHandler : public virtual CefBase {
public:
    // A page of `browser` is about to print. Return true with `options` set
    // to print so; false keeps the engine's defaults (the dialog).
    virtual bool GetPrintOptions(CefRefPtr<CefBrowser> browser, CefPrintOptions& options) { return false; }
};
