/*
 * Splits incoming bytes into texts one byte at a time, keeping its place and pending bytes between
 * feed() calls, so any split into reads yields the same texts. step() skips separators between
 * texts, lets the scanner follow an object, and collects loose bytes up to a boundary. handOut()
 * emits the pending bytes and returns to Between. When an object breaks, step() hands back bytes
 * to frame again, and feed() reads them before the rest of its input.
 */
#include "traytool/push/PushFramer.h"

namespace push {
namespace {

// What separates texts outside objects.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

// A loose text ends before the next object, line feed or zero byte.
bool endsLooseTextBefore(char c) { return c == '{' || c == '\n' || c == '\0'; }
// ... or with a '}', as the rest of a broken object does.
bool endsLooseTextWith(char c) { return c == '}'; }

// Loose text can still hold spaces, tabs and carriage returns, so only the trailing run is cut:
// "ab c \r" becomes "ab c". Leading blanks never get here because Between skips them.
QByteArray withoutTrailingBlanks(QByteArray text)
{
    qsizetype end = text.size();
    while (end > 0 && isSeparator(text[end - 1]))
        --end;
    text.truncate(end);
    return text;
}

} // namespace

void PushFramer::reset()
{
    m_place = Place::Between;
    m_pending.clear();
}

QByteArray PushFramer::takePending()
{
    const QByteArray pending = m_place == Place::Loose ? withoutTrailingBlanks(m_pending) : m_pending;
    reset();
    return pending;
}

PushFramer::Result PushFramer::feed(QByteArrayView bytes)
{
    Result result;
    // Bytes of a broken object that are framed again, before the rest.
    QByteArray rescan;
    qsizetype rescanAt = 0;
    qsizetype at = 0;
    while (true) {
        char c;
        if (rescanAt < rescan.size())
            c = rescan[rescanAt++];
        else if (at < bytes.size())
            c = bytes[at++];
        else
            break;
        QByteArray again;
        step(c, result, again);
        // Bytes handed back are read before any unread rescan bytes and before the remaining
        // input, so texts still come out in arrival order.
        if (!again.isEmpty()) {
            rescan = again + rescan.mid(rescanAt);
            rescanAt = 0;
        }
    }
    return result;
}

void PushFramer::beginObject(char c)
{
    m_place = Place::InObject;
    m_pending = QByteArray(1, c);
    m_scanner.reset();
    // The scanner's answer is ignored because a freshly reset scanner takes '{' as the start of an
    // object.
    m_scanner.feed(static_cast<unsigned char>(c));
}

void PushFramer::handOut(Text::Kind kind, Result& result)
{
    // Only loose text is trimmed; an object's bytes stay exactly as scanned. An empty text is not
    // handed out.
    QByteArray text = m_place == Place::Loose ? withoutTrailingBlanks(m_pending) : m_pending;
    reset();
    if (!text.isEmpty())
        result.texts.append({kind, std::move(text)});
}

void PushFramer::step(char c, Result& result, QByteArray& again)
{
    switch (m_place) {
    case Place::Between:
        if (c == '{') {
            beginObject(c);
        } else if (!isSeparator(c)) {
            m_place = Place::Loose;
            // The byte is stepped again so it lands in the loose text, where a lone '}' ends at
            // once.
            step(c, result, again);
        }
        return;
    case Place::Loose:
        if (endsLooseTextBefore(c)) {
            handOut(Text::Kind::Invalid, result);
            // The boundary byte is framed afresh from Between: a '{' opens an object, while a line
            // feed or zero byte is skipped.
            step(c, result, again);
            return;
        }
        m_pending.append(c);
        if (endsLooseTextWith(c)) {
            handOut(Text::Kind::Invalid, result);
            return;
        }
        break;
    case Place::InObject:
        switch (m_scanner.feed(static_cast<unsigned char>(c))) {
        case JsonObjectScanner::Step::More:
            m_pending.append(c);
            break;
        case JsonObjectScanner::Step::Complete:
            m_pending.append(c);
            handOut(Text::Kind::Object, result);
            return;
        case JsonObjectScanner::Step::Invalid: {
            // A '{' inside the broken object (or the breaking byte itself)
            // most likely begins the next message: frame again from there.
            const qsizetype restart = m_pending.lastIndexOf('{');
            // restart is never below 0 because pending starts with '{'. For example, {"a":"x{"
            // broken by b hands out {"a":"x and frames {"b again. If the breaking byte is '{', or
            // there is no later '{', the whole pending text is invalid and only the breaking byte
            // is framed again.
            if (c != '{' && restart > 0) {
                again = m_pending.mid(restart) + c;
                m_pending.truncate(restart);
                handOut(Text::Kind::Invalid, result);
            } else {
                handOut(Text::Kind::Invalid, result);
                step(c, result, again);
            }
            return;
        }
        }
        break;
    }
    // This only runs after a byte stayed pending, since handed-out texts return earlier. The byte
    // is dropped with its text, and framing resumes Between.
    if (m_pending.size() > kMaxTextBytes) {
        reset();
        result.droppedOverlong = true;
    }
}

} // namespace push
