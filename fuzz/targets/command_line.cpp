// Splitting a command line by the Windows C runtime's rules.
//
// Properties:
//  - any argument list quoted by the runtime's rules (backslashes doubled
//    before a quote, \" or "" for a quote inside quotes) splits back into the
//    same arguments; the program name, which has no escapes, may hold
//    anything but a quote;
//  - splitting is stable: what a line splits into, quoted again, splits into
//    the same arguments;
//  - no argument holds a blank or tab that stood outside quotes: an argument
//    without quotes in the line has none.

#include "FuzzProperty.h"
#include "platform/ProgramStart.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::splitCommandLine;

bool needsQuotes(const std::string& argument)
{
    return argument.empty() || argument.find_first_of(" \t\"") != std::string::npos;
}

// One later argument as the runtime reads it back. `doubledQuotes` writes a
// quote inside quotes as "" rather than \".
std::string quoteArgument(const std::string& argument, bool doubledQuotes)
{
    if (!needsQuotes(argument))
        return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            if (doubledQuotes) {
                quoted.append(backslashes * 2, '\\');
                quoted += "\"\"";
            } else {
                quoted.append(backslashes * 2 + 1, '\\');
                quoted += '"';
            }
        } else {
            quoted.append(backslashes, '\\');
            quoted += c;
        }
        backslashes = 0;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + '"';
}

std::string quoteLine(const std::vector<std::string>& arguments, bool doubledQuotes)
{
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            line += ' ';
        if (i == 0)
            line += arguments[0].find_first_of(" \t") != std::string::npos || arguments[0].empty()
                        ? "\"" + arguments[0] + "\""
                        : arguments[0];
        else
            line += quoteArgument(arguments[i], doubledQuotes);
    }
    return line;
}

std::string describe(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const auto& argument : arguments)
        text += fuzz::visible(argument) + " ";
    return text;
}

void checkRoundTrip(const std::vector<std::string>& arguments, bool doubledQuotes)
{
    const std::string line = quoteLine(arguments, doubledQuotes);
    const auto split = splitCommandLine(line);
    fuzz::require(split == arguments, "quoted arguments split back unchanged",
                  describe(arguments) + "\nline " + fuzz::visible(line) + "\nsplit " + describe(split));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool doubledQuotes = input.ConsumeBool();

    // The input as a line of its own.
    const std::string line = input.ConsumeRandomLengthString(400);
    const auto split = splitCommandLine(line);
    if (line.find('"') == std::string::npos) {
        for (const auto& argument : split)
            fuzz::require(argument.find_first_of(" \t") == std::string::npos && !argument.empty(),
                          "without quotes, blanks only separate", fuzz::visible(line));
    }
    if (!split.empty())
        checkRoundTrip(split, doubledQuotes);

    // The rest as an argument list, the program name without quotes.
    std::vector<std::string> arguments;
    while (input.remaining_bytes() > 0)
        arguments.push_back(input.ConsumeRandomLengthString(60));
    if (!arguments.empty()) {
        std::erase(arguments[0], '"');
        checkRoundTrip(arguments, doubledQuotes);
    }
    return 0;
}
