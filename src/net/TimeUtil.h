// Recorder time and the six-field date-time record of the user interface.
//
// The recorder counts time as 32-bit seconds of its own wall-clock date and
// time read as if it were UTC. The user interface works in Usertime records.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

struct Usertime
{
    std::int32_t year;  // four digits
    std::int32_t month; // 0-11
    std::int32_t day;   // 0-30: the calendar day minus 1
    std::int32_t hour;  // 0-23
    std::int32_t minute;
    std::int32_t second;
};
static_assert(sizeof(Usertime) == 24);

// The PC's standard time-zone offset: the smallest offset from UTC the zone
// keeps in a year, without summer time; a zone west of Greenwich has negative
// parts. Which offset the zone data flags as daylight saving does not count:
// some zones model their winter as a negative saving (Dublin).
struct ZoneOffset
{
    int hour = 0;
    int minute = 0;
    int second = 0;

    constexpr long Seconds() const { return hour * 3600L + minute * 60L + second; }
};

// The PC's zone's smallest offset over the calendar year of `now` (local),
// split toward zero. Worked out once per zone and year, whoever asks.
ZoneOffset ComputeZoneOffset(std::time_t now);
// The same for a calendar year.
ZoneOffset StandardZoneOffsetOfYear(int year);

// The PC's own offset now (TZ names the zone; a test that changes TZ gets
// the new zone's).
ZoneOffset PcZoneOffset();

// The program-wide offset that every conversion without an explicit offset
// and every connection-log record uses: the PC's standard offset for the
// year of the clock's moment, worked out again when that year changes, so
// that a run across a New Year in which the zone moved its standard offset
// takes the new one. The main window hands over its clock at start, and
// works its own copy out from the same clock; before that (or without a
// main window) the clock is the system's, never an offset of 0.
void SetClientZoneClock(std::function<std::time_t()> clock);
ZoneOffset ClientZoneOffset();

// Recorder seconds and Usertime fields are both wall-clock time, so neither
// conversion depends on summer time or on the zone's history: the fields
// are the seconds read as UTC. An offset other than the PC's own moves the
// seconds by the difference from the program-wide one (later by as much as
// the offset is larger); the two conversions with the same offset are each
// other's inverse. Without an explicit offset they are the fields read as
// UTC, whatever year the program's offset was worked out for.

// Splits recorder seconds into fields. A negative time leaves the record
// unchanged and returns false.
bool GetTime_tToUsertime(std::int64_t time, Usertime& usertime);
bool GetTime_tToUsertime(std::int64_t time, const ZoneOffset& zone, Usertime& usertime);

// Recorder seconds for the six fields. Fields out of range carry over the
// way mktime carries them.
std::int64_t UsertimeToTime_t(const Usertime& usertime, const ZoneOffset& zone);
std::int64_t UsertimeToTime_t(const Usertime& usertime);

// Seconds since 1970 of the fields read as UTC (days may overflow months).
std::int64_t UsertimeAsUtc(const Usertime& usertime);

// The wall-clock seconds (the PC's date and time of that moment read as UTC)
// of a time stamped as UTC plus a standard offset, the way the connection
// log stamps its records. A record that keeps its writer's offset is read
// with it, so that a log written under another zone (a laptop that
// travelled) reads in the reading PC's time. Older records keep none: the
// writer's offset is taken as the reading PC's standard offset of the
// stamp's year (each year's is worked out once, so a whole log costs a few
// looks at the zone data).
class StandardTimeReader
{
public:
    std::int64_t Wall(std::int64_t stamped);
    std::int64_t Wall(std::int64_t stamped, long writerOffset);
};
