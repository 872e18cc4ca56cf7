/*
 * Builds and appends ConsoleMsg.log records; AppendConsoleLogRecord joins the time line, the text
 * and the line-end conversion before each append.
 */
#include "client/browser/ConsoleLog.h"

#include "platform/Paths.h"

#include <cstdio>

std::string ConsoleLogTimeLine(const std::tm& localTime)
{
    // tm_mon counts from 0, hence the +1: 11 gives month 12.
    return std::to_string(localTime.tm_mon + 1) + "M" + std::to_string(localTime.tm_mday) + "D " +
           std::to_string(localTime.tm_hour) + "H" + std::to_string(localTime.tm_min) + "M \r\n";
}

std::string ConsoleLogTextModeBytes(const std::string& text)
{
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return bytes;
}

void AppendConsoleLogRecord(const std::string& ansiText)
{
    const std::string path = platform::joinPath(platform::currentDirectory(), kConsoleLogFileName);
    // Binary append: the stream changes no bytes, so ConsoleLogTextModeBytes alone supplies the CR
    // before each LF.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm localTime{};
    localtime_r(&now, &localTime);
    const std::string record = ConsoleLogTextModeBytes(ConsoleLogTimeLine(localTime) + ansiText + "\r\n");
    std::fwrite(record.data(), 1, record.size(), file);
    std::fclose(file);
}
