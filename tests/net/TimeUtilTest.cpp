// Recorder time and Usertime under zones with and without daylight saving.
#include "net/TimeUtil.h"
#include "../ZoneScope.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3"; // DST from the last Sunday of March
constexpr const char* kJapan = "JST-9";                              // no DST
constexpr const char* kUsEast = "EST5EDT,M3.2.0,M11.1.0";
// Irish time as the zone data has it: summer time is the standard one and
// winter a saving of minus one hour.
constexpr const char* kIreland = "IST-1GMT0,M10.5.0,M3.5.0/1";
constexpr const char* kLordHowe = "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"; // half an hour of saving

TEST(Usertime, FromRecorderSeconds)
{
    Usertime u{};
    ASSERT_TRUE(GetTime_tToUsertime(0, u));
    EXPECT_EQ(u.year, 1970);
    EXPECT_EQ(u.month, 0);
    EXPECT_EQ(u.day, 0);
    EXPECT_EQ(u.hour, 0);
    EXPECT_EQ(u.minute, 0);
    EXPECT_EQ(u.second, 0);

    ASSERT_TRUE(GetTime_tToUsertime(1204327199, u)); // 2008-02-29 23:19:59
    EXPECT_EQ(u.year, 2008);
    EXPECT_EQ(u.month, 1);
    EXPECT_EQ(u.day, 28);
    EXPECT_EQ(u.hour, 23);
    EXPECT_EQ(u.minute, 19);
    EXPECT_EQ(u.second, 59);

    // Recorder seconds are unsigned 32-bit: the top of the range still converts.
    ASSERT_TRUE(GetTime_tToUsertime(0xFFFFFFFFll, u));
    EXPECT_EQ(u.year, 2106);

    Usertime keep{1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(GetTime_tToUsertime(-1, keep));
    EXPECT_EQ(keep.year, 1);
    EXPECT_EQ(keep.second, 6);
}

TEST(Usertime, ZoneOffsetIsStandardTime)
{
    const std::time_t summer = 1214913600; // 2008-07-01 12:00 UTC
    const std::time_t winter = 1199188800; // 2008-01-01 12:00 UTC
    const struct
    {
        const char* tz;
        int hour, minute;
    } cases[] = {
        {kCentralEurope, 1, 0}, {kJapan, 9, 0}, {kUsEast, -5, 0}, {kIreland, 0, 0}, {kLordHowe, 10, 30}};
    for (const auto& c : cases) {
        ZoneScope zone(c.tz);
        for (std::time_t t : {summer, winter}) {
            const ZoneOffset z = ComputeZoneOffset(t);
            EXPECT_EQ(z.hour, c.hour) << c.tz << " at " << t;
            EXPECT_EQ(z.minute, c.minute) << c.tz << " at " << t;
            EXPECT_EQ(z.second, 0);
        }
    }
    ZoneScope india("IST-5:30");
    const ZoneOffset z = ComputeZoneOffset(summer);
    EXPECT_EQ(z.hour, 5);
    EXPECT_EQ(z.minute, 30);
}

TEST(Usertime, ToRecorderSecondsEqualsTheFieldsReadAsUtc)
{
    struct Case
    {
        const char* name;
        Usertime u;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"new year 2008", {2008, 0, 0, 0, 0, 0}, 1199145600},
        {"summer noon", {2008, 6, 0, 12, 0, 0}, 1214913600},
        // 02:30 on 2008-03-30 never happened on a central European PC; the
        // recorder's clock may still show it.
        {"skipped hour", {2008, 2, 29, 2, 30, 0}, 1206844200},
        // 02:30 on 2008-10-26 happened twice there.
        {"repeated hour", {2008, 9, 25, 2, 30, 0}, 1224988200},
        {"day carries into the next month", {2008, 1, 29, 0, 0, 0}, 1204329600}, // 30 Feb -> 1 Mar
        {"last second of a year", {2007, 11, 30, 23, 59, 59}, 1199145599},
    };
    for (const char* tz : {kCentralEurope, kJapan, kUsEast}) {
        ZoneScope zone(tz);
        const ZoneOffset offset = ComputeZoneOffset(std::time(nullptr));
        for (const Case& c : cases) {
            EXPECT_EQ(UsertimeToTime_t(c.u, offset), c.expected) << tz << ": " << c.name;
            EXPECT_EQ(UsertimeAsUtc(c.u), c.expected) << c.name;
        }
    }
}

TEST(Usertime, RoundTripsThroughRecorderSeconds)
{
    ZoneScope zone(kCentralEurope);
    const ZoneOffset offset = ComputeZoneOffset(std::time(nullptr));
    for (std::int64_t t = 1199145600; t < 1230768000; t += 86400 * 7 + 3599) {
        Usertime u{};
        ASSERT_TRUE(GetTime_tToUsertime(t, u));
        EXPECT_EQ(UsertimeToTime_t(u, offset), t);
    }
}

