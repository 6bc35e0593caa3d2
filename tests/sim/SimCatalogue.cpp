/*
 * Keeps a simulated recorder's recording catalogue and answers a client's queries about it as
 * packed byte records. Stored intervals and events are each kept in ascending start order as they
 * are inserted. An optional ongoing recording, set by RecordOn, is not stored; ForEachInterval
 * generates it from its clock at each query, so queries see it up to the current clock time.
 * Standard, Demo and Large build ready catalogues, and the query methods (day and year maps,
 * events, recorded spans, backup sizes, frame lists) walk the same intervals.
 */
#include "SimCatalogue.h"

#include <algorithm>
#include <ctime>
#include <map>

namespace k5sim {

namespace {

constexpr std::uint32_t kDay = 86400;

std::uint32_t DayStart(std::uint32_t time)
{
    // Days are whole UTC days, matching the timegm and gmtime_r conversions below.
    return time - time % kDay;
}

bool InMask(std::uint32_t mask, int channel)
{
    // Channels outside 0 to 31 are never in a mask, and the mask is never shifted by them.
    return channel >= 0 && channel < 32 && (mask >> channel) & 1u;
}

std::uint32_t RecordMask(const CatalogueInterval& interval)
{
    // The camera bit goes in the low half and the flag bit 16 places higher: flagged camera 3
    // gives 0x00080008.
    std::uint32_t mask = 1u << interval.channel;
    if (interval.flag)
        mask |= 1u << (16 + interval.channel);
    return mask;
}

// The overlap of [a0, a1) with [b0, b1), b1 0 meaning no end.
std::uint64_t Overlap(std::uint32_t a0, std::uint32_t a1, std::uint32_t b0, std::uint32_t b1)
{
    std::uint32_t lo = std::max(a0, b0);
    std::uint32_t hi = b1 == 0 ? a1 : std::min(a1, b1);
    // For example, [100, 200) with [150, 0) overlaps for 50 seconds; disjoint spans give 0.
    return hi > lo ? hi - lo : 0;
}

} // namespace

Bytes BuildDayIntervalRecord(std::uint32_t mask, std::uint8_t kinds, std::uint32_t start, std::uint32_t end)
{
    // Bytes other than the mask, kinds, start and end stay zero; the three words are written by
    // PutBE32.
    Bytes out(kDayRecordSize, 0);
    PutBE32(out, 0, mask);
    out[4] = kinds;
    PutBE32(out, 16, start);
    PutBE32(out, 20, end);
    return out;
}

std::uint32_t RecorderTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC and normalises overflowing ones, so day 32 of a month rolls
    // into the next month.
    return static_cast<std::uint32_t>(timegm(&tm));
}

void SplitRecorderTime(std::uint32_t time, int& year, int& month, int& day)
{
    std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    year = tm.tm_year + 1900;
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
}

SimCatalogue SimCatalogue::Standard(int year, int month)
{
    // Fixed layout on days 2, 3, 5, 12 and 13 of the month: camera 0's last interval runs past
    // midnight into day 3, and camera 1's first interval is flagged.
    auto at = [&](int day, int hour, int minute) { return RecorderTime(year, month, day, hour, minute); };
    SimCatalogue c;
    c.AddInterval({0, at(2, 0, 0), at(2, 6, 0), 0x01, false});
    c.AddInterval({0, at(2, 6, 30), at(2, 12, 0), 0x02, false});
    c.AddInterval({0, at(2, 12, 10), at(2, 12, 40), 0x04, false});
    c.AddInterval({0, at(2, 23, 0), at(3, 1, 30), 0x01, false});
    c.AddInterval({1, at(2, 8, 0), at(2, 9, 15), 0x06, true});
    c.AddInterval({1, at(2, 20, 0), at(2, 21, 0), 0x08, false});
    c.AddInterval({2, at(5, 10, 0), at(5, 11, 0), 0x10, false});
    c.AddInterval({3, at(5, 14, 0), at(5, 14, 20), 0x20, false});
    c.AddInterval({4, at(12, 0, 0), at(13, 0, 0), 0x01, false});
    c.AddEvent({1u << 0, 1, at(2, 7, 0), at(2, 7, 1)});
    c.AddEvent({1u << 1, 2, at(2, 8, 30), at(2, 8, 32)});
    c.AddEvent({1u << 2, 4, at(5, 10, 15), at(5, 10, 16)});
    return c;
}

