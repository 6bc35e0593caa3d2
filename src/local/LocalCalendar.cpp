/*
 * Builds a one-year calendar from the download folder's index entries. ScanRecordedDays scans the
 * folder and passes its sets to MarkYearDays, which empties the map and marks each day an entry
 * covers. Entries wholly inside the year are placed by whole-day offsets from the year's start;
 * the rest go through MarkEntryDays, which converts both times to dates and clamps them to the
 * year. Each covered day gets the entry's kind bit in day_flags and its interval in days. The
 * query functions read those flags, and TakeDayIntervals moves one day's intervals out into a
 * linked chain, emptying that day's list.
 */
#include "local/LocalCalendar.h"

#include "net/TimeUtil.h"
#include "search/SearchCalendar.h"

#include <algorithm>
#include <utility>

LocalInterval IntervalFromEntry(const LocalIdxEntry& e)
{
    LocalInterval v;
    // The low 16 bits are the channel word; bits 16-31 are filled only from cameraFlags below.
    v.channel_mask = e.channelMask & 0xFFFF;
    if (e.cameraFlags != 0) {
        // With an event kind the flag word is used as it stands; for kind 0 it is complemented, so
        // 0x0005 becomes 0xFFFA.
        const std::uint16_t high =
            e.eventType != 0 ? e.cameraFlags : static_cast<std::uint16_t>(~e.cameraFlags & 0xFFFF);
        v.channel_mask |= static_cast<std::uint32_t>(high) << 16;
    }
    // kind2 is used only when eventType is 0 and the camera flags are set.
    v.kind = e.eventType != 0 || e.cameraFlags == 0 ? e.eventType : e.kind2;
    v.start_time = e.start;
    v.end_time = e.end;
    return v;
}

void MarkEntryDays(LocalYearMap& map, int year, const LocalIdxEntry& e)
{
    Usertime s{}, t{};
    // A negative time has no date; it must not borrow another entry's.
    if (!GetTime_tToUsertime(static_cast<std::int32_t>(e.start), s) ||
        !GetTime_tToUsertime(static_cast<std::int32_t>(e.end), t))
        return;
    if (s.year > year || t.year < year)
        return;
    // Months and days are 0-based. An entry begun in an earlier year starts at January's index 0,
    // and one ending after the year runs to December's index 30.
    const int sm = s.year < year ? 0 : s.month;
    const int sd = s.year < year ? 0 : s.day;
    const int em = t.year > year ? 11 : t.month;
    const int ed = t.year > year ? 30 : t.day;
    map.year = year;
    // Event types 8 and above set no flag bit but still add their interval.
    const std::uint8_t mask = e.eventType < 8 ? static_cast<std::uint8_t>(1u << e.eventType) : 0;
    const LocalInterval interval = IntervalFromEntry(e);
    auto mark = [&](int m, int d) {
        map.day_flags[static_cast<std::size_t>(m)][static_cast<std::size_t>(d)] |= mask;
        map.days[static_cast<std::size_t>(m)][static_cast<std::size_t>(d)].push_back(interval);
    };
    if (sm == em) {
        for (int d = sd; d <= ed; ++d)
            mark(sm, d);
        return;
    }
    for (int m = sm; m <= em; ++m) {
        const int length = MonthStartAndLength(year, m).length;
        const int from = m == sm ? sd : 0;
        const int to = m == em ? ed : length - 1;
        // The d < 31 bound keeps the index inside the 31-slot row.
        for (int d = from; d <= to && d < 31; ++d)
            mark(m, d);
    }
}

