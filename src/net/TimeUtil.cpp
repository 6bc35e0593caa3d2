#include "net/TimeUtil.h"

#include "platform/Trace.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

std::mutex g_zoneLock;
// The clock the program-wide offset follows (empty: the system's).
std::function<std::time_t()> g_clock;
// The standard offsets worked out so far, by zone (TZ, or none) and year.
struct KnownYear
{
    std::optional<std::string> tz;
    int year;
    long offset;
};
std::vector<KnownYear> g_known;
// A handful of zones and years is all a run asks for; tests that walk many
// start again rather than grow the list.
constexpr std::size_t kKnownLimit = 64;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d)
{
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Seconds of broken-down fields read as UTC. The month may lie outside 0-11
// and the day, hour, minute and second outside their ranges; they carry over
// the way mktime carries them.
std::int64_t FieldsAsUtc(std::int64_t year, std::int64_t month0, std::int64_t mday, std::int64_t hour,
                         std::int64_t minute, std::int64_t second)
{
    year += month0 / 12;
    month0 %= 12;
    if (month0 < 0) {
        month0 += 12;
        year -= 1;
    }
    const std::int64_t days = DaysFromCivil(year, month0 + 1, 1) + (mday - 1);
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

ZoneOffset SplitOffset(long d)
{
    ZoneOffset zone;
    zone.hour = static_cast<int>(d / 3600);
    zone.minute = static_cast<int>((d % 3600) / 60);
    zone.second = static_cast<int>(d % 60);
    return zone;
}

// The smallest offset the PC's zone keeps in `year`, looked at once a day:
// no zone keeps an offset for less.
long SmallestOffsetOfYear(int year)
{
    const std::int64_t from = FieldsAsUtc(year, 0, 1, 12, 0, 0);
    const std::int64_t to = FieldsAsUtc(std::int64_t(year) + 1, 0, 1, 0, 0, 0);
    long smallest = LONG_MAX;
    for (std::int64_t t = from; t < to; t += 86400) {
        const std::time_t at = static_cast<std::time_t>(t);
        std::tm tm{};
        if (localtime_r(&at, &tm) != nullptr)
            smallest = std::min(smallest, static_cast<long>(tm.tm_gmtoff));
    }
    return smallest == LONG_MAX ? 0 : smallest;
}

// The calendar year of seconds read as UTC.
int YearOf(std::int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (gmtime_r(&t, &tm) == nullptr)
        return 1970;
    return tm.tm_year + 1900;
}

} // namespace

ZoneOffset StandardZoneOffsetOfYear(int year)
{
    const char* tz = std::getenv("TZ");
    std::lock_guard<std::mutex> lock(g_zoneLock);
    for (const KnownYear& k : g_known) {
        if (k.year == year && (tz ? k.tz && *k.tz == tz : !k.tz))
            return SplitOffset(k.offset);
    }
    const long offset = SmallestOffsetOfYear(year);
    if (g_known.size() >= kKnownLimit)
        g_known.clear();
    g_known.push_back(KnownYear{tz ? std::optional<std::string>(tz) : std::nullopt, year, offset});
    return SplitOffset(offset);
}

ZoneOffset ComputeZoneOffset(std::time_t now)
{
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return ZoneOffset{};
    return StandardZoneOffsetOfYear(local.tm_year + 1900);
}

ZoneOffset PcZoneOffset()
{
    return ComputeZoneOffset(std::time(nullptr));
}

void SetClientZoneClock(std::function<std::time_t()> clock)
{
    std::lock_guard<std::mutex> lock(g_zoneLock);
    g_clock = std::move(clock);
}

ZoneOffset ClientZoneOffset()
{
    std::function<std::time_t()> clock;
    {
        std::lock_guard<std::mutex> lock(g_zoneLock);
        clock = g_clock;
    }
    return ComputeZoneOffset(clock ? clock() : std::time(nullptr));
}

namespace {

bool SplitWallSeconds(std::int64_t wall, Usertime& usertime)
{
    const std::time_t t = static_cast<std::time_t>(wall);
    std::tm tm{};
    if (gmtime_r(&t, &tm) == nullptr) {
        TRACE("GetTime_tToUsertime: time out of range\n");
        return false;
    }
    usertime.year = tm.tm_year + 1900;
    usertime.month = tm.tm_mon;
    usertime.day = tm.tm_mday - 1;
    usertime.hour = tm.tm_hour;
    usertime.minute = tm.tm_min;
    usertime.second = tm.tm_sec;
    return true;
}

} // namespace

bool GetTime_tToUsertime(std::int64_t time, Usertime& usertime)
{
    if (time < 0) {
        TRACE("GetTime_tToUsertime: negative time %lld\n", static_cast<long long>(time));
        return false;
    }
    return SplitWallSeconds(time, usertime);
}

bool GetTime_tToUsertime(std::int64_t time, const ZoneOffset& zone, Usertime& usertime)
{
    if (time < 0) {
        TRACE("GetTime_tToUsertime: negative time %lld\n", static_cast<long long>(time));
        return false;
    }
    return SplitWallSeconds(time - (zone.Seconds() - ClientZoneOffset().Seconds()), usertime);
}

std::int64_t UsertimeAsUtc(const Usertime& u)
{
    return FieldsAsUtc(u.year, u.month, std::int64_t(u.day) + 1, u.hour, u.minute, u.second);
}

std::int64_t UsertimeToTime_t(const Usertime& u, const ZoneOffset& zone)
{
    // The recorder's clock shows wall time as the PC's does, whatever saving
    // or standard offset the PC's zone had on that date (and an hour the PC's
    // clock skipped or repeated may well stand on the recorder's).
    return UsertimeAsUtc(u) + (zone.Seconds() - ClientZoneOffset().Seconds());
}

std::int64_t UsertimeToTime_t(const Usertime& usertime)
{
    return UsertimeAsUtc(usertime);
}

std::int64_t StandardTimeReader::Wall(std::int64_t stamped)
{
    return Wall(stamped, StandardZoneOffsetOfYear(YearOf(stamped)).Seconds());
}

std::int64_t StandardTimeReader::Wall(std::int64_t stamped, long writerOffset)
{
    const std::time_t utc = static_cast<std::time_t>(stamped - writerOffset);
    std::tm tm{};
    if (localtime_r(&utc, &tm) == nullptr)
        return stamped;
    return static_cast<std::int64_t>(utc) + tm.tm_gmtoff;
}
