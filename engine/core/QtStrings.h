#pragma once
// The small conversions the engines make all the time, in one place: the
// engine's UTF-16 string to and from Qt's (both UTF-16, so nothing is lost),
// and a text as a JavaScript string literal for script the engine writes.

#include "engine/cef/CefString.h"

#include <QString>

namespace engine {

inline QString qstr(const CefString& text) { return QString::fromStdU16String(text.ToString16()); }
inline CefString cefString(const QString& text) { return CefString(text.toStdU16String()); }

// A JavaScript string literal (JSON's quoting, with the quotes) that reads
// back as `text`: safe to place into generated script.
QString jsString(const QString& text);

} // namespace engine
