// The search window's kinds of request as the operator asks them, with what
// a recorder answers each request and how the window shows an answer: shared
// by the tables that run every way the recorder may answer against every kind.
#pragma once

#include "../WidgetInput.h"
#include "SearchTestSupport.h"

#include "SimLog.h"
#include "net/NetMessages.h"
#include "net/TimeUtil.h"
#include "search/EventPages.h"
#include "search/SearchPages.h"
#include "search/SearchTabPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace searchkinds {

using k5sim::Bytes;

inline void PressTab(CRemoteSearchDlg& dlg, int tab)
{
    ASSERT_TRUE(PressControl(dlg.m_btnTab[tab]));
}

inline void PressColumn(CRemoteSearchDlg& dlg, int button)
{
    ASSERT_NE(dlg.TabPage(), nullptr);
    ASSERT_NE(dlg.TabPage()->Button(button), nullptr);
    ASSERT_TRUE(PressControl(*dlg.TabPage()->Button(button)));
}

inline CSearchDateTimePage* BackupPage(CRemoteSearchDlg& dlg)
{
    return static_cast<CSearchDateTimePage*>(dlg.Page(SearchSlot::BackupDateTime));
}

// The calendar of March 2008 with recordings on the 2nd, the 5th and the
// 12th, as a month answer left it; a click on day `day0` (0-based) asks for
// its list.
inline void ClickDay(CRemoteSearchDlg& dlg, int day0)
{
    if (!dlg.Page(SearchSlot::SearchCalendar)) {
        YearRecord year;
        year.year = 2008;
        for (const int d : {1, 4, 11})
            year.dayFlags[static_cast<std::size_t>(2 * 31 + d)] = 1;
        dlg.SetYearRecords({year});
        dlg.ShowPage(SearchSlot::SearchCalendar);
    }
    auto* calendar = static_cast<CSearchCalendarPage*>(dlg.Page(SearchSlot::SearchCalendar));
    ASSERT_NE(calendar, nullptr);
    calendar->OnDayClicked(day0);
}

// The records a window holds are exactly those an answer's bytes carry.
inline bool HoldsRecords(const std::vector<YearRecord>& records, const Bytes& bytes)
{
    const std::vector<YearRecord> sent = DecodeYearRecords(bytes.data(), bytes.size());
    return !sent.empty() && std::equal(records.begin(), records.end(), sent.begin(), sent.end(),
                                       [](const YearRecord& a, const YearRecord& b) {
                                           return a.year == b.year && a.dayFlags == b.dayFlags;
                                       });
}

inline bool HoldsRecords(const std::vector<DayIntervalRecord>& records, const Bytes& bytes)
{
    const std::vector<DayIntervalRecord> sent = DecodeDayRecords(bytes.data(), bytes.size());
    return !sent.empty() && std::equal(records.begin(), records.end(), sent.begin(), sent.end(),
                                       [](const DayIntervalRecord& a, const DayIntervalRecord& b) {
                                           return a.channelMask == b.channelMask &&
                                                  a.eventKinds == b.eventKinds &&
                                                  a.startTime == b.startTime && a.endTime == b.endTime;
                                       });
}

inline Bytes SizeAnswer(std::uint32_t kb)
{
    return k5sim::BE32(kb);
}

inline std::uint32_t SizeOf(const Bytes& b)
{
    return b.size() < 4 ? 0 : k5sim::GetBE32(b, 0);
}

// The day (0-30) a day list's first recording is on.
inline int DayIndexOf(const Bytes& b)
{
    const std::vector<DayIntervalRecord> records = DecodeDayRecords(b.data(), b.size());
    Usertime t{};
    return !records.empty() && GetTime_tToUsertime(records.front().startTime, t) ? t.day : -1;
}

// Calculate of the range the backup page shows, from midnight to
// `endHour`:`endMinute`:59, as the operator picks it and presses Calculate.
inline std::function<void(CRemoteSearchDlg&)> Calculate(int endHour, int endMinute = 59)
{
    return [endHour, endMinute](CRemoteSearchDlg& dlg) {
        if (dlg.OpenTab() != SearchTab::Backup)
            PressTab(dlg, 1);
        if (!BackupPage(dlg))
            PressColumn(dlg, 0);
        CSearchDateTimePage* page = BackupPage(dlg);
        ASSERT_NE(page, nullptr);
        page->OnTimePicked(3, 0, 0, 0);
        page->OnTimePicked(7, endHour, endMinute, 59);
        ASSERT_TRUE(PressControl(page->m_btnCalculate));
    };
}

