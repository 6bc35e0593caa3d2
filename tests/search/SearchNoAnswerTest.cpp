// A recorder that keeps the session up (it echoes keep-alives) but takes one
// kind of request and never answers it: every wait for one answer ends at the
// session's bound for an answer (shortened here) with a word, the window works
// again, and the answer that comes late acts on nothing.
#include "../WidgetInput.h"
#include "SearchTestSupport.h"

#include "SimLog.h"
#include "net/NetMessages.h"
#include "net/TimeUtil.h"
#include "search/EventPages.h"
#include "search/SearchPages.h"
#include "search/SearchTabPage.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using k5sim::Bytes;
using namespace std::chrono_literals;

namespace {

struct Unanswered
{
    const char* name;
    std::uint16_t request; // the kind of request the recorder leaves unanswered
    std::uint8_t minor;    // the recorder's version 1.minor
    // As the operator asks: the request goes out.
    std::function<void(CRemoteSearchDlg&)> ask;
    // What its answer would have shown.
    std::function<bool(CRemoteSearchDlg&)> shown;
    bool holds = true; // the window refuses other work while it waits
};

void PressTab(CRemoteSearchDlg& dlg, int tab)
{
    ASSERT_TRUE(PressControl(dlg.m_btnTab[tab]));
}

void PressColumn(CRemoteSearchDlg& dlg, int button)
{
    ASSERT_NE(dlg.TabPage(), nullptr);
    ASSERT_NE(dlg.TabPage()->Button(button), nullptr);
    ASSERT_TRUE(PressControl(*dlg.TabPage()->Button(button)));
}

CSearchDateTimePage* BackupPage(CRemoteSearchDlg& dlg)
{
    return static_cast<CSearchDateTimePage*>(dlg.Page(SearchSlot::BackupDateTime));
}

// The calendar of March 2008 with recordings on the 2nd and the 5th, as a
// month answer left it; a click on day `day0` (0-based) asks for its list.
void ClickDay(CRemoteSearchDlg& dlg, int day0)
{
    if (!dlg.Page(SearchSlot::SearchCalendar)) {
        YearRecord year;
        year.year = 2008;
        year.dayFlags[2 * 31 + 1] = 1;
        year.dayFlags[2 * 31 + 4] = 1;
        dlg.SetYearRecords({year});
        dlg.ShowPage(SearchSlot::SearchCalendar);
    }
    auto* calendar = static_cast<CSearchCalendarPage*>(dlg.Page(SearchSlot::SearchCalendar));
    ASSERT_NE(calendar, nullptr);
    calendar->OnDayClicked(day0);
}

// The records a window holds are exactly those an answer's bytes carry.
bool HoldsRecords(const std::vector<YearRecord>& records, const Bytes& bytes)
{
    const std::vector<YearRecord> sent = DecodeYearRecords(bytes.data(), bytes.size());
    return !sent.empty() && std::equal(records.begin(), records.end(), sent.begin(), sent.end(),
                                       [](const YearRecord& a, const YearRecord& b) {
                                           return a.year == b.year && a.dayFlags == b.dayFlags;
                                       });
}

bool HoldsRecords(const std::vector<DayIntervalRecord>& records, const Bytes& bytes)
{
    const std::vector<DayIntervalRecord> sent = DecodeDayRecords(bytes.data(), bytes.size());
    return !sent.empty() && std::equal(records.begin(), records.end(), sent.begin(), sent.end(),
                                       [](const DayIntervalRecord& a, const DayIntervalRecord& b) {
                                           return a.channelMask == b.channelMask &&
                                                  a.eventKinds == b.eventKinds &&
                                                  a.startTime == b.startTime && a.endTime == b.endTime;
                                       });
}

Bytes SizeAnswer(std::uint32_t kb)
{
    Bytes b(4);
    b[0] = static_cast<std::uint8_t>(kb >> 24);
    b[1] = static_cast<std::uint8_t>(kb >> 16);
    b[2] = static_cast<std::uint8_t>(kb >> 8);
    b[3] = static_cast<std::uint8_t>(kb);
    return b;
}

std::uint32_t SizeOf(const Bytes& b)
{
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

// The day (0-30) a day list's first recording is on.
int DayIndexOf(const Bytes& b)
{
    const std::vector<DayIntervalRecord> records = DecodeDayRecords(b.data(), b.size());
    Usertime t{};
    return !records.empty() && GetTime_tToUsertime(records.front().startTime, t) ? t.day : -1;
}

} // namespace

class SearchNoAnswer : public SearchSessionTest
{
protected:
    SearchNoAnswer()
    {
        rightsByRoundTrip = true;
        serveBackups = true;
        timings.answerLimit = 50ms;
    }
    // Everything the recorder sent so far has been handled by the client,
    // and what that posted to the window has been delivered.
    void Settle()
    {
        const std::size_t before = host.EventsOf(HostEvent::Post).size();
        sim->Send(k5sim::id::MSG_257, Bytes(12, 0)); // posts WM_BRING_TO_FRONT once handled
        ASSERT_TRUE(host.WaitFor([&](const std::vector<HostEvent>& all) {
            return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const HostEvent& e) {
                       return e.kind == HostEvent::Post;
                   })) > before;
        }));
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // The search window on a recorder 1.`minor` that leaves `request`
    // unanswered, once the operator has asked it as `ask` does.
    void AskUnanswered(std::uint8_t minor, std::uint16_t request,
                       const std::function<void(CRemoteSearchDlg&)>& ask,
                       std::unique_ptr<CRemoteSearchDlg>& dlg)
    {
        ASSERT_NO_FATAL_FAILURE(Start(1, minor));
        sim->LeaveUnanswered(request);
        dlg = Open();
        dlg->show();
        ASSERT_NO_FATAL_FAILURE(ask(*dlg));
        ASSERT_TRUE(sim->WaitForCount(request, 1));
    }
    // One case of a table has ended: the next starts with a new recorder.
    void EndCase()
    {
        TearDown();
        host.Clear();
    }
};

