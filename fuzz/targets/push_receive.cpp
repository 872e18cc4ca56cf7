// The tray tool's push receive path: the bytes the push service sends, in
// any reads, framed into texts, and the fields the push client reads.
//
// Properties:
//  - the framer hands out the same texts (and drops the same overlong ones,
//    and keeps the same pending rest) however the bytes are split into reads;
//  - every text it calls an object is one JSON object to the push client's
//    field reader, but for numbers too large for it (a value's range is the
//    reader's business: such an object still ends where it ends), and each
//    text is a piece of what was received;
//  - an input that the field reader reads as one JSON object (not nested
//    deeper than the framer follows) is handed out whole as one object, also
//    when another message follows it in the same read;
//  - nothing pending grows past the framer's limit.

#include "FuzzProperty.h"
#include "traytool/push/PushFramer.h"
#include "traytool/push/PushParser.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using push::PushFramer;

struct Framed {
    QList<PushFramer::Text> texts;
    int dropped = 0;
    QByteArray pending;
};

Framed frame(const QByteArray& bytes, const std::vector<std::size_t>& cuts)
{
    PushFramer framer;
    Framed framed;
    qsizetype at = 0;
    std::size_t cut = 0;
    while (at < bytes.size()) {
        const qsizetype piece = cuts.empty() ? bytes.size() : qsizetype(cuts[cut++ % cuts.size()]);
        const auto result = framer.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
        framed.texts += result.texts;
        framed.dropped += result.droppedOverlong;
        fuzz::require(framer.pendingBytes() <= PushFramer::kMaxTextBytes, "the pending text stays within the limit");
        at += piece;
    }
    framed.pending = framer.takePending();
    return framed;
}

bool isOneObject(const QByteArray& bytes, bool evenWithHugeNumbers = false)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (evenWithHugeNumbers && error.error == QJsonParseError::IllegalNumber)
        return true;
    return error.error == QJsonParseError::NoError && document.isObject();
}

std::string describe(const Framed& framed)
{
    std::string text;
    for (const auto& piece : framed.texts)
        text += (piece.kind == PushFramer::Text::Kind::Object ? "object " : "invalid ") +
                fuzz::visible(piece.bytes.toStdString()) + "\n";
    return text + "pending " + fuzz::visible(framed.pending.toStdString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::vector<std::size_t> cuts;
    for (int i = input.ConsumeIntegralInRange(0, 12); i > 0; --i)
        cuts.push_back(input.ConsumeIntegralInRange<std::size_t>(1, 40));
    const bool followedByReply = input.ConsumeBool();
    const QByteArray bytes = QByteArray::fromStdString(input.ConsumeRemainingBytesAsString());

    const Framed whole = frame(bytes, {});
    const Framed pieces = frame(bytes, cuts);
    fuzz::require(whole.texts == pieces.texts && whole.dropped == pieces.dropped && whole.pending == pieces.pending,
                  "the same texts however the bytes are split",
                  "at once:\n" + describe(whole) + "\nin pieces:\n" + describe(pieces));

    for (const auto& text : whole.texts) {
        fuzz::require(bytes.contains(text.bytes), "a text is a piece of what was received");
        if (text.kind == PushFramer::Text::Kind::Object)
            fuzz::require(isOneObject(text.bytes, true), "an object text reads as one JSON object",
                          fuzz::visible(text.bytes.toStdString()));
        // The push client reads its fields; a text that is no object reads empty.
        const QString asText = QString::fromUtf8(text.bytes);
        const QString id = CPushParser::readField(asText, "id");
        if (!isOneObject(text.bytes))
            fuzz::require(id.isEmpty(), "a text that is no object has no fields");
        CPushParser().parseStatusReply(asText);
    }

    // A whole object the reader takes, framed alone and before a reply.
    const bool shallow = std::count(bytes.begin(), bytes.end(), '{') + std::count(bytes.begin(), bytes.end(), '[') <=
                         push::JsonObjectScanner::kMaxDepth;
    if (bytes.startsWith('{') && bytes.endsWith('}') && !bytes.contains('\0') && shallow && isOneObject(bytes) &&
        bytes.size() <= PushFramer::kMaxTextBytes) {
        const QByteArray reply = R"({"channelNo":"1","memberId":"U200","status":"20"})";
        const QByteArray stream = followedByReply ? bytes + reply : bytes;
        const Framed framed = frame(stream, cuts);
        QList<PushFramer::Text> expected{{PushFramer::Text::Kind::Object, bytes}};
        if (followedByReply)
            expected.append({PushFramer::Text::Kind::Object, reply});
        fuzz::require(framed.texts == expected && framed.pending.isEmpty(),
                      "an object the reader takes is handed out whole", describe(framed));
    }
    return 0;
}