SimCatalogue SimCatalogue::Demo(std::uint32_t now, int channels)
{
    int year = 0, month = 0, day = 0;
    SplitRecorderTime(now, year, month, day);
    // January's previous month is December of the year before.
    int prevYear = month == 1 ? year - 1 : year;
    int prevMonth = month == 1 ? 12 : month - 1;
    SimCatalogue all = Standard(prevYear, prevMonth);
    all.Add(Standard(year, month));
    // Channel counts outside 1 to 15 keep all 16 cameras; otherwise cameras fold onto the
    // recorder's, so with 3 channels camera 4 becomes camera 1.
    const int n = channels >= 1 && channels < 16 ? channels : 16;
    SimCatalogue c;
    for (CatalogueInterval i : all.m_intervals) {
        i.channel %= n;
        // Intervals are cut at `now`; those starting at or after it become empty, and AddInterval
        // drops them.
        i.end = std::min(i.end, now);
        c.AddInterval(i);
    }
    for (CatalogueEvent e : all.m_events) {
        std::uint32_t mask = 0;
        // Each event camera bit is folded the same way, so two cameras can merge into one bit.
        for (int ch = 0; ch < 16; ++ch)
            if ((e.mask >> ch) & 1)
                mask |= 1u << (ch % n);
        e.mask = mask;
        e.end = std::min(e.end, now);
        if (e.start < now)
            c.AddEvent(e);
    }
    return c;
}

SimCatalogue SimCatalogue::Large(std::uint32_t now, int days, int cameras, int intervalsPerDay, int events)
{
    SimCatalogue c;
    if (days < 1 || cameras < 1 || cameras > 16 || intervalsPerDay < 1 || intervalsPerDay > 1440 ||
        events < 0)
        return c;
    const std::uint32_t today = DayStart(now);
    // The oldest day starts days - 1 whole days before today; a span reaching before time 0 leaves
    // the catalogue empty.
    const std::uint32_t span = static_cast<std::uint32_t>(days - 1) * kDay;
    if (span > today)
        return c;
    const std::uint32_t first = today - span;
    // 24 intervals a day give a share of 3600 s, and each interval records 2700 s (three quarters
    // of it) from its start, cut at `now`.
    const std::uint32_t share = kDay / static_cast<std::uint32_t>(intervalsPerDay);
    c.m_intervals.reserve(static_cast<std::size_t>(days) * static_cast<std::size_t>(cameras) *
                          static_cast<std::size_t>(intervalsPerDay));
    for (std::uint32_t day = first; day <= today; day += kDay)
        for (int k = 0; k < intervalsPerDay; ++k)
            for (int ch = 0; ch < cameras; ++ch) {
                // A camera's second of offset keeps the starts distinct and
                // ascending (a share is at least a minute).
                const std::uint32_t start =
                    day + static_cast<std::uint32_t>(k) * share + static_cast<std::uint32_t>(ch);
                // Later cameras of the same slot start later still, so none of them is before
                // `now` either.
                if (start >= now)
                    break;
                // Kinds cycle over the six low bits by slot plus camera.
                const std::uint8_t kinds = static_cast<std::uint8_t>(1u << ((k + ch) % 6));
                c.AddInterval({ch, start, std::min(start + share * 3 / 4, now), kinds, false});
            }
    const std::uint64_t whole = static_cast<std::uint64_t>(now - first);
    c.m_events.reserve(static_cast<std::size_t>(events));
    for (int i = 0; i < events; ++i) {
        // Events are spread evenly over [first, now): 4 events over 400 s start at offsets 0, 100,
        // 200 and 300. Each lasts 60 s, cut at now, and cameras and kinds (1, 2, 4) rotate with
        // the index.
        const std::uint32_t start = first + static_cast<std::uint32_t>(whole * static_cast<std::uint64_t>(i) /
                                                                       static_cast<std::uint64_t>(events));
        const std::uint8_t kind = static_cast<std::uint8_t>(1u << (i % 3));
        c.AddEvent({1u << (i % cameras), kind, start, std::min(start + 60, now)});
    }
    return c;
}

