// The simulator's long archive: built in start order at the size of years of
// recordings, answering month and day queries with the right intervals, and
// sized by recorder-sim options whose bounds keep every answer readable.
#include "SimArchiveOptions.h"
#include "SimCatalogue.h"
#include "SimLog.h"
#include "net/SearchAnswers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using k5sim::ArchiveOptionResult;
using k5sim::ArchiveOptions;
using k5sim::RecorderTime;

// Scans the year answer record by record, each record being a big-endian year in its first four
// bytes followed by a day table with 31 slots per month. It returns whether that day's byte is
// nonzero; for example, 28 February sits at slot 1*31+27 = 58, the byte at offset 62 of the
// record.
bool YearDayFlag(const k5sim::Bytes& years, int year, int month, int day)
{
    // The bound stops a trailing partial record from being read past the end of the buffer.
    for (std::size_t at = 0; at + k5sim::kYearRecordSize <= years.size(); at += k5sim::kYearRecordSize)
        if (static_cast<int>(k5sim::GetBE32(years, at)) == year)
            return years[at + 4 + static_cast<std::size_t>((month - 1) * 31 + day - 1)] != 0;
    // A year with no record reads as having no recordings on any day.
    return false;
}

TEST(SimLargeArchive, AYearOfSixteenCamerasAnswersMonthAndDayQueries)
{
    const std::uint32_t now = RecorderTime(2026, 12, 12, 23, 59, 59);
    // 365 days ending on the clock's day, 16 cameras, 72 intervals a day and 150000 events, the
    // same sizes the options test reads from the command line.
    const k5sim::SimCatalogue c = k5sim::SimCatalogue::Large(now, 365, 16, 72, 150000);

    const auto& intervals = c.Intervals();
    // One interval per camera per share per day: 365*16*72 = 420480.
    ASSERT_EQ(intervals.size(), 365u * 16u * 72u);
    EXPECT_TRUE(std::is_sorted(intervals.begin(), intervals.end(),
                               [](const auto& a, const auto& b) { return a.start < b.start; }));
    // The span counts back 365 whole days, including the clock's day, so 2026-12-12 back to
    // 2025-12-13 (2026 has no 29 February).
    EXPECT_EQ(intervals.front().start, RecorderTime(2025, 12, 13));
    EXPECT_TRUE(std::all_of(intervals.begin(), intervals.end(), [&](const auto& i) { return i.end <= now; }));

    const k5sim::Bytes years = c.YearRecords();
    // The span crosses a year boundary, so there is one record for 2025 and one for 2026.
    ASSERT_EQ(years.size(), 2 * k5sim::kYearRecordSize);
    EXPECT_FALSE(YearDayFlag(years, 2025, 12, 12));
    EXPECT_TRUE(YearDayFlag(years, 2025, 12, 13));
    EXPECT_TRUE(YearDayFlag(years, 2026, 2, 28));
    EXPECT_TRUE(YearDayFlag(years, 2026, 12, 12));
    EXPECT_FALSE(YearDayFlag(years, 2026, 12, 13));

    // Each of the day's 20-minute shares holds the first 15 minutes of every
    // camera, a second apart.
    const k5sim::Bytes day = c.DayRecords(2026, 6, 15);
    // 72 shares of 86400/72 = 1200 seconds each, times 16 cameras, gives 1152 day records, ordered
    // share by share and camera within each share.
    ASSERT_EQ(day.size(), 16u * 72u * k5sim::kDayRecordSize);
    const std::uint32_t midnight = RecorderTime(2026, 6, 15);
    // These three records are the first one, share 1 of camera 1 (17 = 1*16+1), and the last one
    // (share 71 of camera 15).
    for (std::size_t n : {std::size_t{0}, std::size_t{17}, std::size_t{16 * 72 - 1}}) {
        const std::size_t at = n * k5sim::kDayRecordSize;
        const std::uint32_t share = static_cast<std::uint32_t>(n / 16),
                            camera = static_cast<std::uint32_t>(n % 16);
        SCOPED_TRACE(n);
        EXPECT_EQ(k5sim::GetBE32(day, at), 1u << camera);
        // The fifth byte rotates through six single bits; for n = 17 it is 1 << ((1+1)%6) = 4.
        EXPECT_EQ(day[at + 4], 1u << ((share + camera) % 6));
        // The start is at offset 16 and the end at offset 20. For n = 17 the start is
        // midnight+1201 and the end is 900 seconds later.
        EXPECT_EQ(k5sim::GetBE32(day, at + 16), midnight + share * 1200 + camera);
        EXPECT_EQ(k5sim::GetBE32(day, at + 20), midnight + share * 1200 + camera + 900);
    }
    EXPECT_TRUE(c.DayRecords(2025, 12, 12).empty());

    // More events than the client keeps, all in the span, oldest first.
    const auto& events = c.Events();
    ASSERT_EQ(events.size(), 150000u);
    EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                               [](const auto& a, const auto& b) { return a.start < b.start; }));
    EXPECT_EQ(events.front().start, RecorderTime(2025, 12, 13));
    EXPECT_LT(events.back().start, now);
    EXPECT_GT(events.back().start, RecorderTime(2026, 12, 12));
    // The events answer packs each event into one record of the day-record size.
    EXPECT_EQ(c.AllEvents().size(), 150000u * k5sim::kDayRecordSize);
}