// One kind of the window's requests, as the operator asks it.
struct AskedKind
{
    const char* name;
    std::uint16_t request, answer;
    std::uint8_t minor; // the recorder's version 1.minor
    // The questions the operator asks (one where the kind has but one).
    std::vector<std::function<void(CRemoteSearchDlg&)>> questions;
    // Away from an answer's view, so that a question asks anew.
    std::function<void(CRemoteSearchDlg&)> leave;
    // What the recorder answers a request.
    std::function<Bytes(const k5sim::Message&)> answerOf;
    // Whether the window shows `answer` as what it asked for, and whether it
    // shows any answer of the kind at all.
    std::function<bool(CRemoteSearchDlg&, const Bytes& answer)> shows;
    std::function<bool(CRemoteSearchDlg&)> showsAny;
    // One whose times fit nothing asked (empty: it carries none).
    Bytes misfit;
    std::uint16_t refusal;
    std::int32_t reason;
    LPARAM told; // the refusal's box
};

// Every kind of the window's requests, against the standard catalogue of
// March 2008.
inline std::vector<AskedKind> WindowKinds(const k5sim::SimCatalogue& march)
{
    const auto column = [](int tab, int button) {
        return [tab, button](CRemoteSearchDlg& dlg) {
            if (static_cast<int>(dlg.OpenTab()) != static_cast<int>(SearchTab::Search) + tab)
                PressTab(dlg, tab);
            PressColumn(dlg, button);
        };
    };
    // The event range's Next for the whole of March 2008; `unticked` kinds
    // are unticked first, as the operator does to search for fewer.
    const auto next = [](int unticked) {
        return [unticked](CRemoteSearchDlg& dlg) {
            if (dlg.OpenTab() != SearchTab::Search)
                PressTab(dlg, 0);
            if (!dlg.Page(SearchSlot::EventTimeRange))
                PressColumn(dlg, 1);
            auto* range = static_cast<CEventTimeRangePage*>(dlg.Page(SearchSlot::EventTimeRange));
            ASSERT_NE(range, nullptr);
            range->Model().Row(0) = Usertime{2008, 2, 0, 0, 0, 0};
            range->Model().Row(1) = Usertime{2008, 2, 30, 23, 59, 59};
            if (unticked >= 0) {
                ASSERT_NE(range->m_chkKind[unticked], nullptr);
                ASSERT_TRUE(PressControl(*range->m_chkKind[unticked]));
            }
            ASSERT_TRUE(PressControl(range->m_btnNext));
        };
    };
    const auto log = [](CRemoteSearchDlg& dlg) {
        if (dlg.OpenTab() != SearchTab::Log)
            PressTab(dlg, 2);
        else
            PressColumn(dlg, 0);
    };
    const auto day = [](int day0) { return [day0](CRemoteSearchDlg& dlg) { ClickDay(dlg, day0); }; };
    const auto shownDays = [](SearchSlot slot) {
        return [slot](CRemoteSearchDlg& dlg, const Bytes& b) {
            return dlg.Page(slot) != nullptr && HoldsRecords(dlg.DayRecords(), b);
        };
    };
    const auto shownMonth = [](SearchSlot slot) {
        return [slot](CRemoteSearchDlg& dlg, const Bytes& b) {
            return dlg.Page(slot) != nullptr && HoldsRecords(dlg.YearRecords(), b);
        };
    };
    const auto shownRaw = [](SearchSlot slot, const SearchAnswer* (CRemoteSearchDlg::*answer)() const) {
        return [slot, answer](CRemoteSearchDlg& dlg, const Bytes& b) {
            const SearchAnswer* a = (dlg.*answer)();
            return dlg.Page(slot) != nullptr && a != nullptr && a->raw == b;
        };
    };
    const auto pageOpen = [](SearchSlot slot) {
        return [slot](CRemoteSearchDlg& dlg) { return dlg.Page(slot) != nullptr; };
    };
    const auto always = [](Bytes b) { return [b](const k5sim::Message&) { return b; }; };
    // A range's size: what the recorder holds of it, one number a range.
    const auto sizeOfRange = [](const k5sim::Message& m) {
        const std::uint32_t start = k5sim::GetBE32(m.payload, 16), end = k5sim::GetBE32(m.payload, 20);
        return SizeAnswer(1024 + (end - start) / 3);
    };
    const auto dayList = [&march](const k5sim::Message& m) {
        return march.DayRecords(static_cast<int>(k5sim::GetBE32(m.payload, 0)), m.payload[4], m.payload[5]);
    };
    const auto eventsAsked = [&march](const k5sim::Message& m) {
        return march.EventsIn(k5sim::GetBE32(m.payload, 0), m.payload[4], k5sim::GetBE32(m.payload, 16),
                              k5sim::GetBE32(m.payload, 20));
    };
    k5sim::StatusFields oneDisk;
    oneDisk.totalMB = 2000 * 1024;
    oneDisk.freeMB = 750 * 1024;
    const LPARAM nack0 = NetNotify::Param(NetNotify::NACK, 0), nack3 = NetNotify::Param(NetNotify::NACK, 3);
    const LPARAM noData = NetNotify::Param(NetNotify::NO_DATA, 0);
    return {
        {"month",
         k5sim::id::PLAY_INFO_MONTH_REQ,
         k5sim::id::PLAY_INFO_MONTH_ACK,
         0,
         {column(0, 2)},
         column(0, 0),
         always(march.YearRecords()),
         shownMonth(SearchSlot::SearchCalendar),
         pageOpen(SearchSlot::SearchCalendar),
         Bytes(),
         k5sim::id::PLAY_INFO_MONTH_NACK,
         1,
         nack0},
        {"backup month",
         k5sim::id::TRANS_INFO_MONTH_REQ,
         k5sim::id::TRANS_INFO_MONTH_ACK,
         0,
         {column(1, 2)},
         column(1, 0),
         always(march.YearRecords()),
         shownMonth(SearchSlot::BackupCalendar),
         pageOpen(SearchSlot::BackupCalendar),
         Bytes(),
         k5sim::id::TRANS_INFO_MONTH_NACK,
         86,
         nack3},
        // Another day: its list under its own heading.
        {"day",
         k5sim::id::PLAY_INFO_DAY_REQ,
         k5sim::id::PLAY_INFO_DAY_ACK,
         0,
         {day(1), day(4), day(11)},
         column(0, 0),
         dayList,
         [](CRemoteSearchDlg& dlg, const Bytes& b) {
             auto* timeline = static_cast<CSearchTimelinePage*>(dlg.Page(SearchSlot::SearchTimeline));
             return timeline != nullptr && timeline->Day().day == DayIndexOf(b) &&
                    HoldsRecords(dlg.DayRecords(), b);
         },
         pageOpen(SearchSlot::SearchTimeline),
         march.DayRecords(2008, 3, 13),
         k5sim::id::PLAY_INFO_DAY_NACK,
         83,
         noData},
        {"event",
         k5sim::id::EVENT_INFO_REQ,
         k5sim::id::EVENT_INFO_ACK,
         0,
         {column(0, 1)},
         column(0, 0),
         always(march.AllEvents()),
         shownDays(SearchSlot::SearchEvent),
         pageOpen(SearchSlot::SearchEvent),
         Bytes(),
         k5sim::id::EVENT_INFO_NACK,
         1,
         nack0},
        // Other types: Motion, then Alarm unticked.
        {"event range",
         k5sim::id::EVENT_TIME_REQ,
         k5sim::id::EVENT_INFO_ACK,
         5,
         {next(-1), next(1), next(0)},
         column(0, 0),
         eventsAsked,
         shownDays(SearchSlot::SearchEvent),
         pageOpen(SearchSlot::SearchEvent),
         k5sim::SimCatalogue::Standard(2007, 5).AllEvents(),
         k5sim::id::EVENT_INFO_NACK,
         1,
         nack0},
        {"log",
         k5sim::id::LOG_INFO_REQ,
         k5sim::id::LOG_INFO_ACK,
         0,
         {log},
         column(2, 1),
         always(k5sim::BuildLog(k5sim::EveryKindLog(k5sim::RecorderTime(2008, 3, 19)))),
         shownRaw(SearchSlot::LogAll, &CRemoteSearchDlg::LogAnswer),
         pageOpen(SearchSlot::LogAll),
         Bytes(),
         k5sim::id::LOG_INFO_NACK,
         86,
         nack3},
        {"status",
         k5sim::id::STATUS_INFO_REQ,
         k5sim::id::STATUS_INFO_ACK,
         0,
         {column(3, 1)},
         column(3, 0),
         always(k5sim::BuildStatus(oneDisk)),
         shownRaw(SearchSlot::StatusInfo, &CRemoteSearchDlg::StatusAnswer),
         pageOpen(SearchSlot::StatusInfo),
         Bytes(),
         k5sim::id::STATUS_INFO_NACK,
         83,
         noData},
        // Other ranges: the first hour, to 22:59:59, to 11:59:59.
        {"size",
         k5sim::id::TRANS_ON_REQ,
         k5sim::id::TRANS_ON_ACK,
         0,
         {Calculate(0), Calculate(22), Calculate(11)},
         [](CRemoteSearchDlg&) {},
         sizeOfRange,
         [](CRemoteSearchDlg& dlg, const Bytes& b) {
             CSearchDateTimePage* page = BackupPage(dlg);
             return page != nullptr && page->m_backup.sized && page->m_backup.m_nSizeKB == SizeOf(b);
         },
         [](CRemoteSearchDlg& dlg) {
             // A size on the label, or Backup on.
             CSearchDateTimePage* page = BackupPage(dlg);
             return page != nullptr &&
                    (!page->m_lblSize.GetWindowText().isEmpty() || page->m_btnPlay.m_bEnabled);
         },
         Bytes(),
         k5sim::id::TRANS_ON_NACK,
         1,
         nack0},
    };
}

} // namespace searchkinds
