#include "platform/crashdump/DumpFileName.h"

#include "platform/crashdump/SignalSafe.h"

namespace platform::crashdump {
namespace {

// The hours the printed time is ahead of UTC.
constexpr int kPrintedHourOffset = 8;

} // namespace

UtcTime utcTimeFromSeconds(std::int64_t seconds)
{
    std::int64_t days = seconds / 86400;
    std::int64_t secondOfDay = seconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    UtcTime time;
    time.hour = int(secondOfDay / 3600);
    time.minute = int(secondOfDay / 60 % 60);
    time.second = int(secondOfDay % 60);

    // Civil date from a day count: count in 400-year eras that start on
    // 1 March, so the leap day is the last day of its year.
    const std::int64_t shifted = days + 719468;  // days from 0000-03-01
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const std::int64_t dayOfEra = shifted - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    time.day = int(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    time.month = int(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    time.year = int(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
    return time;
}

std::size_t formatDumpPath(char* buffer, std::size_t capacity, const char* folder, const char* user,
                           const UtcTime& time)
{
    FixedText path(buffer, capacity);
    path.append(folder).append('/').append(user).append('_');
    path.appendDecimal(time.year, 2).appendDecimal(time.month, 2).appendDecimal(time.day, 2).append('_');
    path.appendDecimal(time.hour + kPrintedHourOffset, 2).appendDecimal(time.minute, 2).appendDecimal(time.second, 2);
    path.append(".dmp");
    if (path.overflowed()) {
        if (capacity > 0)
            buffer[0] = '\0';
        return 0;
    }
    return path.size();
}

} // namespace platform::crashdump