// Without an explicit offset the conversions are the fields read as UTC,
// whatever year the program's offset was worked out for; an explicit offset
// other than the program's moves the seconds by the difference.
TEST(Usertime, ProgramWideOffsetIsUsedWithoutOne)
{
    ZoneScope zone(kJapan);
    const std::time_t at = 1199145600;
    SetClientZoneClock([at] { return at; });
    const Usertime u{2008, 0, 0, 0, 0, 0};
    EXPECT_EQ(ClientZoneOffset().Seconds(), 9 * 3600);
    EXPECT_EQ(UsertimeToTime_t(u), 1199145600);
    EXPECT_EQ(UsertimeToTime_t(u, ZoneOffset{8, 0, 0}), 1199145600 - 3600);
    Usertime back{};
    ASSERT_TRUE(GetTime_tToUsertime(1199145600 - 3600, ZoneOffset{8, 0, 0}, back));
    EXPECT_EQ(UsertimeAsUtc(back), UsertimeAsUtc(u));
    SetClientZoneClock(nullptr);
}

// The machine's own zone (the runs under the zones of tests/CMakeLists.txt as
// well as UTC): nothing has set the program's offset, and a date and time in
// and out of summer time, in the hour the clock skips and in the one it
// repeats, and on a date before the zone last moved its standard offset, is
// the recorder's second of that wall time.
TEST(Usertime, TheMachinesZoneGivesTheWallTimesOwnSecond)
{
    const ZoneOffset pc = ComputeZoneOffset(std::time(nullptr));
    EXPECT_EQ(ClientZoneOffset().Seconds(), pc.Seconds()) << "the offset starts as the PC's own, never as 0";
    struct Case
    {
        const char* name;
        Usertime u;
        std::int64_t expected; // the fields read as UTC
    };
    const Case cases[] = {
        {"winter noon", {2026, 0, 14, 12, 0, 0}, 1768478400},
        {"summer noon", {2026, 6, 0, 12, 0, 0}, 1782907200},
        {"the last second before the clock skips (New York)", {2026, 2, 7, 1, 59, 59}, 1772935199},
        {"inside the skipped hour", {2026, 2, 7, 2, 30, 0}, 1772937000},
        {"the first second after it", {2026, 2, 7, 3, 0, 0}, 1772938800},
        {"before the repeated hour", {2026, 10, 0, 0, 59, 59}, 1793494799},
        {"inside the repeated hour", {2026, 10, 0, 1, 30, 0}, 1793496600},
        {"after it", {2026, 10, 0, 2, 0, 0}, 1793498400},
        {"a download's hour on the 13th", {2026, 2, 12, 8, 0, 0}, 1773388800},
        {"a December evening (summer in Sydney)", {2026, 11, 12, 20, 0, 0}, 1797192000},
        {"before Almaty moved to +5 (2024)", {2023, 11, 1, 12, 0, 0}, 1701518400},
        {"before Moscow moved to +3 (2014)", {2013, 6, 1, 12, 0, 0}, 1372766400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UsertimeToTime_t(c.u), c.expected) << c.name;
        Usertime back{};
        ASSERT_TRUE(GetTime_tToUsertime(c.expected, back));
        EXPECT_EQ(UsertimeToTime_t(back), c.expected) << c.name;
    }
}

// The offset worked out in the hours the clock changes is still the standard
// one, and zones whose saving is not one hour forward (half an hour on Lord
// Howe Island, negative in Dublin's winter) still give every wall time's own
// second.
TEST(Usertime, ZonesWithEveryKindOfSaving)
{
    struct Zone
    {
        const char* tz;
        long standard;
    };
    const Zone zones[] = {{"America/New_York", -5 * 3600},
                          {"Asia/Tokyo", 9 * 3600},
                          {"Asia/Kolkata", 5 * 3600 + 1800},
                          {"Europe/Dublin", 0},
                          {"Australia/Lord_Howe", 10 * 3600 + 1800},
                          {"America/St_Johns", -3 * 3600 - 1800},
                          {"Australia/Sydney", 10 * 3600}};
    // New York's changes in 2026: 07:00 UTC on 8 March, 06:00 UTC on 1 November.
    const std::time_t changes[] = {1772953199, 1772953200, 1772956800, 1793512799, 1793512800, 1793514600};
    for (const Zone& z : zones) {
        ZoneScope scope(z.tz);
        if (std::string(z.tz) == "America/New_York") {
            for (std::time_t t : changes)
                EXPECT_EQ(ComputeZoneOffset(t).Seconds(), z.standard) << z.tz << " at " << t;
        }
        const ZoneOffset offset = ComputeZoneOffset(std::time(nullptr));
        EXPECT_EQ(offset.Seconds(), z.standard) << z.tz;
        int wrong = 0;
        for (std::int64_t t = 1767225600; t < 1798761600; t += 1799) { // 2026, every half hour or so
            Usertime u{};
            ASSERT_TRUE(GetTime_tToUsertime(t, offset, u));
            EXPECT_EQ(UsertimeAsUtc(u), t) << z.tz;
            if (UsertimeToTime_t(u, offset) != t && ++wrong <= 3)
                ADD_FAILURE() << z.tz << ": " << t << " came back as " << UsertimeToTime_t(u, offset);
        }
    }
}