void SimCatalogue::AddInterval(const CatalogueInterval& interval)
{
    // Cameras outside 0 to 15 and empty or inverted intervals are dropped without notice.
    if (interval.channel < 0 || interval.channel >= 16 || interval.end <= interval.start)
        return;
    // After every interval of the same start: the order a stable sort of
    // the whole list would give, without sorting it at every add.
    const auto at =
        std::upper_bound(m_intervals.begin(), m_intervals.end(), interval.start,
                         [](std::uint32_t start, const CatalogueInterval& i) { return start < i.start; });
    m_intervals.insert(at, interval);
}

void SimCatalogue::RecordOn(std::uint32_t since, std::uint16_t mask, std::uint8_t kinds,
                            std::function<std::uint32_t()> clock)
{
    // Replaces any earlier ongoing recording; an empty clock makes Now 0, which turns it off.
    m_ongoing = Ongoing{since, mask, kinds, std::move(clock)};
}

std::uint32_t SimCatalogue::Now() const
{
    return m_ongoing.clock ? m_ongoing.clock() : 0;
}

std::uint32_t SimCatalogue::OngoingEnd() const
{
    const std::uint32_t now = Now();
    // 0 means nothing is recording now.
    return m_ongoing.mask != 0 && now > m_ongoing.since ? now : 0;
}

template <class Visit>
void SimCatalogue::ForEachInterval(std::uint32_t now, Visit&& visit) const
{
    for (const CatalogueInterval& i : m_intervals)
        visit(i);
    // Stored intervals come first, then one interval per camera of the ongoing mask from `since`
    // to `now`, so the visited sequence is not in start order overall.
    if (m_ongoing.mask == 0 || now <= m_ongoing.since)
        return;
    for (int ch = 0; ch < 16; ++ch)
        if ((m_ongoing.mask >> ch) & 1u)
            visit(CatalogueInterval{ch, m_ongoing.since, now, m_ongoing.kinds, false});
}

bool SimCatalogue::StretchAt(std::uint32_t mask, std::uint32_t time, std::uint32_t& from, std::uint32_t& to,
                             bool& goesOn) const
{
    bool found = false;
    goesOn = false;
    auto take = [&](std::uint32_t start, std::uint32_t end) {
        if (start > time || end <= time)
            return false;
        // `from` and `to` are the smallest start and largest end among intervals holding `time`,
        // not a chain of touching intervals.
        from = found ? std::min(from, start) : start;
        to = found ? std::max(to, end) : end;
        found = true;
        return true;
    };
    for (const CatalogueInterval& i : m_intervals)
        if (InMask(mask, i.channel))
            take(i.start, i.end);
    const std::uint32_t now = Now();
    // The ongoing recording counts when any of its cameras is in `mask`, and it marks the stretch
    // as still growing.
    if ((mask & m_ongoing.mask) != 0 && now > m_ongoing.since && take(m_ongoing.since, now))
        goesOn = true;
    return found;
}

void SimCatalogue::AddEvent(const CatalogueEvent& event)
{
    // Placed after events of equal start, as intervals are.
    const auto at =
        std::upper_bound(m_events.begin(), m_events.end(), event.start,
                         [](std::uint32_t start, const CatalogueEvent& e) { return start < e.start; });
    m_events.insert(at, event);
}

