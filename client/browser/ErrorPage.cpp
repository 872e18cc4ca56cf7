#include "client/browser/ErrorPage.h"

namespace {

// The URL as text of the page, never as markup: a failed address such as
// "http://x/?<script>..." must not run in a page that gets `external`.
// Byte-wise is safe in the ANSI code page too: no trail byte of a GBK
// character is one of these five.
std::string HtmlEscaped(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

} // namespace

std::string LoadErrorPage(const std::string& ansiFailedUrl, int errorCode)
{
    return "<html><head><title>Load Failed</title></head><body><h1>Load Failed</h1><h2>Load of URL " +
           HtmlEscaped(ansiFailedUrl) + "failed with error code " + std::to_string(errorCode) +
           ".</h2></body></html>";
}