TEST(SimLargeArchive, NothingAtOrAfterTheClock)
{
    const std::uint32_t now = RecorderTime(2026, 3, 1, 10, 0, 0);
    // 3 days, 2 cameras, 4 shares a day (so 6-hour shares) and 10 events.
    const k5sim::SimCatalogue c = k5sim::SimCatalogue::Large(now, 3, 2, 4, 10);
    // Two days whole, and today's two shares that begin before 10:00 on both
    // cameras; the last one stops at the clock.
    ASSERT_EQ(c.Intervals().size(), 2u * 2u * 4u + 2u * 2u);
    for (const auto& i : c.Intervals())
        EXPECT_LE(i.end, now);
    // The last interval is share 1 of camera 1, which starts at 06:00 plus the one-second camera
    // offset. Its end is cut back to the clock.
    EXPECT_EQ(c.Intervals().back().start, RecorderTime(2026, 3, 1, 6, 0, 1));
    EXPECT_EQ(c.Intervals().back().end, now);
    ASSERT_EQ(c.Events().size(), 10u);
    // Events start at the first midnight of the three-day span.
    EXPECT_EQ(c.Events().front().start, RecorderTime(2026, 2, 27));
    EXPECT_LE(c.Events().back().end, now);
    // With zero days there are no intervals at all.
    EXPECT_TRUE(k5sim::SimCatalogue::Large(now, 0, 2, 4, 0).Intervals().empty());
}

TEST(SimLargeArchive, TheLargestAnswersStayWithinWhatTheClientReads)
{
    const std::uint32_t now = RecorderTime(2026, 12, 12, 23, 59, 59);
    // At the largest allowed number of intervals a day on 16 cameras, one day's answer must still
    // fit the client's search answer limit.
    const k5sim::SimCatalogue c =
        k5sim::SimCatalogue::Large(now, 2, 16, k5sim::kArchiveMaxIntervalsPerDay, 0);
    EXPECT_LE(c.DayRecords(2026, 12, 12).size(), kSearchAnswerLimit);

    ArchiveOptions options;
    options.logRecords = k5sim::kArchiveMaxLogRecords;
    const std::vector<k5sim::LogEntry> log = k5sim::ArchiveLog(options, now);
    ASSERT_EQ(log.size(), std::size_t(k5sim::kArchiveMaxLogRecords));
    EXPECT_LE(k5sim::BuildLog(log).size(), kSearchAnswerLimit);
    EXPECT_LT(log.back().time, now);
    // Log entries are numbered so that the last one carries the count.
    EXPECT_EQ(log.back().number, std::uint32_t(k5sim::kArchiveMaxLogRecords));
}