void MarkYearDays(const std::vector<LocalSetRef>& sets, int year, LocalYearMap& map)
{
    map = LocalYearMap();
    // Entries wholly outside the year are passed over by their times alone,
    // so that a year search over a long archive costs no date conversions.
    const std::int64_t from = UsertimeAsUtc(Usertime{year, 0, 0, 0, 0, 0});
    const std::int64_t to = UsertimeAsUtc(Usertime{year + 1, 0, 0, 0, 0, 0});
    // Month and day of each day of the year, for entries wholly inside it.
    std::array<std::pair<std::uint8_t, std::uint8_t>, 366> dayOf{};
    std::size_t days = 0;
    for (int m = 0; m < 12; ++m)
        for (int d = 0; d < MonthStartAndLength(year, m).length && days < dayOf.size(); ++d)
            dayOf[days++] = {static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d)};
    for (const LocalSetRef& ref : sets) {
        if (!ref.table)
            continue;
        for (const LocalIdxEntry& e : *ref.table) {
            const std::int64_t start = static_cast<std::int32_t>(e.start);
            const std::int64_t end = static_cast<std::int32_t>(e.end);
            // Entries with negative times, or that end before or start after the year, are
            // skipped.
            if (start < 0 || end < 0 || start >= to || end < from)
                continue;
            // Entries that cross a year bound, or whose start is after their end, take the
            // date-converting path.
            if (start < from || end >= to || start > end) {
                MarkEntryDays(map, year, e);
                continue;
            }
            map.year = year;
            const std::uint8_t mask = e.eventType < 8 ? static_cast<std::uint8_t>(1u << e.eventType) : 0;
            const LocalInterval interval = IntervalFromEntry(e);
            // Whole-day offsets from the year's start pick dayOf slots. For example, start = from
            // + 90000 gives k = 1, January's second day. last is clamped to the year's final slot.
            const auto last = std::min<std::size_t>(static_cast<std::size_t>((end - from) / 86400), days - 1);
            for (auto k = static_cast<std::size_t>((start - from) / 86400); k <= last; ++k) {
                const auto [m, d] = dayOf[k];
                map.day_flags[m][d] |= mask;
                map.days[m][d].push_back(interval);
            }
        }
    }
}

LocalScanResult ScanRecordedDays(const std::string& folder, int year, LocalYearMap& map)
{
    LocalScanResult scan = ScanDownloadFolder(folder, LocalScan::Calendar);
    MarkYearDays(scan.sets, year, map);
    return scan;
}

bool LocalMonthHasData(const LocalYearMap& map, int year, int month0)
{
    // year stays 0 until an entry touches the year, so a map no entry touched reports no data.
    if (map.year == 0 || month0 < 0 || month0 > 11)
        return false;
    const int length = MonthStartAndLength(year, month0).length;
    for (int d = 0; d < length && d < 31; ++d)
        if (map.day_flags[static_cast<std::size_t>(month0)][static_cast<std::size_t>(d)] != 0)
            return true;
    return false;
}

bool LocalDayMarked(const LocalYearMap& map, int month0, int day0)
{
    if (month0 < 0 || month0 > 11 || day0 < 0 || day0 > 30)
        return false;
    // Only bits 0-5 count, so a day holding only kinds 6 or 7 has flags set but is not marked,
    // although LocalMonthHasData still counts it.
    return (map.day_flags[static_cast<std::size_t>(month0)][static_cast<std::size_t>(day0)] & 0x3F) != 0;
}

std::unique_ptr<LocalDayInterval> TakeDayIntervals(LocalYearMap& map, int month0, int day0)
{
    if (month0 < 0 || month0 > 11 || day0 < 0 || day0 > 30)
        return nullptr;
    auto& list = map.days[static_cast<std::size_t>(month0)][static_cast<std::size_t>(day0)];
    std::unique_ptr<LocalDayInterval> head;
    LocalDayInterval* tail = nullptr;
    for (const LocalInterval& v : list) {
        auto node = std::make_unique<LocalDayInterval>();
        node->channel_mask = v.channel_mask;
        node->kind = v.kind;
        node->start_time = v.start_time;
        node->end_time = v.end_time;
        LocalDayInterval* raw = node.get();
        // tail keeps a raw pointer to the last node, so each new node is appended in list order
        // after ownership has moved.
        if (tail)
            tail->next = std::move(node);
        else
            head = std::move(node);
        tail = raw;
    }
    // Clearing the list means intervals are taken only once: a second call for the same day
    // returns nullptr, as does a call for an empty day.
    list.clear();
    return head;
}
