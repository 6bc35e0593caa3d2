// The local calendar's year map from index entries: spans across month and
// year ends, kinds that mark and kinds that only enable, negative times, the
// day lists in reading order, and a scan of written sets.
#include "LocalTestData.h"
#include "streams/LocalSetBuilder.h"
#include "LocalTestDir.h"
#include "local/LocalCalendar.h"
#include "net/TimeUtil.h"

#include <gtest/gtest.h>

using namespace k5streams;

namespace {

// Builds an index entry on channels 0 and 2 (mask 0x5), kind 1 unless given, so that each case
// sets only its times and kind.
LocalIdxEntry Entry(std::uint32_t start, std::uint32_t end, std::uint8_t kind = 1)
{
    LocalIdxEntry e;
    e.start = start;
    e.end = end;
    e.eventType = kind;
    e.channelMask = 0x5;
    return e;
}

// Counts the day cells of the 12 by 31 grid that hold at least one interval, whatever their kind;
// a year's every day counts once, so a leap year gives 366.
int MarkedDays(const LocalYearMap& map)
{
    int n = 0;
    for (int m = 0; m < 12; ++m)
        for (int d = 0; d < 31; ++d)
            n += map.days[static_cast<std::size_t>(m)][static_cast<std::size_t>(d)].empty() ? 0 : 1;
    return n;
}

} // namespace

TEST(LocalCalendar, SpansKindsAndTimesTable)
{
    struct Case
    {
        const char* name;
        int year;
        LocalIdxEntry entry;
        // For 10 March to 2 April this is the 22 March days from the 10th to the 31st plus 2 April
        // days, 24 in all.
        int days;                                   // days holding the interval
        std::vector<std::pair<int, int>> marked;    // (month0, day0) marked
        std::vector<std::pair<int, int>> notMarked; // (month0, day0) not marked
        int monthWithData;                          // -1 none
    };
    const std::vector<Case> cases = {
        {"new year's eve, 2024 shown", 2024, Entry(At(2023, 12, 31, 23), At(2024, 1, 1, 1)), 1, {{0, 0}}, {{11, 30}}, 0},
        {"new year's eve, 2023 shown", 2023, Entry(At(2023, 12, 31, 23), At(2024, 1, 1, 1)), 1, {{11, 30}}, {{0, 0}}, 11},
        {"10 March to 2 April", 2023, Entry(At(2023, 3, 10), At(2023, 4, 2, 5)), 24, {{2, 9}, {2, 30}, {3, 1}},
         {{2, 8}, {3, 2}}, 2},
        {"the whole year and more", 2024, Entry(At(2023, 6, 1), At(2025, 2, 1)), 366, {{0, 0}, {1, 28}, {11, 30}}, {},
         0},
        {"kind 6 enables but does not mark", 2023, Entry(At(2023, 5, 5), At(2023, 5, 5, 2), 6), 1, {}, {{4, 4}}, 4},
        {"kind 9 neither", 2023, Entry(At(2023, 5, 5), At(2023, 5, 5, 2), 9), 1, {}, {{4, 4}}, -1},
        {"negative start time", 2023, Entry(0x80000010u, At(2023, 5, 5)), 0, {}, {{4, 4}}, -1},
        {"another year", 2022, Entry(At(2023, 5, 5), At(2023, 5, 6)), 0, {}, {}, -1},
    };
    // Each case starts from an empty map, so the counts belong to that entry alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalYearMap map;
        MarkEntryDays(map, c.year, c.entry);
        EXPECT_EQ(MarkedDays(map), c.days);
        // The marked pairs are zero-based: (0, 0) is 1 January and (11, 30) is 31 December.
        for (auto [m, d] : c.marked)
            EXPECT_TRUE(LocalDayMarked(map, m, d)) << m << "/" << d;
        for (auto [m, d] : c.notMarked)
            EXPECT_FALSE(LocalDayMarked(map, m, d)) << m << "/" << d;
        // Looks for the first month with data; -1 stays when none has any, as for kind 9, a
        // negative start or another year.
        int first = -1;
        for (int m = 0; m < 12 && first < 0; ++m)
            if (LocalMonthHasData(map, c.year, m))
                first = m;
        EXPECT_EQ(first, c.monthWithData);
    }
}

TEST(LocalCalendar, IntervalMasksAndKinds)
{
    LocalIdxEntry e = Entry(1, 2, 2);
    e.cameraFlags = 0x0003;
    // The camera flags fill the high half of the mask above the entry's own channels: 0x0003
    // shifted 16 up, joined with 0x5, gives 0x00030005.
    EXPECT_EQ(IntervalFromEntry(e).channel_mask, 0x00030005u);
    EXPECT_EQ(IntervalFromEntry(e).kind, 2);
    e.eventType = 0;
    // With the event type 0, the expected kind comes from kind2 and the high half turns into the
    // complement of the flags, 0xFFFC.
    e.kind2 = 4;
    EXPECT_EQ(IntervalFromEntry(e).channel_mask, 0xFFFC0005u);
    EXPECT_EQ(IntervalFromEntry(e).kind, 4);
    // Without camera flags the mask is the entry's channels alone and the kind is 0, even though
    // kind2 still holds 4.
    e.cameraFlags = 0;
    EXPECT_EQ(IntervalFromEntry(e).channel_mask, 0x5u);
    EXPECT_EQ(IntervalFromEntry(e).kind, 0);
}

