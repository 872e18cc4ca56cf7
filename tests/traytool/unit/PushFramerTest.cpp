/*
 * Tests PushFramer, which cuts a byte stream into texts. Each complete JSON object becomes an
 * Object text; a broken object, or bytes between objects, becomes an Invalid text, and blanks and
 * zero bytes between objects yield nothing. feed returns the texts that one read completes and
 * keeps any unfinished text pending for the next read, so the result does not depend on how the
 * reads split the stream. takePending and reset empty that buffer, and a text left open past
 * kMaxTextBytes is dropped and reported in the feed result.
 */
#include "traytool/push/PushFramer.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace push {

// Names a text in failure messages (found by argument-dependent lookup).
void PrintTo(const PushFramer::Text& text, std::ostream* os)
{
    *os << (text.kind == PushFramer::Text::Kind::Object ? "object " : "invalid ") << text.bytes.toStdString();
}

} // namespace push

namespace {

using Text = push::PushFramer::Text;
using Kind = Text::Kind;

Text object(const QByteArray& bytes) { return {Kind::Object, bytes}; }
Text invalid(const QByteArray& bytes) { return {Kind::Invalid, bytes}; }

// Concatenates the texts of successive reads on the same framer, so pending bytes carry from one
// read to the next.
QList<Text> feedAll(push::PushFramer& framer, const QList<QByteArray>& reads)
{
    QList<Text> texts;
    for (const QByteArray& read : reads)
        texts += framer.feed(read).texts;
    return texts;
}

const QByteArray kLogin = R"({"channelNo":"05","memberId":"U200","status":"0"})";
const QByteArray kOffLine = R"({"channelNo":"05","memberId":"U200","status":"20"})";
const QByteArray kMessage = R"({"id":"402","type":"116","content":"成功"})";

TEST(PushFramer, SplitsOneReadIntoItsObjectsInOrder)
{
    push::PushFramer framer;
    const QByteArray first = R"({"id":"1","content":"a"})";
    const QByteArray second = R"({"id":2,"content":"b","extra":{"k":"v"},"list":[{"x":"}"}]})";
    const auto texts = feedAll(framer, {kLogin + first + "\n" + second});
    EXPECT_EQ(texts, (QList<Text>{object(kLogin), object(first), object(second)}));
    // Nothing is held back once the last object has closed.
    EXPECT_EQ(framer.pendingBytes(), 0);
}

TEST(PushFramer, AnObjectCutOffWaitsForTheNextRead)
{
    // Braces and escaped quotes inside strings do not end the object, and a
    // cut may fall anywhere, also inside an escape or a character.
    const QByteArray message = R"({"id":"9","content":"a } \" { \\","title":"新"})";
    // Every cut point, from one byte up to one short of the whole message.
    for (qsizetype cut = 1; cut < message.size(); ++cut) {
        push::PushFramer framer;
        // No text is handed out before the closing brace arrives.
        EXPECT_TRUE(framer.feed(message.left(cut)).texts.isEmpty()) << cut;
        EXPECT_EQ(framer.feed(message.mid(cut) + " " + kLogin).texts,
                  (QList<Text>{object(message), object(kLogin)}))
            << cut;
    }
}

// What a broken object, or bytes outside objects, become; everything after
// them is framed afresh.
TEST(PushFramer, ABrokenObjectIsHandedOutAtOnceAndWhatFollowsIsFramedAfresh)
{
    struct Case {
        const char* what;
        QByteArray stream;
        QList<Text> texts;
    };
    // The byte after a stray quote breaks the object, so the Invalid object text ends at that
    // quote. The loose text after it runs to the next '{' with trailing blanks trimmed. A zero
    // byte breaks an object and belongs to neither piece. A lone '}' breaks at once and comes out
    // as a one-byte text, apart from the loose text that follows it.
    const Case cases[] = {
        {"an unescaped quote, then a message", R"({"id":"401","content":"5"寸屏"})" + kMessage,
         {invalid(R"({"id":"401","content":"5")"), invalid(R"(寸屏"})"), object(kMessage)}},
        {"an unescaped quote, then a forced log-off",
         R"({"id":"401","content":"5"寸屏"})" "\n" + kOffLine,
         {invalid(R"({"id":"401","content":"5")"), invalid(R"(寸屏"})"), object(kOffLine)}},
        {"a message cut inside a string, then the next one", R"({"id":"400","content":"附近)" + kMessage,
         {invalid(R"({"id":"400","content":"附近)"), object(kMessage)}},
        {"a message cut after a value, then a reply", R"({"id":"400","content":"x")" + kLogin,
         {invalid(R"({"id":"400","content":"x")"), object(kLogin)}},
        {"a zero byte inside an object", QByteArray(R"({"id":"1)" "\0" R"(","x":1})", 17) + kLogin,
         {invalid(R"({"id":"1)"), invalid(R"(","x":1})"), object(kLogin)}},
        {"a text with content but no object", "content: 您有新的任务\r\n" + kLogin,
         {invalid("content: 您有新的任务"), object(kLogin)}},
        {"blanks and zero bytes between objects", QByteArray("\r\n  \0\t", 6) + kLogin + "\n\n" + kMessage,
         {object(kLogin), object(kMessage)}},
        {"junk between objects", kLogin + "}junk" + kMessage + " ]",
         {object(kLogin), invalid("}"), invalid("junk"), object(kMessage)}},
        {"the rest of a broken object, then nothing", R"({"id":"1","title":"5"寸","content":"x"})",
         {invalid(R"({"id":"1","title":"5")"), invalid(R"(寸","content":"x"})")}},
    };
    for (const Case& c : cases) {
        push::PushFramer framer;
        // A fresh framer for each case, so no pending bytes carry over.
        EXPECT_EQ(framer.feed(c.stream).texts, c.texts) << c.what;
    }
}

