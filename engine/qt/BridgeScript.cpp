/*
 * Builds the source text of two page scripts by filling their %N placeholders with QString::arg.
 * The bridge script inlines its key, browser id, XHR base and resize flag. It keeps the page
 * globals it needs and sends each request through prompt. Once prompt yields nothing, it switches
 * to a synchronous XHR for every later request. It maps ids to objects per frame so a native
 * object stays the same object in the page, then asks for its context, defines the global's
 * properties, replaces window.print and may report the load end. The second script walks from the
 * main window to an iframe and posts it code, which that iframe's bridge runs only for its current
 * context.
 */
#include "engine/qt/BridgeScript.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace engine {

namespace {

// A JavaScript literal for a text.
QString jsString(const QString& text)
{
    // QJsonDocument holds only an array or an object at the top level, so the text is wrapped in a
    // one-element array to get JSON's string quoting and escaping. For example, a"b becomes
    // ["a\"b"].
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Compact output has no spaces or newline, so dropping the first and last byte removes exactly
    // the brackets: ["a\"b"] becomes "a\"b", a quoted literal the script can use as is.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Runs in the page's own world at document creation. Everything it needs from
// the page's globals is taken before the page's scripts can change them.
const char* const kBridgeScript = R"JS((function () {
'use strict';
var KEY = %1, BROWSER = %2, XHR_BASE = %3, NO_RESIZE = %4;
var W = window, D = document, TOP = W.top;
// Methods are called through `callOf(method)(receiver, ...)`, so that a page
// that replaces a prototype's method or accessor later never sees the
// bridge's objects (which carry the key).
var callOf = Function.prototype.bind.bind(Function.prototype.call);
var getterOf = function (prototype, name) {
  return callOf(Object.getOwnPropertyDescriptor(prototype, name).get);
};
var prompt_ = W.prompt, later = W.setTimeout, indirectEval = W.eval, toText = W.String;
var stringify = JSON.stringify, parse = JSON.parse, encodeUri = W.encodeURIComponent;
var defineProperty = Object.defineProperty, objectKeys = Object.keys, isArray = Array.isArray;
var XHR = W.XMLHttpRequest, isFiniteNumber = W.isFinite, toNumber = W.Number;
var xhrOpen = callOf(XHR.prototype.open), xhrSend = callOf(XHR.prototype.send);
var xhrStatus = getterOf(XHR.prototype, 'status');
var xhrResponseText = getterOf(XHR.prototype, 'responseText');
var ids = new W.WeakMap(), objects = new W.Map();
var idOf = callOf(W.WeakMap.prototype.get), setIdOf = callOf(W.WeakMap.prototype.set);
var objectOf = callOf(W.Map.prototype.get), setObjectOf = callOf(W.Map.prototype.set);
var addListener = callOf(W.EventTarget.prototype.addEventListener);
var stopImmediately = callOf(W.Event.prototype.stopImmediatePropagation);
var eventSource = getterOf(W.MessageEvent.prototype, 'source');
var eventData = getterOf(W.MessageEvent.prototype, 'data');
var context = 0, token = '', promptWorks = true;
var UNDEFINED = {'#': 'u'};

// `request` is the bridge's own object without a prototype: JSON.stringify
// finds no page toJSON on it, and its key is set as an own property.
function send(request) {
  request.b = BROWSER;
  request.k = KEY;
  var text = stringify(request), answer = null;
  if (promptWorks) {
    try { answer = prompt_(KEY, text); } catch (e) { answer = null; }
    if (answer === null || answer === undefined) promptWorks = false;
  }
  if (answer === null || answer === undefined) {
    try {
      var xhr = new XHR();
      xhrOpen(xhr, 'GET', XHR_BASE + encodeUri(text), false);
      xhrSend(xhr);
      answer = xhrStatus(xhr) === 200 ? xhrResponseText(xhr) : null;
    } catch (e) { answer = null; }
  }
  if (answer === null || answer === undefined || answer === '') return null;
  var reply = parse(answer);
  if (reply.x) runLater(reply.x);
  return reply;
}

function runLater(scripts) {
  for (var i = 0; i < scripts.length; i++)
    later(indirectEval, 0, scripts[i]);
}

function enc(value, depth) {
  var type = typeof value;
  if (type === 'string' || type === 'boolean') return value;
  if (type === 'number') return isFiniteNumber(value) ? value : {'#': 'n', v: toText(value)};
  if (value === null) return null;
  if (type !== 'object' && type !== 'function') return UNDEFINED;
  var id = idOf(ids, value);
  if (id !== undefined) return {'#': type === 'function' ? 'f' : 'o', i: id};
  if (type === 'function') return {'#': 'f'};
  if (depth >= 8) return {'#': 'o'};
  var i;
  if (isArray(value)) {
    var array = [];
    for (i = 0; i < value.length; i++) array[i] = enc(value[i], depth + 1);
    return array;
  }
  var names, properties = [];
  try { names = objectKeys(value); } catch (e) { names = []; }
  for (i = 0; i < names.length && i < 10000; i++) {
    var property;
    try { property = value[names[i]]; } catch (e) { property = undefined; }
    properties[i] = [names[i], 0, enc(property, depth + 1)];
  }
  return {'#': 'o', p: properties};
}

function dec(value) {
  if (value === null || typeof value !== 'object') return value;
  var i;
  if (isArray(value)) {
    var array = [];
    for (i = 0; i < value.length; i++) array[i] = dec(value[i]);
    return array;
  }
  switch (value['#']) {
  case 'n': return toNumber(value.v);
  case 'f': return nativeFunction(value.i, value.n);
  case 'o': return nativeObject(value);
  }
  return undefined;
}

function define(target, name, attribute, value) {
  try {
    defineProperty(target, name, {__proto__: null, value: value, writable: !(attribute & 1),
                                  enumerable: !(attribute & 2), configurable: !(attribute & 4)});
  } catch (e) {}
}

function defineAll(target, properties) {
  for (var i = 0; i < properties.length; i++)
    define(target, properties[i][0], properties[i][1], dec(properties[i][2]));
}

function nativeObject(value) {
  if (value.i === undefined) return {};
  var object = objectOf(objects, value.i);
  if (!object) {
    object = {};
    setObjectOf(objects, value.i, object);
    setIdOf(ids, object, value.i);
  }
  if (value.p) defineAll(object, value.p);
  return object;
}

function nativeFunction(id, name) {
  if (id === undefined) return undefined;
  var f = objectOf(objects, id);
  if (!f) {
    f = function () { return call(id, this, arguments); };
    try { defineProperty(f, 'name', {__proto__: null, value: toText(name || '')}); } catch (e) {}
    setObjectOf(objects, id, f);
    setIdOf(ids, f, id);
  }
  return f;
}

function call(id, self, args) {
  // A bare call has the global object as its receiver, as in sloppy code.
  if (self === undefined || self === null) self = W;
  var list = [];
  for (var i = 0; i < args.length; i++) list[i] = enc(args[i], 0);
  var reply = send({__proto__: null, op: 'call', c: context, s: token, f: id, t: enc(self, 0), a: list});
  if (!reply) throw new Error('native call unavailable');
  if (reply.e !== undefined) throw new Error(reply.e);
  return dec(reply.v);
}

function framePath() {
  var path = [], w = W;
  try {
    while (w !== w.parent) {
      var parent = w.parent, count = parent.length, i = 0;
      while (i < count && parent[i] !== w) i++;
      path.unshift(i);
      w = parent;
    }
  } catch (e) {}
  return path;
}

if (NO_RESIZE) {
  try {
    var sheet = new W.CSSStyleSheet();
    sheet.replaceSync('textarea{resize:none!important}');
    D.adoptedStyleSheets = D.adoptedStyleSheets.concat([sheet]);
  } catch (e) {}
}

// Scripts for this frame come from the layer in the top frame: only
// messages from the top window, with the key and this document's context,
// are run. The top frame's scripts never come this way.
if (W !== TOP) {
  addListener(W, 'message', function (event) {
    if (eventSource(event) !== TOP) return;
    var data = eventData(event);
    if (data && typeof data === 'object' && data.tolvanBridgeKey === KEY
        && data.context === context && context !== 0 && typeof data.code === 'string') {
      stopImmediately(event);
      runLater([data.code]);
    }
  }, true);
}

var created = send({__proto__: null, op: 'ctx', path: framePath(), url: toText(location.href)});
if (created && created.c) {
  context = created.c;
  token = created.s;
  var global = created.g;
  if (global && global.i !== undefined) {
    setObjectOf(objects, global.i, W);
    setIdOf(ids, W, global.i);
  }
  if (global && global.p) defineAll(W, global.p);
}

// window.print() tells native code at once, so that what the page does next
// (leave, close) waits for the print; Chromium's own print reaches the layer
// only after the page has moved on.
if (created && created.c) {
  try {
    defineProperty(W, 'print', {__proto__: null, writable: true, enumerable: true, configurable: true,
                                value: function print() { send({__proto__: null, op: 'print', c: context, s: token}); }});
  } catch (e) {}
}

// An iframe's load end comes from here (Qt reports none), and a main frame's
// when native code asks for it.
if (created && created.l) {
  addListener(W, 'load', function () {
    if (location.protocol !== 'chrome-error:')
      send({__proto__: null, op: 'load', c: context, s: token, url: toText(location.href)});
  });
}
})();
)JS";

