// A zone name the machine cannot resolve reads as UTC without a word, so a
// test run meant for another zone would prove nothing: the test mains refuse
// to start under such a TZ.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

inline bool TestZoneResolves()
{
    const char* tz = std::getenv("TZ");
    if (tz == nullptr || *tz == '\0')
        return true;
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    // A POSIX rule ("EST5EDT,M3.2.0,M11.1.0") carries its offset in digits.
    if (name.find_first_of("0123456789") != std::string::npos && name.find('/') == std::string::npos)
        return true;
    if (name.empty() || name[0] != '/') {
        const char* dir = std::getenv("TZDIR");
        name = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name;
    }
    struct stat st;
    if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return true;
    std::fprintf(stderr, "TZ=%s names no zone of this machine (is tzdata installed?)\n", tz);
    return false;
}