TEST(PushFramer, HandsOutTheSameTextsHoweverTheBytesAreSplit)
{
    const QByteArray stream = kLogin + R"({"id":"401","content":"5"寸屏"} )" + kMessage + "\n" +
                              R"({"id":"403","content":"a{b)" + kOffLine + "content\r\n" +
                              R"({"n":[1,{"x":"\u00e9"}],"content":"é"}{"a":1 {"b":)";
    push::PushFramer whole;
    // One read of the whole stream gives the reference texts and pending bytes.
    const QList<Text> expected = whole.feed(stream).texts;
    const QByteArray pending = whole.takePending();
    ASSERT_EQ(expected.size(), 9);
    // In `{"a":1 {"b":` the second '{' breaks the first object and starts the one that stays
    // unfinished.
    EXPECT_EQ(pending, R"({"b":)");

    // Every single cut, then random splits into many reads.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        push::PushFramer framer;
        // Two reads split at this cut give the same texts and the same leftover.
        EXPECT_EQ(feedAll(framer, {stream.left(cut), stream.mid(cut)}), expected) << cut;
        EXPECT_EQ(framer.takePending(), pending);
    }
    // A fixed seed keeps the random splits the same on every run.
    QRandomGenerator random(15);
    for (int round = 0; round < 200; ++round) {
        QList<QByteArray> reads;
        for (qsizetype at = 0; at < stream.size();) {
            // Read lengths run from 1 to 11 bytes, since the upper bound is exclusive.
            const qsizetype length = random.bounded(1, 12);
            reads << stream.mid(at, length);
            at += length;
        }
        push::PushFramer framer;
        EXPECT_EQ(feedAll(framer, reads), expected) << round;
    }
}

TEST(PushFramer, DropsATextThatStaysOpenPastTheLimit)
{
    push::PushFramer framer;
    const QByteArray start = R"({"content":")";
    QByteArray filler(push::PushFramer::kMaxTextBytes, 'x');
    // The opening plus half the filler stays below kMaxTextBytes, so nothing is dropped yet.
    auto result = framer.feed(start + filler.left(filler.size() / 2));
    EXPECT_FALSE(result.droppedOverlong);
    result = framer.feed(filler.mid(filler.size() / 2));
    // The second half takes the still open string past the limit.
    EXPECT_TRUE(result.droppedOverlong);
    EXPECT_LE(framer.pendingBytes(), push::PushFramer::kMaxTextBytes);
    // The stream is taken up again at the next object; the end of the
    // dropped one is loose text.
    result = framer.feed(R"(" })" + kLogin);
    ASSERT_EQ(result.texts.size(), 2);
    EXPECT_EQ(result.texts[0].kind, Kind::Invalid);
    EXPECT_TRUE(result.texts[0].bytes.endsWith(R"(x" })"));
    EXPECT_EQ(result.texts[1], object(kLogin));

    // Loose text has the same limit.
    result = framer.feed(filler + filler);
    EXPECT_TRUE(result.droppedOverlong);
    EXPECT_LE(framer.pendingBytes(), push::PushFramer::kMaxTextBytes);
}

TEST(PushFramer, ResetAndTakePendingStartAfresh)
{
    push::PushFramer framer;
    framer.feed(R"({"content":"cut)");
    // The cut-off object is discarded, so the login is not read as part of its open string.
    framer.reset();
    EXPECT_EQ(framer.feed(kLogin).texts, QList<Text>{object(kLogin)});

    // A text that the peer never ends is taken out as it stands.
    framer.feed(R"(  {"id":"5","content":"cut)");
    // Leading blanks are not part of the pending text.
    EXPECT_EQ(framer.takePending(), R"({"id":"5","content":"cut)");
    EXPECT_EQ(framer.pendingBytes(), 0);
    framer.feed("content \r");
    // Trailing blanks and carriage returns are trimmed from it as well.
    EXPECT_EQ(framer.takePending(), "content");
    EXPECT_EQ(framer.feed(kLogin).texts, QList<Text>{object(kLogin)});
}

} // namespace