// Zones that moved their standard offset: the offset is that of the year
// asked about, and a wall time picked on a date before the move is still its
// own second under the offset of today.
TEST(Usertime, ZonesThatMovedTheirStandardOffset)
{
    const struct
    {
        const char* tz;
        Usertime before;
        long standardBefore;
        Usertime after;
        long standardAfter;
    } cases[] = {
        {"Asia/Almaty", {2023, 11, 1, 12, 0, 0}, 6 * 3600, {2025, 5, 0, 12, 0, 0}, 5 * 3600},
        {"Europe/Moscow", {2013, 6, 1, 12, 0, 0}, 4 * 3600, {2016, 5, 0, 12, 0, 0}, 3 * 3600},
    };
    for (const auto& c : cases) {
        ZoneScope scope(c.tz);
        EXPECT_EQ(ComputeZoneOffset(static_cast<std::time_t>(UsertimeAsUtc(c.before))).Seconds(),
                  c.standardBefore)
            << c.tz;
        EXPECT_EQ(ComputeZoneOffset(static_cast<std::time_t>(UsertimeAsUtc(c.after))).Seconds(),
                  c.standardAfter)
            << c.tz;
        const ZoneOffset today = ComputeZoneOffset(std::time(nullptr));
        for (const Usertime& u : {c.before, c.after}) {
            EXPECT_EQ(UsertimeToTime_t(u, today), UsertimeAsUtc(u)) << c.tz << " " << u.year;
            Usertime back{};
            ASSERT_TRUE(GetTime_tToUsertime(UsertimeAsUtc(u), today, back));
            EXPECT_EQ(UsertimeAsUtc(back), UsertimeAsUtc(u)) << c.tz << " " << u.year;
        }
    }
}

// Times stamped as UTC plus the standard offset the program had then (the
// connection log's) read back as the wall time of their moment: summer time
// added where it was in force, Dublin's winter an hour behind its standard
// time, and the standard offset of a year before the zone moved it.
TEST(Usertime, StandardStampsReadBackAsTheWallTimeOfTheirMoment)
{
    const struct
    {
        const char* tz;
        Usertime utc;
        const char* wall;
    } cases[] = {
        {"Europe/Dublin", {2026, 0, 14, 18, 27, 7}, "2026-01-15 18:27:07"},
        {"Europe/Dublin", {2026, 6, 0, 12, 0, 0}, "2026-07-01 13:00:00"},
        {"Australia/Sydney", {2026, 11, 12, 9, 0, 0}, "2026-12-13 20:00:00"},
        {"Australia/Sydney", {2026, 6, 0, 12, 0, 0}, "2026-07-01 22:00:00"},
        {"Australia/Lord_Howe", {2026, 11, 12, 9, 0, 0}, "2026-12-13 20:00:00"},
        {"Australia/Lord_Howe", {2026, 6, 0, 12, 0, 0}, "2026-07-01 22:30:00"},
        {"America/New_York", {2026, 6, 0, 12, 0, 0}, "2026-07-01 08:00:00"},
        {"America/New_York", {2026, 11, 12, 12, 0, 0}, "2026-12-13 07:00:00"},
        {"Asia/Kolkata", {2026, 11, 12, 12, 0, 0}, "2026-12-13 17:30:00"},
        {"Asia/Almaty", {2023, 11, 1, 9, 0, 0}, "2023-12-02 15:00:00"},
        {"Asia/Almaty", {2026, 6, 0, 12, 0, 0}, "2026-07-01 17:00:00"},
        {"Europe/Moscow", {2013, 6, 1, 9, 0, 0}, "2013-07-02 13:00:00"},
    };
    for (const auto& c : cases) {
        ZoneScope scope(c.tz);
        const std::int64_t utc = UsertimeAsUtc(c.utc);
        const std::int64_t stamped = utc + ComputeZoneOffset(static_cast<std::time_t>(utc)).Seconds();
        StandardTimeReader reader;
        Usertime wall{};
        ASSERT_TRUE(GetTime_tToUsertime(reader.Wall(stamped), PcZoneOffset(), wall));
        char text[80];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", wall.year, wall.month + 1,
                      wall.day + 1, wall.hour, wall.minute, wall.second);
        EXPECT_STREQ(text, c.wall) << c.tz;
    }
}

} // namespace
