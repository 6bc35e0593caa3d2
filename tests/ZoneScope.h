// The process's time zone (TZ) for a scope, for tests of local time: the
// zone is restored afterwards. Child processes started meanwhile inherit it.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

// POSIX rules (e.g. "EST5EDT,M3.2.0,M11.1.0") need no zone database.
class ZoneScope
{
public:
    explicit ZoneScope(const char* tz)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

// Noon of a day (month 1-12) on the machine's clock, in whatever zone it is:
// a test that opens a page on "today" sets the day it reads by this, since no
// one moment is the same day everywhere (08:00 UTC is still the day before in
// Honolulu, and noon UTC the day after in Kiritimati). Noon, since no zone
// changes its clocks then.
inline std::time_t MachineNoon(int year, int month, int day)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}