// A path that names a frame which no longer exists ends the walk without posting. The target
// origin '*' lets the message reach an iframe of any origin. The receiving bridge still checks
// that the message came from its top window and carries its key and context, so a stale context id
// is dropped there.
const char* const kPostToFrameScript = R"JS((function () {
var w = window, path = %1;
for (var i = 0; i < path.length; i++) {
  w = w.frames[path[i]];
  if (!w) return;
}
w.postMessage({tolvanBridgeKey: %2, context: %3, code: %4}, '*');
})();
)JS";

} // namespace

// The four values go in together, so text inserted for %1 is not scanned again. A '%' sign inside
// the key or the XHR base therefore cannot be taken for a later placeholder.
QString bridgeScriptSource(const BridgeScriptOptions& options)
{
    // The order of the arguments follows the script's own declaration `var KEY = %1, BROWSER = %2,
    // XHR_BASE = %3, NO_RESIZE = %4`. The flag is written as a bare JavaScript boolean and the id
    // as a bare number.
    return QString::fromUtf8(kBridgeScript)
        .arg(jsString(options.key), QString::number(options.browserId), jsString(options.xhrBase),
             options.textAreaResizeDisabled ? QStringLiteral("true") : QStringLiteral("false"));
}

// The result must be run where window is the main frame's window, because the path indices are
// counted from there.
QString postScriptToFrameSource(const QString& key, const QList<int>& path, int context,
                                const QString& code)
{
    // For example, the path {1, 0} becomes [1,0]: the walk goes to the main window's second frame,
    // then to that frame's first frame.
    QJsonArray indices;
    for (int index : path)
        indices.append(index);
    // The context goes in as a bare number because the bridge compares it with === against its own
    // numeric context. A quoted number would never match.
    return QString::fromUtf8(kPostToFrameScript)
        .arg(QString::fromUtf8(QJsonDocument(indices).toJson(QJsonDocument::Compact)),
             jsString(key), QString::number(context), jsString(code));
}

} // namespace engine