TEST(SimArchiveOptions, ValuesAreReadOrRefused)
{
    struct Case
    {
        std::vector<std::string> args;
        std::vector<ArchiveOptionResult> results; // one per option read
        ArchiveOptions expected;
    };
    auto with = [](int days, int cameras, int perDay, int events, int log) {
        ArchiveOptions o;
        o.days = days;
        o.cameras = cameras;
        o.intervalsPerDay = perDay;
        o.events = events;
        o.logRecords = log;
        return o;
    };
    using R = ArchiveOptionResult;
    // A default ArchiveOptions equals with(0, 0, 0, -1, -1), which is why every refused case
    // expects it unchanged. The accepted ranges shown here are days 1 to 3660, cameras 1 to 16,
    // intervals up to 1440, events 0 to 1000000, and log records up to 12000. A value must be
    // plain decimal digits: a trailing character, a 0x prefix, an empty string, a plus sign, an
    // overflowing number or a missing value is Bad. Names that are not archive options, including
    // the near-miss --day, are NotArchive.
    const Case cases[] = {
        {{"--days", "365", "--cameras", "16", "--intervals-per-day", "72", "--events", "150000",
          "--log-records", "5000"},
         {R::Taken, R::Taken, R::Taken, R::Taken, R::Taken},
         with(365, 16, 72, 150000, 5000)},
        {{"--days", "3660", "--intervals-per-day", "1440", "--events", "0", "--log-records", "0"},
         {R::Taken, R::Taken, R::Taken, R::Taken},
         with(3660, 0, 1440, 0, 0)},
        {{"--days", "0"}, {R::Bad}, with(0, 0, 0, -1, -1)},
        {{"--days", "3661"}, {R::Bad}, with(0, 0, 0, -1, -1)},
        {{"--cameras", "17"}, {R::Bad}, with(0, 0, 0, -1, -1)},
        {{"--cameras", "0"}, {R::Bad}, with(0, 0, 0, -1, -1)},
        {{"--intervals-per-day", "1441"}, {R::Bad}, with(0, 0, 0, -1, -1)},
        {{"--events", "-1"}, {R::Bad}, with(0, 0, 0, -1, -1)},
        {{"--events", "1000001"}, {R::Bad}, with(0, 0, 0, -1, -1)},
        {{"--log-records", "12001"}, {R::Bad}, with(0, 0, 0, -1, -1)},
        {{"--days", "12x"}, {R::Bad}, with(0, 0, 0, -1, -1)},
        {{"--days", "0x10"}, {R::Bad}, with(0, 0, 0, -1, -1)},
        {{"--days", ""}, {R::Bad}, with(0, 0, 0, -1, -1)},
        {{"--days", "+5"}, {R::Bad}, with(0, 0, 0, -1, -1)},
        {{"--days", "99999999999999999999"}, {R::Bad}, with(0, 0, 0, -1, -1)},
        {{"--days"}, {R::Bad}, with(0, 0, 0, -1, -1)},
        {{"--port", "5"}, {R::NotArchive}, with(0, 0, 0, -1, -1)},
        {{"--day", "5"}, {R::NotArchive}, with(0, 0, 0, -1, -1)},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        // argv[0] holds the program name, so parsing starts at index 1 as it would from main.
        std::vector<const char*> argv{"recorder-sim"};
        for (const std::string& a : c.args)
            argv.push_back(a.c_str());
        ArchiveOptions got;
        int i = 1;
        for (ArchiveOptionResult want : c.results) {
            ASSERT_LT(i, static_cast<int>(argv.size()));
            const int before = i;
            EXPECT_EQ(k5sim::ParseArchiveOption(static_cast<int>(argv.size()), argv.data(), i, got), want);
            // A taken option leaves i on its value. Bad or NotArchive leave i on the option name.
            // The ++i below then moves on to the next name.
            EXPECT_EQ(i, want == R::Taken ? before + 1 : before);
            ++i;
        }
        EXPECT_EQ(got.days, c.expected.days);
        EXPECT_EQ(got.cameras, c.expected.cameras);
        EXPECT_EQ(got.intervalsPerDay, c.expected.intervalsPerDay);
        EXPECT_EQ(got.events, c.expected.events);
        EXPECT_EQ(got.logRecords, c.expected.logRecords);
    }
}

TEST(SimArchiveOptions, UnsetSizesTakeTheDefaultsAndNoneKeepsTheDemo)
{
    const std::uint32_t now = RecorderTime(2026, 12, 12, 23, 59, 59);
    ArchiveOptions none;
    // With no size given, the archive catalogue and log keep the demo's sizes.
    EXPECT_EQ(k5sim::ArchiveCatalogue(none, now, 16).Intervals().size(),
              k5sim::SimCatalogue::Demo(now, 16).Intervals().size());
    EXPECT_EQ(k5sim::ArchiveLog(none, now).size(), k5sim::EveryKindLog(now).size());

    ArchiveOptions events;
    events.events = 7;
    const k5sim::SimCatalogue c = k5sim::ArchiveCatalogue(events, now, 4);
    // Setting only events leaves the other sizes at their defaults: 30 days and 24 shares a day on
    // the 4 cameras passed, so 30*4*24 = 2880 intervals.
    EXPECT_EQ(c.Intervals().size(), 30u * 4u * 24u);
    EXPECT_EQ(c.Events().size(), 7u);
}

} // namespace