TEST(LocalCalendar, ScanOfWrittenSetsKeepsReadingOrderPerDay)
{
    const std::string dir = LocalScratch();
    const std::uint32_t day = At(2024, 2, 29, 10);
    // Set "a" runs at 10:00 with kind 1 and set "b" an hour later with kind 2, both on 29
    // February.
    for (const char* name : {"a", "b"}) {
        LocalSetOptions o;
        o.folder = dir;
        o.name = name;
        auto frames = MakeLocalRun(day + (name[0] == 'a' ? 0 : 3600), 3, 0x1, 1, 0, 1);
        for (auto& f : frames)
            f.eventKind = name[0] == 'a' ? 1 : 2;
        ASSERT_EQ(WriteLocalSets(o, frames).size(), 1u);
    }
    LocalSetOptions other;
    other.folder = dir;
    // A set that is not of the served model, on the same day as "a"; the chain checked below holds
    // only the sets "a" and "b".
    other.name = "c_other";
    other.servedModel = false;
    ASSERT_EQ(WriteLocalSets(other, MakeLocalRun(day, 3, 0x1, 1, 0, 1)).size(), 1u);

    LocalYearMap map;
    ScanRecordedDays(dir, 2024, map);
    EXPECT_EQ(map.year, 2024);
    // The flags hold one bit per kind: kind 1 gives 0x2 and kind 2 gives 0x4, 0x6 together.
    EXPECT_EQ(map.day_flags[1][28], 0x6);
    // The day's intervals come out as a chain in reading order, and taking them leaves the day's
    // cell empty.
    auto chain = TakeDayIntervals(map, 1, 28);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->start_time, day);
    ASSERT_TRUE(chain->next);
    EXPECT_EQ(chain->next->start_time, day + 3600);
    EXPECT_FALSE(chain->next->next);
    EXPECT_TRUE(map.days[1][28].empty());

    // Nothing was written in 2023, so the scan leaves the year at 0.
    ScanRecordedDays(dir, 2023, map);
    EXPECT_EQ(map.year, 0);
}

// A year's days marked from the scanned tables in one pass give what marking
// each entry on its own gives: entries inside one day, over several days and
// months, across either end of the year, before 1970 and ending before they
// start.
TEST(LocalCalendar, OnePassOverTheTablesMarksAsEachEntryDoes)
{
    // Takes a zero-based month and a one-based day: at(2024, 1, 28, 10) is 28 February 2024 at
    // 10:00.
    auto at = [](int y, int m0, int d1, int h) {
        return static_cast<std::uint32_t>(UsertimeAsUtc(Usertime{y, m0, d1 - 1, h, 0, 0}));
    };
    struct Span
    {
        std::uint32_t start, end;
        std::uint8_t kind;
    };
    const std::vector<Span> spans = {
        {at(2024, 1, 28, 10), at(2024, 1, 28, 11), 1},
        {at(2024, 1, 28, 23), at(2024, 2, 2, 1), 2},
        {at(2023, 11, 30, 22), at(2024, 0, 1, 2), 4},
        {at(2024, 11, 31, 22), at(2025, 0, 2, 2), 0},
        {0x80000010u, at(2024, 3, 1, 0), 1},
        {at(2024, 5, 5, 5), at(2024, 5, 4, 5), 2},
        {at(2024, 11, 31, 23), at(2024, 11, 31, 23), 3},
        {at(2023, 5, 1, 0), at(2023, 5, 2, 0), 1},
    };
    // The entries go into the shared table the set reference holds, since that table is what
    // MarkYearDays reads.
    auto table = std::make_shared<std::vector<LocalIdxEntry>>();
    for (const Span& s : spans) {
        LocalIdxEntry e;
        e.start = s.start;
        e.end = s.end;
        e.eventType = s.kind;
        e.channelMask = 0x5;
        table->push_back(e);
    }
    LocalSetRef ref;
    ref.table = table;
    // 2023 and 2025 see only the parts that cross a year end, 2024 sees all of them.
    for (int year : {2023, 2024, 2025}) {
        SCOPED_TRACE(year);
        LocalYearMap onePass, each;
        MarkYearDays({ref}, year, onePass);
        for (const LocalIdxEntry& e : *table)
            MarkEntryDays(each, year, e);
        EXPECT_EQ(onePass.year, each.year);
        EXPECT_EQ(onePass.day_flags, each.day_flags);
        for (std::size_t m = 0; m < 12; ++m)
            for (std::size_t d = 0; d < 31; ++d) {
                // The sizes are compared first so that the loop over k never reads past the end of
                // either list.
                ASSERT_EQ(onePass.days[m][d].size(), each.days[m][d].size()) << m << "/" << d;
                for (std::size_t k = 0; k < each.days[m][d].size(); ++k)
                    EXPECT_EQ(onePass.days[m][d][k].start_time, each.days[m][d][k].start_time);
            }
    }
}
