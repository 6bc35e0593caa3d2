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