void SimCatalogue::Add(const SimCatalogue& other)
{
    // Goes through AddInterval and AddEvent, so the other catalogue's entries are filtered and
    // ordered as fresh ones.
    for (const CatalogueInterval& i : other.m_intervals)
        AddInterval(i);
    for (const CatalogueEvent& e : other.m_events)
        AddEvent(e);
}

Bytes SimCatalogue::YearRecords(bool splitYears) const
{
    // year -> month 0-11 x day 0-30 flags
    std::map<int, std::vector<std::uint8_t>> years;
    ForEachInterval(Now(), [&](const CatalogueInterval& i) {
        // Flags every UTC day from the interval's start day to the one holding its last second.
        // 23:00 to 01:30 the next day flags both days, while an end exactly at midnight does not
        // flag the new day.
        for (std::uint32_t d = DayStart(i.start); d < i.end; d += kDay) {
            int y = 0, m = 0, dd = 0;
            SplitRecorderTime(d, y, m, dd);
            std::vector<std::uint8_t>& flags = years[y];
            flags.resize(12 * 31, 0);
            // The flag index is month * 31 + day, both counted from 0; in the record it sits 4
            // bytes further on, after the year.
            flags[static_cast<std::size_t>((m - 1) * 31 + (dd - 1))] = 1;
        }
    });
    Bytes out;
    for (const auto& entry : years) {
        // Plain names: older compilers refuse structured bindings captured by a lambda.
        const auto year = entry.first;
        const auto& flags = entry.second;
        auto emit = [&](int firstMonth, int endMonth) {
            Bytes record(kYearRecordSize, 0);
            PutBE32(record, 0, static_cast<std::uint32_t>(year));
            for (int m = firstMonth; m < endMonth; ++m)
                for (int d = 0; d < 31; ++d)
                    record[static_cast<std::size_t>(4 + m * 31 + d)] =
                        flags[static_cast<std::size_t>(m * 31 + d)];
            out.insert(out.end(), record.begin(), record.end());
        };
        // A split year gives two records carrying the same year, the first with January to June
        // flags and the second with July to December, the other half left zero.
        if (splitYears) {
            emit(0, 6);
            emit(6, 12);
        } else {
            emit(0, 12);
        }
    }
    return out;
}

std::vector<CatalogueInterval> SimCatalogue::DayIntervals(int year, int month, int day) const
{
    std::uint32_t from = RecorderTime(year, month, day);
    std::uint32_t to = from + kDay;
    std::vector<CatalogueInterval> out;
    ForEachInterval(Now(), [&](const CatalogueInterval& i) {
        // Keeps every interval overlapping [from, from + 86400), including ones begun the day
        // before.
        if (i.start < to && i.end > from)
            out.push_back(i);
    });
    // The recording that goes on may have begun before a stored one.
    std::stable_sort(out.begin(), out.end(),
                     [](const CatalogueInterval& a, const CatalogueInterval& b) { return a.start < b.start; });
    return out;
}

