#pragma once
// Script values across the bridge: the encoding of native values for the
// page and of the page's values for native code (the JSON form described in
// BridgeScript.h, with the names of BridgeWire.h), and the native objects
// and functions one script context has handed to its page, by id.
//
// A native object or function keeps one id in its context for as long as
// the context lives, so the page sees the same object each time and hands it
// back by id. An object's properties travel the first time it appears in an
// answer. Values nested deeper than kMaxDepth cross as empty arrays and
// objects.

#include "engine/cef/CefV8.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace engine {

class BridgeValues {
public:
    static constexpr int kMaxDepth = 64;

    // A native value for the page, in one answer.
    QJsonValue encode(const CefRefPtr<CefV8Value>& value);
    // A value from the page.
    CefRefPtr<CefV8Value> decode(const QJsonValue& json) const { return fromJson(json, 0); }
    // The native object or function handed to the page under `id`; null
    // when there is none.
    CefRefPtr<CefV8Value> objectWithId(const QJsonValue& id) const;

    // The page's undefined.
    static QJsonObject undefined();

private:
    std::int64_t idFor(const CefRefPtr<CefV8Value>& value);
    QJsonValue toJson(const CefRefPtr<CefV8Value>& value, std::unordered_set<CefV8Value*>& sent, int depth);
    CefRefPtr<CefV8Value> fromJson(const QJsonValue& json, int depth) const;
    CefRefPtr<CefV8Value> taggedFromJson(const QJsonObject& json, int depth) const;

    std::unordered_map<std::int64_t, CefRefPtr<CefV8Value>> m_byId;
    std::unordered_map<CefV8Value*, std::int64_t> m_idOf;
    std::int64_t m_lastId = 0;
};

} // namespace engine
