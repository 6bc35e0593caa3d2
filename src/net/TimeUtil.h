// Recorder time and the six-field date-time record of the user interface.
//
// The recorder counts time as 32-bit seconds of its own wall-clock date and
// time read as if it were UTC. The user interface works in Usertime records.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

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

// The offset as the main window computes it at start: the PC's zone's
// smallest offset over the calendar year of `now`, split toward zero.
ZoneOffset ComputeZoneOffset(std::time_t now);
// The same for a calendar year.
ZoneOffset StandardZoneOffsetOfYear(int year);

// The PC's own offset now, worked out once for the zone the process runs in
// (TZ names it; a test that changes TZ gets the new zone's).
ZoneOffset PcZoneOffset();

// The program-wide offset that every conversion without an explicit offset
// uses: the one the main window hands over at start. Asked before that, it is
// the PC's own, never taken as 0.
void SetClientZoneOffset(const ZoneOffset& zone);
ZoneOffset ClientZoneOffset();

// Recorder seconds and Usertime fields are both wall-clock time, so neither
// conversion depends on summer time or on the zone's history: the fields
// are the seconds read as UTC. An offset other than the PC's own moves the
// seconds by the difference (later by as much as the offset is larger);
// the two conversions with the same offset are each other's inverse.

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
// of a time stamped as UTC plus the PC's standard offset, the way the
// connection log stamps its records. The writer's offset is taken as the
// standard offset of the stamp's year; each year's is worked out once per
// reader, so a whole log costs a few looks at the zone data.
class StandardTimeReader
{
public:
    std::int64_t Wall(std::int64_t stamped);

private:
    struct Year
    {
        int year;
        long offset;
    };
    std::vector<Year> m_years;
};
