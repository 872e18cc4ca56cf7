// The bridge's value encoding both ways (see BridgeValues.h).
#include "engine/qt/BridgeValues.h"

#include "engine/core/QtStrings.h"
#include "engine/core/V8ValueImpl.h"
#include "engine/qt/BridgeWire.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace engine {

namespace {

// Every value that plain JSON cannot carry is a JSON object whose "#" field holds one of the wire
// tags.
QJsonObject tagged(QLatin1StringView tag) { return QJsonObject{{QString(wire::kTag), QString(tag)}}; }

// These texts are what the script's String() gives for non-finite numbers. Decoding compares
// against the same constants.
constexpr QLatin1StringView kNaN{"NaN"};
constexpr QLatin1StringView kInfinity{"Infinity"};
constexpr QLatin1StringView kMinusInfinity{"-Infinity"};

} // namespace

QJsonObject BridgeValues::undefined() { return tagged(wire::kUndefinedTag); }

// The same native value, by pointer, keeps the id it got first. New ids count up from 1, so no
// issued id is 0 or negative. m_byId holds a reference to each value for as long as this object
// lives, which also keeps its pointer from being reused for another value.
std::int64_t BridgeValues::idFor(const CefRefPtr<CefV8Value>& value)
{
    const auto found = m_idOf.find(value.get());
    if (found != m_idOf.end())
        return found->second;
    const std::int64_t id = ++m_lastId;
    m_byId[id] = value;
    m_idOf[value.get()] = id;
    return id;
}

CefRefPtr<CefV8Value> BridgeValues::objectWithId(const QJsonValue& id) const
{
    // A missing or non-numeric id reads as -1, which is never issued, so the lookup yields null.
    const auto found = m_byId.find(id.toInteger(-1));
    return found != m_byId.end() ? found->second : nullptr;
}

QJsonValue BridgeValues::encode(const CefRefPtr<CefV8Value>& value)
{
    // The set lives for one answer only. An object already expanded in this answer is sent again
    // by id alone, which also ends cycles such as an object that refers to itself.
    std::unordered_set<CefV8Value*> sent;
    return toJson(value, sent, 0);
}

QJsonValue BridgeValues::toJson(const CefRefPtr<CefV8Value>& value, std::unordered_set<CefV8Value*>& sent,
                                int depth)
{
    using Kind = V8ValueImpl::Kind;
    V8ValueImpl* v = V8ValueImpl::from(value);
    // A value that is not one of this implementation's V8 values crosses as undefined.
    if (!v)
        return undefined();
    switch (v->kind()) {
    case Kind::Undefined: return undefined();
    case Kind::Null: return QJsonValue(QJsonValue::Null);
    case Kind::Bool: return v->GetBoolValue();
    case Kind::Int: return v->GetIntValue();
    case Kind::Double: {
        const double number = v->GetDoubleValue();
        if (std::isfinite(number))
            return number;
        QJsonObject special = tagged(wire::kNumberTag);
        // For example, negative infinity becomes {"#":"n","v":"-Infinity"}. NaN is tested first
        // because it is neither greater nor less than 0.
        special[wire::kNumberText] = std::isnan(number) ? kNaN : number > 0 ? kInfinity : kMinusInfinity;
        return special;
    }
    case Kind::String: return qstr(v->GetStringValue());
    case Kind::Array: {
        QJsonArray array;
        // Past kMaxDepth an array is sent empty, not cut at some later point.
        if (depth < kMaxDepth)
            for (const auto& element : v->elements())
                array.append(element ? toJson(element, sent, depth + 1) : undefined());
        return array;
    }
    case Kind::Function: {
        QJsonObject function = tagged(wire::kFunctionTag);
        // A function never carries its properties. The page builds a caller for the id and its
        // calls come back as "call" requests naming it.
        function[wire::kId] = qint64(idFor(value));
        function[wire::kName] = qstr(v->GetFunctionName());
        return function;
    }
    case Kind::Object: {
        QJsonObject object = tagged(wire::kObjectTag);
        object[wire::kId] = qint64(idFor(value));
        // insert(...).second is false when this object was already expanded in this answer. The
        // object then carries only its id.
        if (sent.insert(v).second && depth < kMaxDepth) {
            QJsonArray properties;
            for (const auto& property : v->properties())
                properties.append(QJsonArray{QString::fromStdU16String(property.name), int(property.attribute),
                                             toJson(property.value, sent, depth + 1)});
            object[wire::kProperties] = properties;
        }
        return object;
    }
    }
    return undefined();
}

CefRefPtr<CefV8Value> BridgeValues::fromJson(const QJsonValue& json, int depth) const
{
    switch (json.type()) {
    case QJsonValue::Null: return CefV8Value::CreateNull();
    case QJsonValue::Bool: return CefV8Value::CreateBool(json.toBool());
    case QJsonValue::Double: return numberValue(json.toDouble());
    case QJsonValue::String: return CefV8Value::CreateString(cefString(json.toString()));
    case QJsonValue::Array: {
        CefRefPtr<CefV8Value> array = CefV8Value::CreateArray();
        const QJsonArray elements = json.toArray();
        // The depth test sits in the loop condition, so an array past kMaxDepth comes back empty.
        for (qsizetype i = 0; i < elements.size() && depth < kMaxDepth; ++i)
            array->SetValue(int(i), fromJson(elements[i], depth + 1));
        return array;
    }
    case QJsonValue::Object: return taggedFromJson(json.toObject(), depth);
    // A JSON value of any other type, such as QJsonValue::Undefined, becomes undefined.
    default: return CefV8Value::CreateUndefined();
    }
}

CefRefPtr<CefV8Value> BridgeValues::taggedFromJson(const QJsonObject& json, int depth) const
{
    const QString tag = json[wire::kTag].toString();
    if (tag == wire::kNumberTag) {
        const QString text = json[wire::kNumberText].toString();
        // Any text other than the two infinities gives NaN, including "NaN" itself and a missing
        // or misspelled text.
        return CefV8Value::CreateDouble(text == kInfinity        ? std::numeric_limits<double>::infinity()
                                        : text == kMinusInfinity ? -std::numeric_limits<double>::infinity()
                                                                 : std::numeric_limits<double>::quiet_NaN());
    }
    // The "u" tag and any unknown tag both give undefined.
    if (tag != wire::kObjectTag && tag != wire::kFunctionTag)
        return CefV8Value::CreateUndefined();
    // An id this context handed out returns the original native object, so its identity survives
    // the round trip. Any properties sent with it are ignored.
    if (json.contains(wire::kId))
        if (CefRefPtr<CefV8Value> known = objectWithId(json[wire::kId]))
            return known;
    if (tag == wire::kFunctionTag)
        return CefV8Value::CreateFunction(CefString(), nullptr);  // a page function
    // A page object arrives as a new native object built from its listed properties, so changes
    // native code makes to it do not reach the page's object.
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject();
    for (const QJsonValue& entry : json[wire::kProperties].toArray()) {
        const QJsonArray property = entry.toArray();
        // Past kMaxDepth every property is skipped, leaving the object empty.
        if (depth < kMaxDepth)
            object->SetValue(cefString(property[0].toString()), fromJson(property[2], depth + 1),
                             cef_v8_propertyattribute_t(property[1].toInt()));
    }
    return object;
}

} // namespace engine