TEST_F(SearchNoAnswer, EveryRequestOfTheWindowEndsToldAndItsLateAnswerActsOnNothing)
{
    const Unanswered cases[] = {
        {"month", k5sim::id::PLAY_INFO_MONTH_REQ, 0, [](CRemoteSearchDlg& dlg) { PressColumn(dlg, 2); },
         [](CRemoteSearchDlg& dlg) { return dlg.Page(SearchSlot::SearchCalendar) != nullptr; }},
        {"backup month", k5sim::id::TRANS_INFO_MONTH_REQ, 0,
         [](CRemoteSearchDlg& dlg) {
             PressTab(dlg, 1);
             PressColumn(dlg, 2);
         },
         [](CRemoteSearchDlg& dlg) { return dlg.Page(SearchSlot::BackupCalendar) != nullptr; }},
        {"day", k5sim::id::PLAY_INFO_DAY_REQ, 0,
         [](CRemoteSearchDlg& dlg) {
             // The month the calendar shows, as a month answer left it.
             YearRecord year;
             year.year = 2008;
             year.dayFlags[2 * 31 + 1] = 1;
             dlg.SetYearRecords({year});
             auto* calendar = static_cast<CSearchCalendarPage*>(dlg.ShowPage(SearchSlot::SearchCalendar));
             ASSERT_NE(calendar, nullptr);
             calendar->OnDayClicked(1);
         },
         [](CRemoteSearchDlg& dlg) { return dlg.Page(SearchSlot::SearchTimeline) != nullptr; }},
        {"event", k5sim::id::EVENT_INFO_REQ, 0, [](CRemoteSearchDlg& dlg) { PressColumn(dlg, 1); },
         [](CRemoteSearchDlg& dlg) { return dlg.Page(SearchSlot::SearchEvent) != nullptr; }},
        {"event range", k5sim::id::EVENT_TIME_REQ, 5,
         [](CRemoteSearchDlg& dlg) {
             PressColumn(dlg, 1);
             auto* range = static_cast<CEventTimeRangePage*>(dlg.Page(SearchSlot::EventTimeRange));
             ASSERT_NE(range, nullptr);
             ASSERT_TRUE(PressControl(range->m_btnNext));
         },
         [](CRemoteSearchDlg& dlg) { return dlg.Page(SearchSlot::SearchEvent) != nullptr; }},
        {"log", k5sim::id::LOG_INFO_REQ, 0, [](CRemoteSearchDlg& dlg) { PressTab(dlg, 2); },
         [](CRemoteSearchDlg& dlg) { return dlg.Page(SearchSlot::LogAll) != nullptr; }},
        {"status", k5sim::id::STATUS_INFO_REQ, 0,
         [](CRemoteSearchDlg& dlg) {
             PressTab(dlg, 3);
             PressColumn(dlg, 1);
         },
         [](CRemoteSearchDlg& dlg) { return dlg.Page(SearchSlot::StatusInfo) != nullptr; }, false},
        {"size", k5sim::id::TRANS_ON_REQ, 0,
         [](CRemoteSearchDlg& dlg) {
             PressTab(dlg, 1);
             CSearchDateTimePage* page = BackupPage(dlg);
             ASSERT_NE(page, nullptr);
             ASSERT_TRUE(PressControl(page->m_btnCalculate));
         },
         [](CRemoteSearchDlg& dlg) {
             CSearchDateTimePage* page = BackupPage(dlg);
             return page && (page->m_backup.sized || !page->m_lblSize.GetWindowText().isEmpty());
         }},
    };
    for (const Unanswered& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CRemoteSearchDlg> dlg;
        ASSERT_NO_FATAL_FAILURE(AskUnanswered(c.minor, c.request, c.ask, dlg));
        EXPECT_EQ(dlg->RequestPending(), c.holds);

        // Told at the bound, and free again.
        ASSERT_TRUE(PumpUntil([&] { return dlg->ToldNoAnswer(); }));
        EXPECT_FALSE(dlg->RequestPending());
        EXPECT_FALSE(c.shown(*dlg));
        if (CSearchDateTimePage* page = BackupPage(*dlg); page && c.request == k5sim::id::TRANS_ON_REQ) {
            EXPECT_TRUE(page->m_btnCalculate.m_bEnabled) << "the operator may ask again";
            EXPECT_FALSE(page->m_btnPlay.m_bEnabled);
        }

        // The answer that comes now acts on nothing.
        sim->AnswerLeftOut(c.request);
        ASSERT_NO_FATAL_FAILURE(Settle());
        EXPECT_FALSE(c.shown(*dlg));
        EXPECT_FALSE(dlg->RequestPending());
        EXPECT_TRUE(dlg->ToldNoAnswer());

        // The tab whose first view went unanswered asks again when pressed,
        // rather than show an empty view as if the recorder had nothing.
        if (c.request == k5sim::id::LOG_INFO_REQ) {
            sim->LeaveUnanswered(c.request, false);
            PressTab(*dlg, 2);
            ASSERT_TRUE(sim->WaitForCount(c.request, 2));
            EXPECT_TRUE(dlg->ToldWaiting());
            EXPECT_TRUE(PumpUntil([&] { return c.shown(*dlg); }));
        }

        // Another tab opens, and the line goes with the view it was about.
        const int other = dlg->OpenTab() == SearchTab::Search ? 3 : 0;
        PressTab(*dlg, other);
        EXPECT_EQ(static_cast<int>(dlg->OpenTab()), static_cast<int>(SearchTab::Search) + other);
        EXPECT_FALSE(dlg->ToldNoAnswer());
        Close(dlg);
        EndCase();
    }
}

