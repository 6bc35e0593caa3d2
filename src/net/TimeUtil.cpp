#include "net/TimeUtil.h"

#include "platform/Trace.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace {

std::mutex g_zoneLock;
// Empty until the main window hands over the offset it worked out at start;
// whatever converts before that (or without a main window) takes the PC's.
std::optional<ZoneOffset> g_zone;
// The PC's own offset and the TZ it was worked out under.
std::optional<ZoneOffset> g_pc;
std::optional<std::string> g_pcTz;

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
    return SplitOffset(SmallestOffsetOfYear(year));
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
    const char* tz = std::getenv("TZ");
    std::lock_guard<std::mutex> lock(g_zoneLock);
    const bool same = g_pc && (tz ? g_pcTz && *g_pcTz == tz : !g_pcTz);
    if (!same) {
        g_pc = ComputeZoneOffset(std::time(nullptr));
        g_pcTz = tz ? std::optional<std::string>(tz) : std::nullopt;
    }
    return *g_pc;
}

void SetClientZoneOffset(const ZoneOffset& zone)
{
    std::lock_guard<std::mutex> lock(g_zoneLock);
    g_zone = zone;
}

ZoneOffset ClientZoneOffset()
{
    {
        std::lock_guard<std::mutex> lock(g_zoneLock);
        if (g_zone)
            return *g_zone;
    }
    return PcZoneOffset();
}

bool GetTime_tToUsertime(std::int64_t time, Usertime& usertime)
{
    return GetTime_tToUsertime(time, ClientZoneOffset(), usertime);
}

bool GetTime_tToUsertime(std::int64_t time, const ZoneOffset& zone, Usertime& usertime)
{
    if (time < 0) {
        TRACE("GetTime_tToUsertime: negative time %lld\n", static_cast<long long>(time));
        return false;
    }
    const std::time_t t = static_cast<std::time_t>(time - (zone.Seconds() - PcZoneOffset().Seconds()));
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

std::int64_t UsertimeAsUtc(const Usertime& u)
{
    return FieldsAsUtc(u.year, u.month, std::int64_t(u.day) + 1, u.hour, u.minute, u.second);
}

std::int64_t UsertimeToTime_t(const Usertime& u, const ZoneOffset& zone)
{
    // The recorder's clock shows wall time as the PC's does, whatever saving
    // or standard offset the PC's zone had on that date (and an hour the PC's
    // clock skipped or repeated may well stand on the recorder's).
    return UsertimeAsUtc(u) + (zone.Seconds() - PcZoneOffset().Seconds());
}

std::int64_t UsertimeToTime_t(const Usertime& usertime)
{
    return UsertimeToTime_t(usertime, ClientZoneOffset());
}

std::int64_t StandardTimeReader::Wall(std::int64_t stamped)
{
    const int year = YearOf(stamped);
    auto it = std::find_if(m_years.begin(), m_years.end(), [year](const Year& y) { return y.year == year; });
    if (it == m_years.end()) {
        m_years.push_back(Year{year, SmallestOffsetOfYear(year)});
        it = m_years.end() - 1;
    }
    const std::time_t utc = static_cast<std::time_t>(stamped - it->offset);
    std::tm tm{};
    if (localtime_r(&utc, &tm) == nullptr)
        return stamped;
    return static_cast<std::int64_t>(utc) + tm.tm_gmtoff;
}
