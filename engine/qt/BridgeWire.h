#pragma once
// The names on the wire between the bridge script and native code: request
// and answer fields, operations and value tags. Native code reads and writes
// them through these constants, and the bridge script's generator
// (BridgeScript.cpp) defines each one in the script under a $NAME of its
// own, so that the two sides cannot drift apart. What each request and
// answer holds is described in BridgeScript.h.
//
// The names are short: every call of a page function carries them.

#include <QLatin1StringView>

namespace engine::wire {

// ---- every request -----------------------------------------------------------
inline constexpr QLatin1StringView kOp{"op"};         // the operation, below
inline constexpr QLatin1StringView kBrowserId{"b"};   // the id of the browser whose page asks
inline constexpr QLatin1StringView kBridgeKey{"k"};   // that browser's bridge key

// ---- operations --------------------------------------------------------------
inline constexpr QLatin1StringView kCreateContext{"ctx"};  // a document was created
inline constexpr QLatin1StringView kCall{"call"};          // a native function is called
inline constexpr QLatin1StringView kLoaded{"load"};        // a document finished loading
inline constexpr QLatin1StringView kPrint{"print"};        // the page called window.print()

// ---- request fields ----------------------------------------------------------
inline constexpr QLatin1StringView kFramePath{"path"};  // "ctx": the frame's indices from the top
inline constexpr QLatin1StringView kUrl{"url"};         // "ctx", "load": the document's address
inline constexpr QLatin1StringView kContext{"c"};       // the context id (also in "ctx"'s answer)
inline constexpr QLatin1StringView kToken{"s"};         // the context's token (also in "ctx"'s answer)
inline constexpr QLatin1StringView kFunction{"f"};      // "call": the function's native id
inline constexpr QLatin1StringView kReceiver{"t"};      // "call": the receiver (this)
inline constexpr QLatin1StringView kArguments{"a"};     // "call": the arguments

// ---- answer fields -----------------------------------------------------------
inline constexpr QLatin1StringView kGlobal{"g"};      // "ctx": the global object's properties
inline constexpr QLatin1StringView kReportLoad{"l"};  // "ctx": report the document's load end
inline constexpr QLatin1StringView kScripts{"x"};     // scripts to run in the frame afterwards
inline constexpr QLatin1StringView kValue{"v"};       // "call": the returned value
inline constexpr QLatin1StringView kException{"e"};   // "call": the exception's text

// ---- values ------------------------------------------------------------------
// Values other than strings, booleans, null, finite numbers and arrays are
// objects tagged by kTag.
inline constexpr QLatin1StringView kTag{"#"};
inline constexpr QLatin1StringView kUndefinedTag{"u"};
inline constexpr QLatin1StringView kNumberTag{"n"};    // a number JSON cannot hold, as kNumberText
inline constexpr QLatin1StringView kObjectTag{"o"};    // kId (absent for page objects), kProperties
inline constexpr QLatin1StringView kFunctionTag{"f"};  // kId, kName
inline constexpr QLatin1StringView kNumberText{"v"};   // "NaN", "Infinity" or "-Infinity"
inline constexpr QLatin1StringView kId{"i"};
inline constexpr QLatin1StringView kProperties{"p"};   // [[name, attribute, value], ...]
inline constexpr QLatin1StringView kName{"n"};

} // namespace engine::wire