// Every way the recorder may answer each kind of the window's requests, as
// rows of one table run for every kind. The recorder answers in the order
// asked and its answers name no request: an answer that may be a request's
// given up decides nothing (the request awaited is asked again), one that
// nothing awaits changes nothing shown, and the request awaited shows its
// own answer when it comes. What the page shows is read at every step.
namespace {

// One kind of the window's requests, as the operator asks it.
struct AskedKind
{
    const char* name;
    std::uint16_t request, answer;
    std::uint8_t minor;                           // the recorder's version 1.minor
    std::function<void(CRemoteSearchDlg&)> ask;   // first, and again the same
    std::function<void(CRemoteSearchDlg&)> other; // something else (the same where nothing else can be asked)
    std::function<void(CRemoteSearchDlg&)> leave; // away from an answer's view, so that ask asks anew
    // The answer of the first request, of the same asked again, of the
    // other; and one whose times fit none of them (empty: it carries none).
    Bytes first, own, others, misfit;
    // Whether the window shows `answer` as what it asked for, and whether
    // it shows any answer of the kind at all.
    std::function<bool(CRemoteSearchDlg&, const Bytes& answer)> shows;
    std::function<bool(CRemoteSearchDlg&)> showsAny;
    std::uint16_t refusal;
    std::int32_t reason;
    LPARAM told; // the refusal's box
};

// What the recorder does with them.
enum class Recorder
{
    AtOnce,                // answers at once
    LateAfterSame,         // answers a request given up after the same was asked again
    LateAfterOther,        // ... after something else was asked, before that one's bound
    LateAfterOtherGivenUp, // ... and the other's, after that one was given up too and a third asked
    EveryAnswerLate,       // answers every request after its bound, in order
    LostThenSame,          // never answers the first; the same asked again is answered at once
    LostThenOther,         // never answers the first; something else, answered at once
    LostRetriedTwice,      // never answers the first; the operator asks twice more
    AnsweredTwice,         // answers twice
    TimesDoNotFit,         // answers with times that fit nothing asked, then its own
    Refuses,               // refuses with a listed reason
    RefusesUnlisted,       // refuses with a reason nothing lists
    Reconnected,           // is disconnected and connected again between
};

} // namespace

