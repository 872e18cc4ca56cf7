// The client's command line: the tokens a starter's line splits into, read
// by position (address, title, reply code), and the lines the programs
// start each other with.
//
// Properties:
//  - the tray tool's "TolvanClient -<address>" gives the client exactly that
//    start address, for any address without blanks, tabs, quotes or NULs
//    (which the unquoted line cannot carry), and no title or reply code;
//  - the client's "MerivoSiteSystem <text>" gives the tray tool the text as
//    its first argument under the same condition;
//  - for any tokens, values 1 to 3 are the first three tokens less one
//    leading '-' or '/', and the reply code is the number of an exact "0" to
//    "10" in the third, else 0.

#include "FuzzProperty.h"
#include "client/app/BrowserApp.h"
#include "client/app/MyCommandLineInfo.h"
#include "platform/ProgramStart.h"
#include "shared/ProgramNames.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Values {
    std::string startUrl, title, replyCodeText;
    int replyCode = 0;
};

Values parse(const std::vector<std::string>& arguments)
{
    CBrowserApp app;
    app.m_arguments = arguments;
    CMyCommandLineInfo::s_nParamIndex = 0;
    CMyCommandLineInfo info(app);
    app.ParseCommandLine(info);
    return {app.m_strStartUrl, app.m_strTitle, app.m_strReplyCode, app.m_nReplyCode};
}

bool travelsUnquoted(const std::string& text) { return text.find_first_of(std::string(" \t\"\0", 4)) == std::string::npos; }

std::string valueOf(const std::string& token)
{
    return !token.empty() && (token[0] == '-' || token[0] == '/') ? token.substr(1) : token;
}

int expectedReplyCode(const std::string& text)
{
    for (int code = 0; code <= 10; ++code) {
        if (text == std::to_string(code))
            return code;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);

    const std::string address = input.ConsumeRandomLengthString(300);
    if (travelsUnquoted(address)) {
        const auto arguments = platform::splitCommandLine(tolvan::clientCommandLine(address));
        const Values values = parse(arguments);
        fuzz::require(values.startUrl == address && values.title.empty() && values.replyCode == 0,
                      "the tray tool's line gives the client its address", fuzz::visible(address) + " read as " +
                                                                                 fuzz::visible(values.startUrl));
        const auto trayArguments = platform::splitCommandLine(tolvan::trayToolCommandLine(address));
        fuzz::require(address.empty() ? trayArguments.size() == 1
                                      : trayArguments.size() == 2 && trayArguments[1] == address,
                      "the client's line gives the tray tool its text", fuzz::visible(address));
    }

    // Tokens as they reach the program (NULs cannot).
    std::vector<std::string> arguments{"TolvanClient"};
    while (input.remaining_bytes() > 0 && arguments.size() < 8) {
        std::string token = input.ConsumeRandomLengthString(40);
        std::erase(token, '\0');
        arguments.push_back(token);
    }
    const Values values = parse(arguments);
    auto token = [&](std::size_t position) {
        return position + 1 < arguments.size() ? valueOf(arguments[position + 1]) : std::string();
    };
    fuzz::require(values.startUrl == token(0) && values.title == token(1) && values.replyCodeText == token(2),
                  "values are the first three tokens less their switch mark");
    fuzz::require(values.replyCode == expectedReplyCode(token(2)), "only an exact 0 to 10 is a reply code",
                  fuzz::visible(token(2)));
    return 0;
}
