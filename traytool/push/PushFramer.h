#pragma once
// Splits the bytes received from the push service into the texts the push
// client handles. The service writes one JSON object per message without any
// other framing, so a single read may carry several objects, or only the
// beginning of one; the framer hands out the same texts however the bytes are
// split into reads.
//
//  - An object is followed with a JSON parser (JsonObjectScanner): a complete
//    object is handed out as an Object; a cut-off one waits for more bytes.
//  - An object that can no longer become valid JSON (an unescaped quote in a
//    value, a message cut off and followed by the next one) is handed out at
//    once as an Invalid text, and what comes after it is framed afresh: from
//    the last '{' in it when it holds one (where a following message most
//    likely begins), else from the byte that broke it. So one broken object
//    never delays or swallows the next message or reply.
//  - Bytes outside objects: blanks, line feeds and zero bytes separate texts
//    and are skipped; any other run of bytes (the rest of a broken object, a
//    bare text) is an Invalid text of its own, which ends with a '}' or before
//    the next '{', line feed or zero byte.
//  - A text still open after kMaxTextBytes is dropped (the result says so),
//    so a peer that never ends its text cannot make the buffer grow without
//    bound.
//
// A text still incomplete when the peer stops sending stays pending; the
// owner takes it out with takePending() after a while and handles it as it
// stands. Plain code (no event loop): a fuzz target drives it directly.

#include "traytool/push/JsonObjectScanner.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace push {

class PushFramer {
public:
    static constexpr qsizetype kMaxTextBytes = 1024 * 1024;

    struct Text {
        enum class Kind { Object, Invalid };
        Kind kind = Kind::Object;
        QByteArray bytes;
        friend bool operator==(const Text&, const Text&) = default;
    };

    struct Result {
        QList<Text> texts;             // in the order received
        bool droppedOverlong = false;  // a text passed the limit and was dropped
    };

    Result feed(QByteArrayView bytes);
    // Forgets a pending text (a new connection starts afresh).
    void reset();
    // Hands out the pending text as it stands (empty when none) and starts
    // afresh.
    QByteArray takePending();
    qsizetype pendingBytes() const { return m_pending.size(); }

private:
    enum class Place { Between, InObject, Loose };

    void step(char c, Result& result, QByteArray& rescan);
    void beginObject(char c);
    void handOut(Text::Kind kind, Result& result);

    Place m_place = Place::Between;
    QByteArray m_pending;  // the open object from its '{', or the loose text
    JsonObjectScanner m_scanner;
};

} // namespace push