TEST_F(SearchNoAnswer, EveryWayTheRecorderAnswersCostsAtMostTheRequestItBelongedTo)
{
    const k5sim::SimCatalogue march = k5sim::SimCatalogue::Standard(2008, 3);
    const k5sim::SimCatalogue may = k5sim::SimCatalogue::Standard(2007, 5);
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
    // Calculate of the range the page shows: its first hour, or the day up
    // to 22:59:59 (the operator picks the end).
    const auto calculate = [](bool longer) {
        return [longer](CRemoteSearchDlg& dlg) {
            if (dlg.OpenTab() != SearchTab::Backup)
                PressTab(dlg, 1);
            CSearchDateTimePage* page = BackupPage(dlg);
            ASSERT_NE(page, nullptr);
            page->OnTimePicked(3, 0, 0, 0);
            page->OnTimePicked(7, longer ? 22 : 0, 59, 59);
            ASSERT_TRUE(PressControl(page->m_btnCalculate));
        };
    };
    const auto day = [this](int day0) { return [day0](CRemoteSearchDlg& dlg) { ClickDay(dlg, day0); }; };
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
    const auto nothing = [](CRemoteSearchDlg&) {};
    k5sim::StatusFields oneDisk, twoDisks, threeDisks;
    oneDisk.totalMB = 2000 * 1024;
    oneDisk.freeMB = 750 * 1024;
    twoDisks.totalMB = 4000 * 1024;
    twoDisks.freeMB = 90 * 1024;
    threeDisks.totalMB = 6000 * 1024;
    threeDisks.freeMB = 5 * 1024;
    // Events of the 2nd, of the 5th, of both.
    const Bytes secondEvents =
        march.EventsIn(0xFFFF, 0x3F, k5sim::RecorderTime(2008, 3, 2), k5sim::RecorderTime(2008, 3, 3) - 1);
    const Bytes fifthEvents =
        march.EventsIn(0xFFFF, 0x3F, k5sim::RecorderTime(2008, 3, 5), k5sim::RecorderTime(2008, 3, 6) - 1);
    ASSERT_FALSE(secondEvents.empty());
    ASSERT_FALSE(fifthEvents.empty());
    const LPARAM nack0 = NetNotify::Param(NetNotify::NACK, 0), nack3 = NetNotify::Param(NetNotify::NACK, 3);
    const LPARAM noData = NetNotify::Param(NetNotify::NO_DATA, 0);

    const AskedKind kinds[] = {
        {"month", k5sim::id::PLAY_INFO_MONTH_REQ, k5sim::id::PLAY_INFO_MONTH_ACK, 0, column(0, 2),
         column(0, 2), column(0, 0), may.YearRecords(), march.YearRecords(), march.YearRecords(), Bytes(),
         shownMonth(SearchSlot::SearchCalendar), pageOpen(SearchSlot::SearchCalendar),
         k5sim::id::PLAY_INFO_MONTH_NACK, 1, nack0},
        {"backup month", k5sim::id::TRANS_INFO_MONTH_REQ, k5sim::id::TRANS_INFO_MONTH_ACK, 0, column(1, 2),
         column(1, 2), column(1, 0), may.YearRecords(), march.YearRecords(), march.YearRecords(), Bytes(),
         shownMonth(SearchSlot::BackupCalendar), pageOpen(SearchSlot::BackupCalendar),
         k5sim::id::TRANS_INFO_MONTH_NACK, 86, nack3},
        // Asked again for another day: its list under its own heading.
        {"day", k5sim::id::PLAY_INFO_DAY_REQ, k5sim::id::PLAY_INFO_DAY_ACK, 0, day(1), day(4), column(0, 0),
         march.DayRecords(2008, 3, 2), march.DayRecords(2008, 3, 2), march.DayRecords(2008, 3, 5),
         march.DayRecords(2008, 3, 19),
         [](CRemoteSearchDlg& dlg, const Bytes& b) {
             auto* timeline = static_cast<CSearchTimelinePage*>(dlg.Page(SearchSlot::SearchTimeline));
             return timeline != nullptr && timeline->Day().day == DayIndexOf(b) &&
                    HoldsRecords(dlg.DayRecords(), b);
         },
         pageOpen(SearchSlot::SearchTimeline), k5sim::id::PLAY_INFO_DAY_NACK, 83, noData},
        {"event", k5sim::id::EVENT_INFO_REQ, k5sim::id::EVENT_INFO_ACK, 0, column(0, 1), column(0, 1),
         column(0, 0), may.AllEvents(), march.AllEvents(), march.AllEvents(), Bytes(),
         shownDays(SearchSlot::SearchEvent), pageOpen(SearchSlot::SearchEvent), k5sim::id::EVENT_INFO_NACK, 1,
         nack0},
        // Asked again with Motion unticked.
        {"event range", k5sim::id::EVENT_TIME_REQ, k5sim::id::EVENT_INFO_ACK, 5, next(-1), next(1),
         column(0, 0), secondEvents, march.AllEvents(), fifthEvents, may.AllEvents(),
         shownDays(SearchSlot::SearchEvent), pageOpen(SearchSlot::SearchEvent), k5sim::id::EVENT_INFO_NACK, 1,
         nack0},
        {"log", k5sim::id::LOG_INFO_REQ, k5sim::id::LOG_INFO_ACK, 0, log, log, column(2, 1),
         k5sim::BuildLog(k5sim::EveryKindLog(k5sim::RecorderTime(2007, 5, 1))),
         k5sim::BuildLog(k5sim::EveryKindLog(k5sim::RecorderTime(2008, 3, 19))),
         k5sim::BuildLog(k5sim::EveryKindLog(k5sim::RecorderTime(2008, 3, 19))), Bytes(),
         shownRaw(SearchSlot::LogAll, &CRemoteSearchDlg::LogAnswer), pageOpen(SearchSlot::LogAll),
         k5sim::id::LOG_INFO_NACK, 86, nack3},
        {"status", k5sim::id::STATUS_INFO_REQ, k5sim::id::STATUS_INFO_ACK, 0, column(3, 1), column(3, 1),
         column(3, 0), k5sim::BuildStatus(twoDisks), k5sim::BuildStatus(oneDisk),
         k5sim::BuildStatus(threeDisks), Bytes(),
         shownRaw(SearchSlot::StatusInfo, &CRemoteSearchDlg::StatusAnswer), pageOpen(SearchSlot::StatusInfo),
         k5sim::id::STATUS_INFO_NACK, 83, noData},
        // Asked again for a longer range: the size of the hour never sizes it.
        {"size", k5sim::id::TRANS_ON_REQ, k5sim::id::TRANS_ON_ACK, 0, calculate(false), calculate(true),
         nothing, SizeAnswer(3931200), SizeAnswer(81 * 1024), SizeAnswer(9 * 1024 * 1024), Bytes(),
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
         k5sim::id::TRANS_ON_NACK, 1, nack0},
    };
    const std::pair<Recorder, const char*> rows[] = {
        {Recorder::AtOnce, "answers at once"},
        {Recorder::LateAfterSame, "answers a request given up after the same was asked again"},
        {Recorder::LateAfterOther, "answers a request given up after something else was asked"},
        {Recorder::LateAfterOtherGivenUp, "answers two requests given up after a third was asked"},
        {Recorder::EveryAnswerLate, "answers every request after its bound, in order"},
        {Recorder::LostThenSame, "never answers the first, answers the same asked again at once"},
        {Recorder::LostThenOther, "never answers the first, answers something else at once"},
        {Recorder::LostRetriedTwice, "never answers the first, the operator asks twice more"},
        {Recorder::AnsweredTwice, "answers twice"},
        {Recorder::TimesDoNotFit, "answers with times that fit nothing asked, then its own"},
        {Recorder::Refuses, "refuses"},
        {Recorder::RefusesUnlisted, "refuses for a reason nothing lists"},
        {Recorder::Reconnected, "is disconnected and connected again between"},
    };
    const auto notices = [&] {
        std::vector<LPARAM> told;
        for (const HostEvent& e : host.EventsOf(HostEvent::Notify))
            told.push_back(e.lParam);
        return told;
    };
    for (const AskedKind& k : kinds) {
        for (const auto& [recorder, what] : rows) {
            if (recorder == Recorder::TimesDoNotFit && k.misfit.empty())
                continue;
            SCOPED_TRACE(std::string(k.name) + ": the recorder " + what);
            timings.answerLimit = 300ms;
            std::unique_ptr<CRemoteSearchDlg> dlg;
            ASSERT_NO_FATAL_FAILURE(AskUnanswered(k.minor, k.request, k.ask, dlg));
            const COwedAnswers::Kind owed = [&] {
                COwedAnswers::Kind kind{};
                EXPECT_TRUE(COwedAnswers::KindOfRequest(k.request, kind));
                return kind;
            }();
            // The window says that it waits, whichever request it is.
            EXPECT_TRUE(dlg->ToldWaiting());
            const auto answer = [&](const Bytes& bytes) {
                ASSERT_TRUE(k5sim::SendFragmented(*sim, k.answer, bytes, 4096));
                ASSERT_NO_FATAL_FAILURE(Settle());
            };
            const auto toldNothingAmiss = [&] {
                EXPECT_FALSE(dlg->ToldNoAnswer()) << "an answer came";
                EXPECT_FALSE(dlg->ToldWaiting());
            };
            // An answer came that must change nothing the page shows.
            const auto showsNothing = [&] {
                EXPECT_FALSE(k.showsAny(*dlg)) << "no answer of another request";
            };
            // An answer that may be a request's given up, while the request
            // awaited waits on.
            const auto changesNothing = [&](const Bytes& bytes) {
                ASSERT_NO_FATAL_FAILURE(answer(bytes));
                showsNothing();
                EXPECT_TRUE(dlg->ToldWaiting()) << "the request awaited still waits";
            };
            // The request awaited answered at once: shown within a round
            // trip or two (the client may ask it once more first, never
            // waiting for its bound).
            const auto answeredAtOnce = [&](const Bytes& bytes) {
                const std::size_t asked = sim->Count(k.request);
                ASSERT_NO_FATAL_FAILURE(answer(bytes));
                if (!k.shows(*dlg, bytes)) {
                    showsNothing();
                    EXPECT_TRUE(dlg->ToldWaiting());
                    ASSERT_TRUE(sim->WaitForCount(k.request, asked + 1)) << "asked again at once";
                    ASSERT_NO_FATAL_FAILURE(answer(bytes));
                }
                EXPECT_TRUE(PumpUntil([&] { return k.shows(*dlg, bytes); }));
                toldNothingAmiss();
            };
            const auto toldUnanswered = [&] {
                ASSERT_TRUE(PumpUntil([&] { return dlg->ToldNoAnswer(); }));
                showsNothing();
            };
            // The awaited request's own answer, shown as it comes.
            const auto shownAsItComes = [&](const Bytes& bytes) {
                ASSERT_NO_FATAL_FAILURE(answer(bytes));
                EXPECT_TRUE(PumpUntil([&] { return k.shows(*dlg, bytes); }));
                toldNothingAmiss();
            };
            switch (recorder) {
            case Recorder::AtOnce:
                ASSERT_NO_FATAL_FAILURE(shownAsItComes(k.first));
                break;
            case Recorder::LateAfterSame:
            case Recorder::LateAfterOther: {
                // The next request's own answer comes well within its bound:
                // no bound decides here, only the recorder's order.
                ASSERT_NO_FATAL_FAILURE(toldUnanswered());
                main.client->OwedAnswers().SetBound(owed, 60s);
                const bool same = recorder == Recorder::LateAfterSame;
                ASSERT_NO_FATAL_FAILURE((same ? k.ask : k.other)(*dlg));
                ASSERT_TRUE(sim->WaitForCount(k.request, 2));
                ASSERT_NO_FATAL_FAILURE(changesNothing(k.first));
                ASSERT_NO_FATAL_FAILURE(shownAsItComes(same ? k.own : k.others));
                break;
            }
            case Recorder::LateAfterOtherGivenUp:
                // Two and three bounds late: the next request is given up too,
                // and a third is asked (the first's question again), before
                // the first's answer and the second's come. Neither is shown
                // as the third's; the third's own is, at once.
                ASSERT_NO_FATAL_FAILURE(toldUnanswered());
                ASSERT_NO_FATAL_FAILURE(k.other(*dlg));
                ASSERT_TRUE(sim->WaitForCount(k.request, 2));
                EXPECT_FALSE(dlg->ToldNoAnswer());
                ASSERT_NO_FATAL_FAILURE(toldUnanswered());
                main.client->OwedAnswers().SetBound(owed, 60s);
                ASSERT_NO_FATAL_FAILURE(k.leave(*dlg));
                ASSERT_NO_FATAL_FAILURE(k.ask(*dlg));
                ASSERT_TRUE(sim->WaitForCount(k.request, 3));
                ASSERT_NO_FATAL_FAILURE(changesNothing(k.first));
                ASSERT_NO_FATAL_FAILURE(changesNothing(k.others));
                ASSERT_NO_FATAL_FAILURE(answeredAtOnce(k.own));
                break;
            case Recorder::EveryAnswerLate:
                // Each answer comes once its request is given up and the next
                // is asked: the first's within the next one's wait, the next
                // one's after its own bound. Nothing is ever shown.
                ASSERT_NO_FATAL_FAILURE(toldUnanswered());
                ASSERT_NO_FATAL_FAILURE(k.other(*dlg));
                ASSERT_TRUE(sim->WaitForCount(k.request, 2));
                ASSERT_NO_FATAL_FAILURE(answer(k.first));
                showsNothing();
                ASSERT_NO_FATAL_FAILURE(toldUnanswered());
                for (std::size_t n = 1; n < sim->Count(k.request); ++n) {
                    ASSERT_NO_FATAL_FAILURE(answer(k.others));
                    showsNothing();
                    EXPECT_TRUE(dlg->ToldNoAnswer());
                }
                break;
            case Recorder::LostThenSame:
            case Recorder::LostThenOther:
            case Recorder::LostRetriedTwice: {
                ASSERT_NO_FATAL_FAILURE(toldUnanswered());
                main.client->OwedAnswers().SetBound(owed, 60s);
                const bool same = recorder != Recorder::LostThenOther;
                ASSERT_NO_FATAL_FAILURE((same ? k.ask : k.other)(*dlg));
                ASSERT_TRUE(sim->WaitForCount(k.request, 2));
                ASSERT_NO_FATAL_FAILURE(answeredAtOnce(same ? k.own : k.others));
                if (recorder != Recorder::LostRetriedTwice)
                    break;
                // Asked once more: shown within a round trip or two again.
                ASSERT_NO_FATAL_FAILURE(k.leave(*dlg));
                if (k.request == k5sim::id::TRANS_ON_REQ) {
                    Close(dlg);
                    dlg = Open();
                    dlg->show();
                }
                ASSERT_FALSE(k.shows(*dlg, k.own));
                const std::size_t asked = sim->Count(k.request);
                ASSERT_NO_FATAL_FAILURE(k.ask(*dlg));
                ASSERT_TRUE(sim->WaitForCount(k.request, asked + 1));
                EXPECT_TRUE(main.client->OwedAnswers().Awaited(owed));
                ASSERT_NO_FATAL_FAILURE(answeredAtOnce(k.own));
                break;
            }
            case Recorder::AnsweredTwice:
                // The second answer, which nothing awaits, changes nothing:
                // no size erased, no Backup greyed, no wait said.
                ASSERT_NO_FATAL_FAILURE(shownAsItComes(k.first));
                ASSERT_NO_FATAL_FAILURE(answer(k.first));
                EXPECT_TRUE(k.shows(*dlg, k.first));
                if (CSearchDateTimePage* page = BackupPage(*dlg);
                    page && k.request == k5sim::id::TRANS_ON_REQ) {
                    EXPECT_TRUE(page->m_btnPlay.m_bEnabled) << "Backup stays on";
                }
                toldNothingAmiss();
                break;
            case Recorder::TimesDoNotFit:
                ASSERT_NO_FATAL_FAILURE(changesNothing(k.misfit));
                ASSERT_NO_FATAL_FAILURE(shownAsItComes(k.first));
                break;
            case Recorder::Refuses:
            case Recorder::RefusesUnlisted: {
                const std::size_t before = notices().size();
                const bool listed = recorder == Recorder::Refuses;
                sim->SendReason(k.refusal, listed ? k.reason : 77);
                ASSERT_NO_FATAL_FAILURE(Settle());
                std::vector<LPARAM> told = notices();
                told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(before));
                EXPECT_EQ(
                    told,
                    std::vector<LPARAM>{listed ? k.told : NetNotify::Param(NetNotify::REFUSED_UNLISTED, 77)})
                    << "the refusal, once";
                EXPECT_FALSE(dlg->RequestPending()) << "the window is free";
                EXPECT_FALSE(dlg->ToldWaiting()) << "nothing says it waits after a refusal";
                EXPECT_FALSE(k.shows(*dlg, k.own));
                break;
            }
            case Recorder::Reconnected:
                Close(dlg);
                EndSession();
                // The simulator serves one session at a time: a login before
                // it has seen the last one end is turned away.
                ASSERT_TRUE(sim->WaitForClientGone());
                host.Clear();
                ASSERT_TRUE(LogIn(main.client, host, sim->Port(), timings));
                SetRights(1, 1);
                dlg = Open();
                dlg->show();
                ASSERT_NO_FATAL_FAILURE(k.ask(*dlg));
                ASSERT_TRUE(sim->WaitForCount(k.request, 2));
                // Nothing of the session before is owed: the answer is the
                // request's own at once.
                ASSERT_NO_FATAL_FAILURE(answer(k.own));
                EXPECT_TRUE(PumpUntil([&] { return k.shows(*dlg, k.own); }, 1s));
                toldNothingAmiss();
                break;
            }
            Close(dlg);
            EndCase();
        }
    }
}

