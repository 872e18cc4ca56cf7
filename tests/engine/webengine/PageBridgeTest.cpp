// Script contexts, native functions called synchronously from pages, and
// scripts run in frames.
#include "EngineWorld.h"

#include "engine/qt/Browser.h"
#include "engine/qt/ScriptBridge.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace enginetest {
namespace {

using testsupport::htmlPage;
using testsupport::HttpResponse;

// Wraps htmlPage's body and optional head into a response with the default status and content
// type.
HttpResponse page(const std::string& body, const std::string& head = {})
{
    HttpResponse response;
    response.body = htmlPage(body, head);
    return response;
}

CefRefPtr<CefV8Value> string(const std::string& text) { return CefV8Value::CreateString(text); }

// Each native function returns one kind of value. The page formats each answer as typeof plus
// JSON, gathers them in one object and reports it as JSON, which the test decodes with
// QJsonDocument.
TEST(PageBridge, SynchronousCallsGetNativeAnswers)
{
    RecordingClient& client = *world().client;
    // The generic lambdas taking auto& convert to NativeFunction, whose parameters are const
    // NativeCall& and CefString&.
    client.defineFunction("GetInt", [](auto&, auto&) { return CefV8Value::CreateInt(42); });
    client.defineFunction("GetDouble", [](auto&, auto&) { return CefV8Value::CreateDouble(2.5); });
    client.defineFunction("GetBool", [](auto&, auto&) { return CefV8Value::CreateBool(true); });
    // Non-ASCII UTF-8 bytes, double quotes and a newline check that the text survives both ways
    // and is escaped only by JSON.stringify.
    client.defineFunction("GetString",
                          [](auto&, auto&) { return string("h\xC3\xA9llo \xE2\x9C\x93 \"q\"\n"); });
    // A nested array must arrive as a real array: JSON.stringify gives [1,"two",true,[3]].
    client.defineFunction("GetArray", [](auto&, auto&) {
        CefRefPtr<CefV8Value> inner = CefV8Value::CreateArray();
        inner->SetValue(0, CefV8Value::CreateInt(3));
        CefRefPtr<CefV8Value> array = CefV8Value::CreateArray();
        array->SetValue(0, CefV8Value::CreateInt(1));
        array->SetValue(1, string("two"));
        array->SetValue(2, CefV8Value::CreateBool(true));
        array->SetValue(3, inner);
        return array;
    });
    // An object carrying a native function, like an automation wrapper: the
    // same native object every time.
    CefRefPtr<CefV8Value> device = CefV8Value::CreateObject();
    // Read-only: the page's strict-mode assignment must throw, so it reports "refused".
    device->SetValue("cefObjName", string("Device.One"), V8_PROPERTY_ATTRIBUTE_READONLY);
    // Built with the test's function handler, so dev.Beep(...) runs the "Beep" entry defined
    // below.
    device->SetValue("Beep", CefV8Value::CreateFunction("Beep", client.functionHandler()),
                     V8_PROPERTY_ATTRIBUTE_READONLY);
    // The lambda holds the same CefV8Value and returns it each time, so the page's === comparison
    // of two calls must be true.
    client.defineFunction("GetDevice", [device](auto&, auto&) { return device; });
    // The receiver is dev, so its cefObjName gives "beep 3 from Device.One" for the call Beep(3).
    client.defineFunction("Beep", [](const NativeCall& call, auto&) {
        return string("beep " + describe(call.arguments.at(0)) + " from "
                      + describe(call.receiver->GetValue("cefObjName")));
    });
    // Setting the exception and returning a null value must make the page's call throw with that
    // text as its message.
    client.defineFunction("Fail", [](auto&, CefString& exception) {
        exception = "native failure";
        return CefRefPtr<CefV8Value>();
    });
    // A recorder returns nothing, so the page sees "undefined:undefined".
    client.defineRecorder("Args");
    // Echo hands back its argument; the page sends 3,000,000 'y' characters plus one non-ASCII
    // character to check that a large string returns identical.
    client.defineFunction("Echo", [](const NativeCall& call, auto&) { return call.arguments.at(0); });

    world().server->route("/calls", page(R"(<script>
function t(v) { return typeof v + ':' + JSON.stringify(v); }
var r = {};
r.int = t(external.GetInt());
r.double = t(external.GetDouble());
r.bool = t(external.GetBool());
r.string = t(external.GetString());
r.array = t(external.GetArray());
var dev = external.GetDevice();
r.same = dev === external.GetDevice();
r.beep = t(dev.Beep(3));
r.readonly = (function () { 'use strict'; try { dev.cefObjName = 'x'; return 'assigned'; } catch (e) { return 'refused'; } })();
try { external.Fail(); r.fail = 'no throw'; } catch (e) { r.fail = 'threw ' + e.message; }
r.missing = t(external.Args());
var big = 'y'.repeat(3000000) + '\u00e9';
r.big = external.Echo(big) === big;
external.Args(null, 3, undefined, 2.5, 'x', [1, 2.7], {a: 1, s: 'str'}, true, -7, 3000000000);
var bare = external.Args;
bare('bare');
external.Report('results', JSON.stringify(r));
</script>)"));
    ASSERT_TRUE(loadPage(world().server->url("/calls")));
    const auto results = waitForReport("results");
    ASSERT_TRUE(results);
    const QJsonObject r = QJsonDocument::fromJson(QByteArray::fromStdString(*results)).object();
    EXPECT_EQ(r["int"].toString(), "number:42");
    EXPECT_EQ(r["double"].toString(), "number:2.5");
    EXPECT_EQ(r["bool"].toString(), "boolean:true");
    EXPECT_EQ(r["string"].toString(), QString::fromUtf8("string:\"h\xC3\xA9llo \xE2\x9C\x93 \\\"q\\\"\\n\""));
    EXPECT_EQ(r["array"].toString(), "object:[1,\"two\",true,[3]]");
    EXPECT_TRUE(r["same"].toBool());
    EXPECT_EQ(r["beep"].toString(), "string:\"beep 3 from Device.One\"");
    EXPECT_EQ(r["readonly"].toString(), "refused");
    EXPECT_EQ(r["fail"].toString(), "threw native failure");
    EXPECT_EQ(r["missing"].toString(), "undefined:undefined");
    EXPECT_TRUE(r["big"].toBool());

    // The arguments arrive with their kinds.
    const auto args = client.callsOf("Args");
    // The page makes three Args calls: the empty one, the ten-argument one, and the bare call.
    // Index 1 is therefore the ten-argument call.
    ASSERT_EQ(args.size(), 3u);
    const CefV8ValueList& a = args[1].arguments;
    ASSERT_EQ(a.size(), 10u);
    EXPECT_TRUE(a[0]->IsNull());
    EXPECT_TRUE(a[1]->IsInt());
    EXPECT_EQ(a[1]->GetIntValue(), 3);
    EXPECT_TRUE(a[2]->IsUndefined());
    // 3 arrives as an int, while 2.5 must be a double and not an int.
    EXPECT_TRUE(a[3]->IsDouble() && !a[3]->IsInt());
    EXPECT_EQ(a[3]->GetDoubleValue(), 2.5);
    EXPECT_EQ(utf8(a[4]->GetStringValue()), "x");
    ASSERT_TRUE(a[5]->IsArray());
    EXPECT_EQ(a[5]->GetArrayLength(), 2);
    EXPECT_TRUE(a[5]->GetValue(0)->IsInt());
    EXPECT_FALSE(a[5]->GetValue(1)->IsInt());
    EXPECT_EQ(a[5]->GetValue(1)->GetDoubleValue(), 2.7);
    ASSERT_TRUE(a[6]->IsObject() && !a[6]->IsArray());
    EXPECT_EQ(a[6]->GetValue("a")->GetIntValue(), 1);
    EXPECT_EQ(utf8(a[6]->GetValue("s")->GetStringValue()), "str");
    EXPECT_TRUE(a[7]->IsBool() && a[7]->GetBoolValue());
    EXPECT_EQ(a[8]->GetIntValue(), -7);
    // 3000000000 is above the 32-bit maximum of 2147483647, so it arrives as a double.
    EXPECT_FALSE(a[9]->IsInt());  // beyond 32 bits
    EXPECT_EQ(a[9]->GetDoubleValue(), 3000000000.0);
    // The receiver of external.Args is the page's external object; a bare
    // call has the global object, which holds what native code set on it.
    EXPECT_TRUE(args[1].receiver->HasValue("Args"));
    EXPECT_TRUE(args[2].receiver->IsObject());
    EXPECT_TRUE(args[2].receiver->HasValue("external"));
}

// An inline script in the head already finds dojopr to be a function, so the injected extension
// ran before the page's scripts. The extension's own Report call comes first, with "extension" and
// the page url.
TEST(PageBridge, NativeFunctionsWorkBeforeThePagesOwnScripts)
{
    world().server->route("/early", page("<p>body</p>",
                                         "<script>external.Report('inline-head', typeof dojopr);"
                                         "</script>"));
    const std::string url = world().server->url("/early");
    ASSERT_TRUE(loadPage(url));
    EXPECT_EQ(waitForReport("inline-head"), "function");
    // The extension ran first, in the same context, and could call native code.
    const auto calls = world().client->callsOf("Report");
    // At least two, because the page may report more after these.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(describe(calls[0].arguments[0]), "extension");
    EXPECT_EQ(describe(calls[0].arguments[1]), url);
    EXPECT_EQ(describe(calls[1].arguments[0]), "inline-head");
    // One context, for the main frame, created before any of that.
    ASSERT_EQ(world().client->contexts.size(), 1u);
    EXPECT_TRUE(world().client->contexts[0].isMain);
    EXPECT_EQ(world().client->contexts[0].url, url);
}

// Three iframes are used: same-origin, cross-origin through the "localhost" host, and sandboxed
// with only allow-scripts. Each must get a non-main context, a 200 load end and a dojopr run. The
// wait counts four dojopr reports: the main frame's plus one per iframe.
TEST(PageBridge, EveryFrameGetsItsContextAndLoadEnd)
{
    testsupport::HttpServer& server = *world().server;
    server.route("/framed", page(R"(<h1>frames</h1>
<iframe src="/frame?tag=same"></iframe>
<iframe src=")" + server.url("/frame?tag=cross", "localhost") + R"("></iframe>
<iframe sandbox="allow-scripts" src="/frame?tag=sandboxed"></iframe>)"));
    server.route("/frame", [](const testsupport::HttpRequest& request) {
        HttpResponse response;
        // slice(5) removes "?tag=" (5 characters), so "?tag=same" reports the label "frame same".
        response.body = htmlPage(
            "<script>external.Report('frame ' + location.search.slice(5), location.href);</script>");
        return response;
    });
    // As the client does: run dojopr in every frame that finished with 200.
    world().client->afterLoadEnd = [](CefRefPtr<CefFrame> frame, int status) {
        if (status == 200)
            frame->ExecuteJavaScript("dojopr();", "", 0);
    };
    const std::string sameUrl = server.url("/frame?tag=same");
    const std::string crossUrl = server.url("/frame?tag=cross", "localhost");
    const std::string sandboxedUrl = server.url("/frame?tag=sandboxed");
    ASSERT_TRUE(loadPage(server.url("/framed")));
    ASSERT_TRUE(testsupport::waitUntil([] { return reportsOf("dojopr").size() >= 4; }, kPageTimeout));
    // Reset so later tests in the shared world do not run dojopr.
    world().client->afterLoadEnd = nullptr;

    // Each frame called native code from its own context.
    EXPECT_EQ(reportsOf("frame same"), std::vector<std::string>{sameUrl});
    EXPECT_EQ(reportsOf("frame cross"), std::vector<std::string>{crossUrl});
    EXPECT_EQ(reportsOf("frame sandboxed"), std::vector<std::string>{sandboxedUrl});
    std::map<std::string, bool> contexts;
    for (const auto& created : world().client->contexts)
        contexts[created.url] = created.isMain;
    EXPECT_EQ(contexts, (std::map<std::string, bool>{{server.url("/framed"), true},
                                                     {sameUrl, false},
                                                     {crossUrl, false},
                                                     {sandboxedUrl, false}}));
    // Every frame reported its load end with 200, and dojopr ran in each.
    std::map<std::string, int> ends;
    for (const auto& end : world().client->loadEnds)
        ends[end.url] = end.status;
    EXPECT_EQ(ends, (std::map<std::string, int>{{server.url("/framed"), 200},
                                                {sameUrl, 200},
                                                {crossUrl, 200},
                                                {sandboxedUrl, 200}}));
    auto dojopr = reportsOf("dojopr");
    std::sort(dojopr.begin(), dojopr.end());
    std::vector<std::string> expected{server.url("/framed"), sameUrl, crossUrl, sandboxedUrl};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dojopr, expected);

    // Any console message, such as a script error in a frame, fails the test.
    for (const auto& message : world().client->console)
        ADD_FAILURE() << "console: " << message.message;

    // A script for an iframe outside any call of its page still arrives.
    CefRefPtr<CefFrame> cross;
    for (const auto& created : world().client->contexts)
        if (created.url == crossUrl)
            cross = created.frame;
    // The frame was taken from its context record; a script sent to it later, outside any call
    // from its page, must still run.
    ASSERT_TRUE(cross);
    EXPECT_FALSE(cross->IsMain());
    EXPECT_EQ(utf8(cross->GetURL()), crossUrl);
    cross->ExecuteJavaScript("external.Report('later', location.href)", "", 0);
    EXPECT_EQ(waitForReport("later"), crossUrl);
}

// What a hostile page does to catch the bridge's requests: setters on
// Object.prototype, toJSON, replaced JSON, prompt, XMLHttpRequest methods and
// accessors, Map methods. Everything they see ends in `seen`.
const char* const kHooks = R"(<script>
var seen = [], keys_ = Object.keys, describe_ = Object.getOwnPropertyDescriptor;
var define_ = Object.defineProperty, stringify_ = JSON.stringify, parse_ = JSON.parse;
function note(what, value) { seen.push(what + ' ' + String(value)); }
function ownText(object) {
  var parts = [];
  try {
    keys_(object).forEach(function (name) {
      var d = describe_(object, name);
      parts.push(name + '=' + (d && 'value' in d ? String(d.value) : '?'));
    });
  } catch (e) {}
  return parts.join(',');
}
['k', 'b', 's', 'c', 'op'].forEach(function (name) {
  define_(Object.prototype, name, {configurable: true, set: function (v) {
    note('set ' + name, v);
    define_(this, name, {value: v, writable: true, enumerable: true, configurable: true});
  }});
});
[Object.prototype, Array.prototype].forEach(function (prototype) {
  define_(prototype, 'toJSON', {configurable: true, writable: true, value: function () {
    note('toJSON', ownText(this));
    return this;
  }});
});
JSON.stringify = function (v) { note('stringify', ownText(v)); return stringify_.apply(JSON, arguments); };
JSON.parse = function (t) { note('parse', t); return parse_.apply(JSON, arguments); };
window.prompt = function (m, d) { note('prompt', m + ' ' + d); return null; };
var xhr_ = XMLHttpRequest.prototype, open_ = xhr_.open, send_ = xhr_.send;
var url_ = describe_(xhr_, 'responseURL').get;
xhr_.open = function (m, u) { note('open', u); return open_.apply(this, arguments); };
xhr_.send = function () { note('send', url_.call(this)); return send_.apply(this, arguments); };
['status', 'responseText'].forEach(function (name) {
  var get = describe_(xhr_, name).get;
  define_(xhr_, name, {configurable: true, get: function () {
    note(name, url_.call(this));
    return get.call(this);
  }});
});
[Map.prototype, WeakMap.prototype].forEach(function (prototype) {
  ['get', 'set'].forEach(function (name) {
    var original = prototype[name];
    prototype[name] = function (k) { note('map ' + name, k); return original.apply(this, arguments); };
  });
});
var probe = {};
probe.k = 'probe-k';
function report(label) {
  external.Report('hooked', label);
  try {
    performance.getEntries().forEach(function (entry) { note('entry', entry.name); });
  } catch (e) {}
  external.Report(label, seen.join('\n'));
}
</script>)";

// Casts the shared browser to the engine's own type to read its bridge key and id; this relies on
// world().browser being a BrowserImpl.
engine::BrowserImpl& browserImpl() { return static_cast<engine::BrowserImpl&>(*world().browser); }

// kHooks goes in the head of both the top page and the sandboxed frame, so its hooks are installed
// before the bridge is used. report() makes a bridge call and then reports everything the hooks
// saw.
TEST(PageBridge, PagesCannotReadTheBridgeKey)
{
    testsupport::HttpServer& server = *world().server;
    // The sandboxed frame cannot prompt: its calls take the other way.
    server.route("/hooked", page(R"(<iframe sandbox="allow-scripts" src="/hooked-frame"></iframe>
<script>report('seen top');</script>)", kHooks));
    server.route("/hooked-frame", page("<script>report('seen sandboxed');</script>", kHooks));
    ASSERT_TRUE(loadPage(server.url("/hooked")));
    // Read after the load, when the browser has its key.
    const std::string key = browserImpl().bridgeKey().toStdString();
    for (const char* label : {"seen top", "seen sandboxed"}) {
        SCOPED_TRACE(label);
        const std::optional<std::string> seen = waitForReport(label);
        ASSERT_TRUE(seen);
        // The page's hooks work, and caught nothing of the bridge's.
        EXPECT_NE(seen->find("set k probe-k"), std::string::npos) << *seen;
        EXPECT_EQ(seen->find(key), std::string::npos) << *seen;
        EXPECT_EQ(seen->find("tolvan-bridge"), std::string::npos) << *seen;
    }
}

// A hostile cross-origin frame that knows the browser's key (as if it had
// leaked) and its sibling's context posts a script to the sibling and to the
// top window, and sends requests in the sibling's and the top's names.
TEST(PageBridge, AFrameCannotRunCodeInOtherFramesNorSpeakForThem)
{
    // The hostile frame is given the real key and browser id and the victim's context id. It posts
    // code-carrying messages and sends forged ctx, load and call requests for context ids victim-3
    // through victim. Nothing may run or navigate.
    testsupport::HttpServer& server = *world().server;
    const char* const listener = R"(<script>
addEventListener('message', function (event) {
  var data = event.data;
  if (data && data.code)
    setTimeout(function () { external.Report('%s saw', String(data.context)); }, 0);
});
</script>)";
    // Replaces the first "%s" in the listener with the label, so that page reports "top saw" or
    // "victim saw".
    auto withListener = [&](const std::string& who, const std::string& body) {
        std::string script = listener;
        script.replace(script.find("%s"), 2, who);
        return page(body + script);
    };
    // The hostile frame comes from the "localhost" host, which makes it cross-origin; the victim
    // frame is same-origin with the top page.
    server.route("/relay", withListener("top", "<iframe src=\"" + server.url("/relay-hostile", "localhost")
                                                   + "\"></iframe><iframe src=\"/relay-victim\"></iframe>"));
    server.route("/relay-victim", withListener("victim", "<p>victim</p>"));
    const std::string key = browserImpl().bridgeKey().toStdString();
    const int browserId = browserImpl().id();
    // The page is built when requested, with the key and id captured here.
    server.route("/relay-hostile", [key, browserId](const testsupport::HttpRequest&) {
        HttpResponse response;
        response.body = htmlPage(R"JS(<script>
var KEY = ')JS" + key + "', BROWSER = " + std::to_string(browserId) + R"JS(;
function forge(request) {
  request.b = BROWSER;
  request.k = KEY;
  return String(prompt(KEY, JSON.stringify(request)));
}
// The test names the sibling's context.
addEventListener('message', function (event) {
  var victim = event.data.victim;
  if (!victim)
    return;
  var message = {tolvanBridgeKey: KEY, context: victim, code: "external.Report('ran', location.href)"};
  parent.frames[1].postMessage(message, '*');
  top.postMessage(message, '*');
  var answers = [forge({op: 'ctx', path: [], url: location.href})];
  for (var c = victim - 3; c <= victim; c++) {
    answers.push(forge({op: 'load', c: c, url: 'http://forged.invalid/'}));
    for (var f = 1; f <= 4; f++)
      answers.push(forge({op: 'call', c: c, f: f, t: null, a: ['forged call']}));
  }
  external.Report('hostile done', answers.join(' '));
});
</script>)JS");
        return response;
    });
    const std::string victimUrl = server.url("/relay-victim");
    const std::string hostileUrl = server.url("/relay-hostile", "localhost");
    ASSERT_TRUE(loadPage(server.url("/relay")));
    CefRefPtr<CefFrame> victim;
    for (const auto& created : world().client->contexts)
        if (created.url == victimUrl)
            victim = created.frame;
    ASSERT_TRUE(victim);
    // The victim's context id goes to the hostile frame (frames[0]) by postMessage from the main
    // frame.
    const int victimContext = static_cast<engine::FrameImpl&>(*victim).contextId();
    world().browser->GetMainFrame()->ExecuteJavaScript(
        "frames[0].postMessage({victim: " + std::to_string(victimContext) + "}, '*')", "", 0);
    ASSERT_TRUE(waitForReport("hostile done"));
    // Both messages reached the pages' own listeners, after any script the
    // bridge would have run for them.
    EXPECT_EQ(waitForReport("victim saw"), std::to_string(victimContext));
    EXPECT_EQ(waitForReport("top saw"), std::to_string(victimContext));
    // Neither the posted code nor any forged call ran; a forged call would have reported its
    // "forged call" argument.
    EXPECT_TRUE(reportsOf("ran").empty());
    EXPECT_TRUE(reportsOf("forged call").empty());
    // The forged requests changed nothing: the top keeps its context, and
    // each frame reported its one load end.
    world().browser->GetMainFrame()->ExecuteJavaScript("external.Report('top alive', location.href)", "", 0);
    EXPECT_EQ(waitForReport("top alive"), server.url("/relay"));
    std::map<std::string, int> ends;
    for (const auto& end : world().client->loadEnds)
        ++ends[end.url];
    // Each of the three pages has exactly one load end, so the forged load requests started no
    // navigation.
    EXPECT_EQ(ends, (std::map<std::string, int>{{server.url("/relay"), 1}, {victimUrl, 1}, {hostileUrl, 1}}));
    // The layer's own scripts still reach the frame.
    victim->ExecuteJavaScript("external.Report('legit', location.href)", "", 0);
    // A script run by the test through the frame still arrives after the forged traffic.
    EXPECT_EQ(waitForReport("legit"), victimUrl);
}

} // namespace
} // namespace enginetest
