#pragma once
// The name of a crash dump: "<folder>/<user>_<YYYYMMDD>_<HHMMSS>.dmp" from
// the UTC time of the crash, where the hour printed is the UTC hour plus 8,
// neither reduced to 0-23 nor carried into the date: it runs from 08 to 31.
// (The format comes from the program's first home, where dumps were named
// in China Standard Time, UTC+8, without minding the date change.) A crash
// at 20:30:00 UTC on 1 May 2015 by the user "op" is op_20150501_283000.dmp.
//
// The year prints as it is (four digits), every other field with at least two.

#include <cstddef>
#include <cstdint>

namespace platform::crashdump {

struct UtcTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Seconds since 1970-01-01 00:00:00 UTC, broken down (proleptic Gregorian).
UtcTime utcTimeFromSeconds(std::int64_t seconds);

// Writes the full path into `buffer`, zero-terminated; its length, or 0 when
// it does not fit (a dump is then not written rather than written under a
// cut name). Async-signal-safe.
std::size_t formatDumpPath(char* buffer, std::size_t capacity, const char* folder, const char* user,
                           const UtcTime& time);

} // namespace platform::crashdump