// The size a Cancel withdrew (CAPA_CAL_CANCEL): whether the recorder answers
// it or not, the next Calculate in a new window shows its own size at once,
// and never the withdrawn one's.
TEST_F(SearchNoAnswer, ACalculateCancelledCostsTheNextOneNothing)
{
    // Longer than the test waits: no bound can decide here.
    timings.answerLimit = 60s;
    for (const bool answeredAnyway : {false, true}) {
        SCOPED_TRACE(answeredAnyway ? "answers the withdrawn one anyway, after the next Calculate"
                                    : "withdraws it, answers nothing more");
        std::unique_ptr<CRemoteSearchDlg> dlg;
        const auto calculate = [](CRemoteSearchDlg& d) {
            PressTab(d, 1);
            CSearchDateTimePage* page = BackupPage(d);
            ASSERT_NE(page, nullptr);
            ASSERT_TRUE(PressControl(page->m_btnCalculate));
        };
        ASSERT_NO_FATAL_FAILURE(AskUnanswered(0, k5sim::id::TRANS_ON_REQ, calculate, dlg));
        if (!answeredAnyway)
            sim->WithdrawOn(299, k5sim::id::TRANS_ON_REQ); // CAPA_CAL_CANCEL
        ASSERT_TRUE(PressControl(dlg->m_btnCancel));
        ASSERT_TRUE(sim->WaitForCount(299, 1));
        Close(dlg);
        dlg = Open();
        dlg->show();
        ASSERT_NO_FATAL_FAILURE(calculate(*dlg));
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::TRANS_ON_REQ, 2));
        // Taken before the next request was read.
        EXPECT_EQ(sim->Withdrawn(k5sim::id::TRANS_ON_REQ), answeredAnyway ? 0u : 1u);
        const auto sized = [&](std::uint32_t kb) {
            CSearchDateTimePage* page = BackupPage(*dlg);
            return page && page->m_backup.sized && page->m_backup.m_nSizeKB == kb;
        };
        if (answeredAnyway) {
            // The withdrawn range's size sizes nothing.
            ASSERT_TRUE(k5sim::SendFragmented(*sim, k5sim::id::TRANS_ON_ACK, SizeAnswer(5 * 1024), 4096));
            ASSERT_NO_FATAL_FAILURE(Settle());
            EXPECT_FALSE(sized(5 * 1024));
            EXPECT_TRUE(BackupPage(*dlg)->m_lblSize.GetWindowText().isEmpty());
            EXPECT_TRUE(dlg->ToldWaiting());
        }
        // The next window's own size at once: within a round trip or two
        // (the size may be asked once more first, as the withdrawn one may
        // still be answered).
        const std::size_t asked = sim->Count(k5sim::id::TRANS_ON_REQ);
        ASSERT_TRUE(k5sim::SendFragmented(*sim, k5sim::id::TRANS_ON_ACK, SizeAnswer(81 * 1024), 4096));
        ASSERT_NO_FATAL_FAILURE(Settle());
        if (!sized(81 * 1024)) {
            EXPECT_TRUE(dlg->ToldWaiting());
            ASSERT_TRUE(sim->WaitForCount(k5sim::id::TRANS_ON_REQ, asked + 1));
            ASSERT_TRUE(k5sim::SendFragmented(*sim, k5sim::id::TRANS_ON_ACK, SizeAnswer(81 * 1024), 4096));
        }
        EXPECT_TRUE(PumpUntil([&] { return sized(81 * 1024) || dlg->ToldNoAnswer(); }));
        EXPECT_TRUE(sized(81 * 1024));
        EXPECT_FALSE(dlg->ToldNoAnswer());
        Close(dlg);
        EndCase();
    }
}

