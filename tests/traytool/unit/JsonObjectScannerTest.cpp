#include "traytool/push/JsonObjectScanner.h"

#include <QByteArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

using Step = push::JsonObjectScanner::Step;

struct Scan {
    Step step = Step::More;  // after the last byte fed
    qsizetype at = -1;       // where it became Complete or Invalid
};

Scan scan(const QByteArray& text)
{
    push::JsonObjectScanner scanner;
    scanner.reset();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const Step step = scanner.feed(static_cast<unsigned char>(text[i]));
        if (step != Step::More)
            return {step, i};
    }
    return {};
}

TEST(JsonObjectScanner, CompleteObjectsAreWhatTheJsonReaderReadsAsOneObject)
{
    const QByteArray objects[] = {
        "{}",
        R"({"channelNo":"05","memberId":"U200","status":"4"})",
        R"({ "id" : 77 , "content" : "抢单" , "taskNum" : 1.5e-7 })",
        R"({"n":[-0,0.5,1E+2,3e-0,10],"b":[true,false,null],"e":[],"o":{}})",
        R"({"s":"\" \\ \/ \b \f \n \r \t \u65b0\uD83D\uDE00 }{ ] ["})",
        "{\"utf8\":\"\xC2\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"}",
        "{\r\n\t\"a\":{\"b\":{\"c\":[[[{}]]]}}\n}",
        // As leniently as the reader: points at either end of a number, any
        // character escaped, control characters in strings.
        R"({"n":[.5,1.,-.5,0.e1,12.E-1]})",
        R"({"s":"\x \' \}"})",
        "{\"s\":\"tab\there\nline \x01\"}",
    };
    for (const QByteArray& object : objects) {
        const Scan result = scan(object);
        EXPECT_EQ(result.step, Step::Complete) << object.toStdString();
        EXPECT_EQ(result.at, object.size() - 1) << object.toStdString();
        QJsonParseError error{};
        EXPECT_TRUE(QJsonDocument::fromJson(object, &error).isObject()) << object.toStdString();
    }
}

TEST(JsonObjectScanner, APrefixOfAnObjectWaitsForMore)
{
    const QByteArray object = R"({"id":-12.5e+3,"t":true,"a":[null,{"k":"v\u00e9"}],"x":"新"})";
    for (qsizetype length = 1; length < object.size(); ++length)
        EXPECT_EQ(scan(object.left(length)).step, Step::More) << object.left(length).toStdString();
}

TEST(JsonObjectScanner, TellsWhereAnObjectCanNoLongerBecomeValid)
{
    struct Case {
        QByteArray text;
        qsizetype at;  // the byte that breaks it
    };
    const Case cases[] = {
        {R"({"content":"5"寸屏"})", 14},  // an unescaped quote ends the string
        {R"([{"a":1}])", 0},              // only objects are messages
        {R"({a:1})", 1},
        {R"({"a" 1})", 5},
        {R"({"a":1,})", 7},
        {R"({"a":[1,]})", 8},
        {R"({"a":[1})", 7},
        {R"({"a":01})", 6},
        {R"({"a":1.5.})", 8},
        {R"({"a":.})", 6},
        {R"({"a":-.e1})", 7},
        {R"({"a":-})", 6},
        {R"({"a":1e})", 7},
        {R"({"a":tru})", 8},
        {R"({"a":nul1})", 8},
        {R"({"a":"\u12G4"})", 10},
        {R"({"a":"\é"})", 8},  // the escape takes one byte, the next is no character
        {R"({"a":-1 5})", 8},
        {R"({"a":1}})", -1},  // complete at the first '}'
        {"{\"a\":\"\xC0\x80\"}", 6},      // overlong form
        {"{\"a\":\"\xED\xA0\x80\"}", 7},  // a surrogate
        {"{\"a\":\"\xF5\x80\"}", 6},      // beyond U+10FFFF
        {"{\"a\":\"\xE4\xB8\"}", 8},      // a character cut short
        {"{\"a\":\"\x80\"}", 6},          // a lone continuation byte
        {R"({"a":1{"status":"0"}})", 6},
    };
    for (const Case& c : cases) {
        const Scan result = scan(c.text);
        if (c.at < 0) {
            EXPECT_EQ(result.step, Step::Complete) << c.text.toStdString();
            continue;
        }
        EXPECT_EQ(result.step, Step::Invalid) << c.text.toStdString();
        EXPECT_EQ(result.at, c.at) << c.text.toStdString();
        EXPECT_FALSE(QJsonDocument::fromJson(c.text).isObject()) << c.text.toStdString();
    }
    // A zero byte ends a received text, also inside a string.
    for (const QByteArray& text : {QByteArray("{\"a\":\"x\0\"}", 10), QByteArray("{\"a\":\"\\\0\"}", 10)})
        EXPECT_EQ(scan(text).step, Step::Invalid);
}

TEST(JsonObjectScanner, NestingHasALimit)
{
    const int limit = push::JsonObjectScanner::kMaxDepth;
    const QByteArray deepest = "{\"a\":" + QByteArray(limit - 2, '[') + "{}" + QByteArray(limit - 2, ']') + "}";
    EXPECT_EQ(scan(deepest).step, Step::Complete);
    const QByteArray tooDeep = "{\"a\":" + QByteArray(limit - 1, '[') + "{}";
    EXPECT_EQ(scan(tooDeep).step, Step::Invalid);
    EXPECT_EQ(scan(tooDeep).at, tooDeep.size() - 2);
}

} // namespace