Bytes SimCatalogue::DayRecords(int year, int month, int day) const
{
    Bytes out;
    for (const CatalogueInterval& i : DayIntervals(year, month, day)) {
        // One record per interval, its mask carrying the camera and its flag bit.
        Bytes r = BuildDayIntervalRecord(RecordMask(i), i.kinds, i.start, i.end);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

Bytes SimCatalogue::AllEvents() const
{
    // All cameras and kinds, with an end of 0 meaning no end.
    return EventsIn(0xFFFFFFFFu, 0xFF, 0, 0);
}

Bytes SimCatalogue::EventsIn(std::uint32_t mask, std::uint8_t kinds, std::uint32_t start,
                             std::uint32_t end) const
{
    Bytes out;
    for (const CatalogueEvent& e : m_events) {
        // Only the low 16 mask bits are compared, but the record keeps the event's own mask.
        if ((e.mask & mask & 0xFFFFu) == 0 || (e.kind & kinds) == 0)
            continue;
        if (e.end <= start || (end != 0 && e.start >= end))
            continue;
        Bytes r = BuildDayIntervalRecord(e.mask, e.kind, e.start, e.end);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

std::uint32_t SimCatalogue::RecordedFrom(std::uint32_t mask, std::uint32_t start) const
{
    std::uint32_t out = 0;
    ForEachInterval(Now(), [&](const CatalogueInterval& i) {
        if (InMask(mask, i.channel) && i.end > start)
            out |= 1u << i.channel;
    });
    return out;
}

bool SimCatalogue::FirstRecorded(std::uint32_t mask, std::uint32_t start, std::uint32_t& first) const
{
    bool found = false;
    ForEachInterval(Now(), [&](const CatalogueInterval& i) {
        if (!InMask(mask, i.channel) || i.end <= start)
            return;
        // An interval already running at `start` gives `start` itself.
        std::uint32_t t = std::max(i.start, start);
        if (!found || t < first)
            first = t;
        found = true;
    });
    return found;
}

std::uint64_t SimCatalogue::RecordedSeconds(std::uint32_t mask, std::uint32_t start, std::uint32_t end,
                                            std::uint8_t kinds) const
{
    std::uint64_t total = 0;
    ForEachInterval(Now(), [&](const CatalogueInterval& i) {
        // Sums per interval and per camera: two cameras recording the same hour give 7200.
        if (InMask(mask, i.channel) && (i.kinds & kinds) != 0)
            total += Overlap(i.start, i.end, start, end);
    });
    return total;
}

std::uint32_t SimCatalogue::BackupSizeKB(std::uint32_t mask, std::uint32_t start, std::uint32_t end,
                                         std::uint8_t kinds, std::uint32_t kbPerSecond) const
{
    std::uint64_t kb = RecordedSeconds(mask, start, end, kinds) * kbPerSecond;
    // Saturates at 0xFFFFFFFF KB instead of wrapping.
    return kb > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kb);
}

std::vector<CatalogueFrame> SimCatalogue::Frames(std::uint32_t mask, std::uint32_t start, std::uint32_t end,
                                                 int perSecond, std::size_t limit) const
{
    std::vector<CatalogueFrame> out;
    // One moment for the whole answer: a recording that goes on is taken up
    // to the time of the request.
    const std::uint32_t now = Now();
    std::uint32_t t = 0;
    bool found = false;
    std::uint32_t last = 0;
    ForEachInterval(now, [&](const CatalogueInterval& i) {
        if (!InMask(mask, i.channel))
            return;
        // `last` takes every matching interval's end, even those ending before `start`; `t`
        // becomes the earliest recorded moment at or after `start`.
        last = std::max(last, i.end);
        if (i.end <= start)
            return;
        const std::uint32_t from = std::max(i.start, start);
        t = found ? std::min(t, from) : from;
        found = true;
    });
    if (perSecond <= 0 || !found)
        return out;
    if (end != 0)
        last = std::min(last, end);
    while (t < last) {
        std::uint32_t channels = 0;
        std::uint32_t next = last;
        ForEachInterval(now, [&](const CatalogueInterval& i) {
            if (!InMask(mask, i.channel))
                return;
            if (i.start <= t && t < i.end)
                channels |= 1u << i.channel;
            else if (i.start > t)
                next = std::min(next, i.start);
        });
        if (channels == 0) {
            // `next` starts at `last`, so the loop ends when no later interval exists.
            t = next; // skip the gap at once
            continue;
        }
        // Each second gives perSecond rounds over the recording cameras in ascending order:
        // cameras 0 and 2 with perSecond 2 give (0, t), (2, t), (0, t), (2, t). A nonzero limit
        // stops the list at that size.
        for (int k = 0; k < perSecond; ++k)
            for (int c = 0; c < 16; ++c)
                if ((channels >> c) & 1u) {
                    out.push_back({c, t});
                    if (limit != 0 && out.size() >= limit)
                        return out;
                }
        ++t;
    }
    return out;
}

} // namespace k5sim