// A Play, pressed as the operator presses it, against every way the
// recorder may answer it. The window closes as its request leaves; the
// session waits for the answer (live view refused meanwhile, the grid saying
// so) and gives it up at its bound. Only the Play awaited starts a playback,
// by its own answer: one that may be a Play's given up starts nothing, and
// the Play awaited is asked again. A playback the recorder opened for a Play
// nobody wants any more is stopped, never the one the operator asked for;
// live view comes back whenever the recorder stopped it for nothing.
TEST_F(SearchNoAnswer, EveryWayTheRecorderAnswersAPlay)
{
    using Reply = k5sim::RecorderSim::Reply;
    enum class Row
    {
        AtOnce,
        NoLongerWanted,
        LateAfterSame,
        LateAfterOther,
        LateAfterTwoGivenUp,
        EveryAnswerLate,
        LostThenSame,
        LostThenOther,
        LostRetriedTwice,
        TwoOnTheWire,
        TwoOnTheWireTheNewerRefused,
        AnsweredTwice,
        Refuses,
        RefusesUnlisted,
        Reconnected,
    };
    struct Case
    {
        Row row;
        const char* what;
        bool plays;         // a playback runs at the end
        std::size_t starts; // playbacks started
        std::size_t stops;  // RPLAY_STOP sent, each for a playback nobody wants
        std::size_t toldUnanswered;
    };
    const Case cases[] = {
        {Row::AtOnce, "answers at once", true, 1, 0, 0},
        {Row::NoLongerWanted, "answers a Play the client no longer wants", false, 0, 1, 1},
        {Row::LateAfterSame, "answers a Play given up after the same was pressed again", true, 1, 0, 1},
        {Row::LateAfterOther, "answers a Play given up after another time was played", true, 1, 0, 1},
        {Row::LateAfterTwoGivenUp, "answers two Plays given up after a third was pressed", true, 1, 0, 2},
        {Row::EveryAnswerLate, "answers every Play after its bound, in order", false, 0, 3, 2},
        {Row::LostThenSame, "never answers the first, answers the same Play at once", true, 1, 0, 1},
        {Row::LostThenOther, "never answers the first, answers another time at once", true, 1, 0, 1},
        {Row::LostRetriedTwice, "never answers, the operator plays twice more", true, 2, 0, 1},
        {Row::TwoOnTheWire, "gets two Plays on the wire", true, 1, 0, 0},
        {Row::TwoOnTheWireTheNewerRefused, "gets two Plays on the wire and refuses the newer", false, 0, 1,
         0},
        {Row::AnsweredTwice, "answers a Play twice", true, 1, 0, 0},
        {Row::Refuses, "refuses after it stopped live view", false, 0, 0, 0},
        {Row::RefusesUnlisted, "refuses for a reason nothing lists", false, 0, 0, 0},
        {Row::Reconnected, "is disconnected and connected again between", true, 1, 0, 0},
    };
    const LPARAM told = NetNotify::Param(NetNotify::NACK, NetNotify::NACK_NO_ANSWER);
    const auto notified = [&](LPARAM lParam) {
        std::size_t n = 0;
        for (const HostEvent& e : host.EventsOf(HostEvent::Notify))
            n += e.lParam == lParam ? 1 : 0;
        return n;
    };
    const auto starts = [&] { return host.PostsOf(WM_REMOTE_PLAY_STARTED).size(); };
    const auto liveAsked = [&] { return host.EventsOf(HostEvent::LiveStart).size(); };
    // Play on the Search tab's date and time page, as the operator presses
    // it, at a recorded time: 07:00 (or `hour`) on 2 March.
    const auto play = [&](int hour = 7) {
        auto dlg = Open();
        dlg->show();
        auto* page = static_cast<CSearchDateTimePage*>(dlg->Page(SearchSlot::SearchDateTime));
        ASSERT_NE(page, nullptr);
        page->Model().Row(0) = Usertime{2008, 2, 1, hour, 0, 0};
        const std::size_t sent = sim->Count(k5sim::id::PLAY_ON_REQ);
        ASSERT_TRUE(PressControl(page->m_btnPlay));
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::PLAY_ON_REQ, sent + 1));
        ASSERT_TRUE(PumpUntil([&] { return dlg->Ended(); }));
        Close(dlg);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("the recorder ") + c.what);
        timings.answerLimit = 300ms;
        ASSERT_NO_FATAL_FAILURE(Start());
        CNetClient& net = *main.client;
        // A row in which every Play is answered within its wait must not turn
        // on how soon this machine presses Play again or reads the answer: a
        // wait's bound is fixed as its Play goes out, so no Play of the row
        // may run out.
        if (c.toldUnanswered == 0)
            net.OwedAnswers().SetBound(COwedAnswers::Play, 60s);
        const std::size_t live = liveAsked();
        switch (c.row) {
        case Row::AtOnce:
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_TRUE(PumpUntil([&] { return net.m_bPlay.load(); }));
            break;
        case Row::NoLongerWanted:
            sim->LeaveUnanswered(k5sim::id::PLAY_ON_REQ);
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_TRUE(host.WaitForNotify(told));
            EXPECT_FALSE(net.m_bPlayReqPending.load());
            EXPECT_EQ(liveAsked(), live + 1) << "live view asked for again";
            sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ);
            ASSERT_TRUE(sim->WaitForCount(k5sim::id::RPLAY_STOP, 1));
            ASSERT_NO_FATAL_FAILURE(Settle());
            EXPECT_FALSE(net.m_bPlay.load());
            break;
        case Row::LateAfterSame:
        case Row::LateAfterOther:
        case Row::TwoOnTheWire:
            // Both answered in the order asked (the first after its bound
            // unless both are on the wire at once): the first's answer
            // starts nothing, the Play awaited is asked again, and its own
            // answer starts the playback the recorder runs for it.
            sim->PlanReplies(k5sim::id::PLAY_ON_REQ, {Reply::Hold, Reply::Hold, Reply::Hold});
            ASSERT_NO_FATAL_FAILURE(play());
            net.OwedAnswers().SetBound(COwedAnswers::Play, 60s);
            if (c.row != Row::TwoOnTheWire) {
                ASSERT_TRUE(host.WaitForNotify(told));
            }
            ASSERT_NO_FATAL_FAILURE(play(c.row == Row::LateAfterOther ? 9 : 7));
            sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ, 1);
            ASSERT_NO_FATAL_FAILURE(Settle());
            EXPECT_FALSE(net.m_bPlay.load()) << "the first's playback is not shown as the second's";
            EXPECT_TRUE(net.PlayWaits());
            EXPECT_TRUE(sim->WaitForCount(k5sim::id::PLAY_ON_REQ, 3)) << "the Play awaited asked again";
            sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ);
            ASSERT_TRUE(PumpUntil([&] { return net.m_bPlay.load(); }));
            break;
        case Row::LateAfterTwoGivenUp:
            // Two and three bounds late: the second Play is given up too,
            // and a third pressed, before the first's answer and the
            // second's come. Neither starts a playback; each has the Play
            // awaited asked again at once, and its own answer plays.
            sim->PlanReplies(k5sim::id::PLAY_ON_REQ, std::vector<Reply>(5, Reply::Hold));
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_TRUE(host.WaitForNotify(told));
            ASSERT_NO_FATAL_FAILURE(play(9));
            ASSERT_TRUE(PumpUntil([&] { return notified(told) == 2; }));
            net.OwedAnswers().SetBound(COwedAnswers::Play, 60s);
            ASSERT_NO_FATAL_FAILURE(play(11));
            for (std::size_t late = 1; late <= 2; ++late) {
                sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ, 1);
                EXPECT_TRUE(sim->WaitForCount(k5sim::id::PLAY_ON_REQ, 3 + late))
                    << "the Play awaited asked again";
                ASSERT_NO_FATAL_FAILURE(Settle());
                EXPECT_FALSE(net.m_bPlay.load()) << "no playback of a Play given up";
                EXPECT_TRUE(net.PlayWaits());
            }
            sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ);
            ASSERT_TRUE(PumpUntil([&] { return net.m_bPlay.load(); }));
            break;
        case Row::EveryAnswerLate:
            // Each answer comes once its Play was given up and the next one
            // pressed: none starts a playback, each is stopped.
            sim->LeaveUnanswered(k5sim::id::PLAY_ON_REQ);
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_TRUE(host.WaitForNotify(told));
            ASSERT_NO_FATAL_FAILURE(play(9));
            sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ, 1);
            ASSERT_NO_FATAL_FAILURE(Settle());
            EXPECT_FALSE(net.m_bPlay.load());
            ASSERT_TRUE(PumpUntil([&] { return notified(told) == 2; }));
            sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ);
            ASSERT_TRUE(sim->WaitForCount(k5sim::id::RPLAY_STOP, c.stops));
            break;
        case Row::LostThenSame:
        case Row::LostThenOther:
        case Row::LostRetriedTwice:
            sim->PlanReplies(k5sim::id::PLAY_ON_REQ, {Reply::Drop});
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_TRUE(host.WaitForNotify(told));
            net.OwedAnswers().SetBound(COwedAnswers::Play, 60s);
            // Answered at once: the playback within a round trip or two.
            ASSERT_NO_FATAL_FAILURE(play(c.row == Row::LostThenOther ? 9 : 7));
            ASSERT_TRUE(PumpUntil([&] { return net.m_bPlay.load(); }));
            if (c.row != Row::LostRetriedTwice)
                break;
            ASSERT_NO_FATAL_FAILURE(play(11));
            ASSERT_TRUE(PumpUntil([&] { return starts() == 2; }));
            break;
        case Row::TwoOnTheWireTheNewerRefused:
            sim->LeaveUnanswered(k5sim::id::PLAY_ON_REQ);
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_NO_FATAL_FAILURE(play());
            // The recorder opens the first, then refuses the second: the
            // first's playback is nobody's, and live view was stopped.
            sim->Send(k5sim::id::PLAY_ON_ACK);
            ASSERT_NO_FATAL_FAILURE(Settle());
            EXPECT_FALSE(net.m_bPlay.load());
            sim->SendReason(k5sim::id::PLAY_ON_NACK, 53);
            ASSERT_TRUE(sim->WaitForCount(k5sim::id::RPLAY_STOP, 1));
            ASSERT_TRUE(PumpUntil([&] { return liveAsked() == live + 1; }));
            EXPECT_EQ(notified(NetNotify::Param(NetNotify::NACK, 4)), 1u);
            break;
        case Row::AnsweredTwice:
            sim->PlanReplies(k5sim::id::PLAY_ON_REQ, {Reply::Twice});
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_TRUE(PumpUntil([&] { return net.m_bPlay.load(); }));
            break;
        case Row::Refuses:
        case Row::RefusesUnlisted: {
            const int reason = c.row == Row::Refuses ? 53 : 77;
            const LPARAM box = c.row == Row::Refuses ? NetNotify::Param(NetNotify::NACK, 4)
                                                     : NetNotify::Param(NetNotify::REFUSED_UNLISTED, 77);
            sim->Refuse(k5sim::id::PLAY_ON_REQ, k5sim::id::PLAY_ON_NACK, reason);
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_TRUE(host.WaitForNotify(box));
            ASSERT_TRUE(PumpUntil([&] { return liveAsked() == live + 1; }));
            EXPECT_FALSE(net.m_bPlayReqPending.load());
            EXPECT_EQ(notified(box), 1u) << "told once";
            break;
        }
        case Row::Reconnected:
            sim->LeaveUnanswered(k5sim::id::PLAY_ON_REQ);
            ASSERT_NO_FATAL_FAILURE(play());
            EndSession();
            ASSERT_TRUE(sim->WaitForClientGone());
            host.Clear();
            sim->LeaveUnanswered(k5sim::id::PLAY_ON_REQ, false);
            ASSERT_TRUE(LogIn(main.client, host, sim->Port(), timings));
            SetRights(1, 1);
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_TRUE(PumpUntil([&] { return main.client->m_bPlay.load(); }, 1s));
            break;
        }
        ASSERT_NO_FATAL_FAILURE(Settle());
        EXPECT_EQ(main.client->m_bPlay.load(), c.plays);
        EXPECT_EQ(starts(), c.starts) << "one start per Play taken";
        EXPECT_EQ(sim->Count(k5sim::id::RPLAY_STOP), c.stops) << "a stop only for a playback nobody wants";
        EXPECT_EQ(notified(told), c.toldUnanswered) << "told only of the Play whose answer never came";
        EXPECT_FALSE(main.client->m_bPlayReqPending.load());
        EndCase();
    }
}
