// tolvanctl's argument words and the JSON lines it prints.
//
// Properties:
//  - parsing fails exactly when a word "--name" names no option, or a value
//    option is the last word; otherwise every other word is positional, in
//    its order, and every option keeps the word after it as its value;
//  - a number option is accepted exactly when its text is an optional '-'
//    and decimal digits whose value fits 64 bits and the range;
//  - every printed string is a JSON string that reads back as the text
//    (invalid UTF-8 as U+FFFD), and hexBytes spells each byte in two digits.

#include "FuzzProperty.h"
#include "tools/tolvanctl/Arguments.h"
#include "tools/tolvanctl/Json.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

const std::set<std::string> kValueOptions{"wparam", "cbdata", "wait"};
const std::set<std::string> kFlagOptions{"post"};

std::optional<std::int64_t> referenceNumber(const std::string& text, std::int64_t min, std::int64_t max)
{
    const bool negative = text.starts_with('-');
    const std::string digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    __int128 value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
        if (value > (__int128(1) << 64))
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < INT64_MIN || value > INT64_MAX || value < min || value > max)
        return std::nullopt;
    return std::int64_t(value);
}

void checkParse(const std::vector<std::string>& words, std::int64_t min, std::int64_t max)
{
    // What the words should give.
    bool fails = false;
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    for (std::size_t i = 0; i < words.size() && !fails; ++i) {
        const std::string& word = words[i];
        if (word.size() > 2 && word.starts_with("--")) {
            const std::string name = word.substr(2);
            if (kFlagOptions.count(name))
                values[name] = "";
            else if (kValueOptions.count(name) && i + 1 < words.size())
                values[name] = words[++i];
            else
                fails = true;
        } else {
            positional.push_back(word);
        }
    }
    const auto parsed = tolvanctl::Arguments::parse(words, kValueOptions, kFlagOptions);
    fuzz::require(parsed.has_value() == !fails, "parsing fails exactly on unknown options and missing values");
    if (!parsed)
        return;
    fuzz::require(parsed->positional() == positional, "the other words are positional, in order");
    for (const std::string& option : {"wparam", "cbdata", "wait", "post"}) {
        fuzz::require(parsed->has(option) == (values.count(option) > 0), "given options are there");
        const bool given = values.count(option) > 0;
        const std::string text = given ? values.at(option) : std::string();
        const auto number = parsed->number(option, min, max);
        const auto expected = given ? referenceNumber(text, min, max) : std::nullopt;
        fuzz::require(number == expected, "numbers are decimal, whole and in range",
                       fuzz::visible(text) + " in " + std::to_string(min) + ".." + std::to_string(max));
        fuzz::require(parsed->numberIsValid(option, min, max) == (!given || expected.has_value()),
                      "an option's number is valid when absent or in range", option + " " + fuzz::visible(text));
    }
}

void checkJson(const std::string& text)
{
    const std::string literal = tolvanctl::jsonString(text);
    const QByteArray document = QByteArray::fromStdString("[" + literal + "]");
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
    fuzz::require(error.error == QJsonParseError::NoError && parsed.isArray(), "a printed string is JSON",
                  fuzz::visible(literal));
    const QString expected = QString::fromUtf8(text.data(), qsizetype(text.size()));
    fuzz::require(parsed.array().at(0).toString() == expected, "a printed string reads back as the text",
                  fuzz::visible(text) + " printed " + fuzz::visible(literal));

    const std::string hex = tolvanctl::hexBytes(text);
    fuzz::require(hex.size() == text.size() * 2 && QByteArray::fromHex(QByteArray::fromStdString(hex)).toStdString() == text,
                  "hexBytes spells every byte");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::int64_t min = input.ConsumeIntegral<std::int64_t>();
    std::int64_t max = input.ConsumeBool() ? INT64_MAX : input.ConsumeIntegral<std::int64_t>();
    if (input.ConsumeBool())
        min = 0;
    std::vector<std::string> words;
    while (input.remaining_bytes() > 0 && words.size() < 12) {
        switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0: words.push_back("--" + std::string(input.PickValueInArray({"wparam", "cbdata", "wait", "post", "x"}))); break;
        default: words.push_back(input.ConsumeRandomLengthString(30)); break;
        }
    }
    checkParse(words, min, max);
    for (const std::string& word : words)
        checkJson(word);
    return 0;
}
