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
    return !sent.empty() &&
           std::equal(records.begin(), records.end(), sent.begin(), sent.end(),
                      [](const DayIntervalRecord& a, const DayIntervalRecord& b) {
                          return a.channelMask == b.channelMask && a.eventKinds == b.eventKinds &&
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
                       const std::function<void(CRemoteSearchDlg&)>& ask, std::unique_ptr<CRemoteSearchDlg>& dlg)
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
// asked and its answers name no request; an answer it never sends must cost
// at most the request it belonged to, and no request whose answer came is
// told unanswered.
namespace {

// One kind of the window's requests, as the operator asks it.
struct AskedKind
{
    const char* name;
    std::uint16_t request, answer;
    COwedAnswers::Kind owed;
    std::uint8_t minor; // the recorder's version 1.minor
    std::function<void(CRemoteSearchDlg&)> ask;   // first, and again after a word
    std::function<void(CRemoteSearchDlg&)> leave; // away from an answer's view, so that ask asks anew
    Bytes first, own; // the answer of the first request, of one asked again
    // Whether the window shows `answer` as what it asked for.
    std::function<bool(CRemoteSearchDlg&, const Bytes& answer)> shows;
    std::uint16_t refusal;
    std::int32_t reason;
    LPARAM told; // the refusal's box
};

// What the recorder does with them.
enum class Recorder
{
    AtOnce,           // answers at once
    LateBeforeRetry,  // answers after the bound, before the retry's own
    LostThenAtOnce,   // never answers the first, answers the retry at once
    LostRetriedTwice, // the same, and the operator asks a third time
    Refuses,          // refuses
    Reconnected,      // is disconnected and connected again between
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
    const auto next = [](CRemoteSearchDlg& dlg) {
        if (!dlg.Page(SearchSlot::EventTimeRange))
            PressColumn(dlg, 1);
        auto* range = static_cast<CEventTimeRangePage*>(dlg.Page(SearchSlot::EventTimeRange));
        ASSERT_NE(range, nullptr);
        ASSERT_TRUE(PressControl(range->m_btnNext));
    };
    const auto log = [](CRemoteSearchDlg& dlg) {
        if (dlg.OpenTab() != SearchTab::Log)
            PressTab(dlg, 2);
        else
            PressColumn(dlg, 0);
    };
    const auto calculate = [](CRemoteSearchDlg& dlg) {
        if (dlg.OpenTab() != SearchTab::Backup)
            PressTab(dlg, 1);
        CSearchDateTimePage* page = BackupPage(dlg);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(PressControl(page->m_btnCalculate));
    };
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
    const auto nothing = [](CRemoteSearchDlg&) {};
    k5sim::StatusFields oneDisk, twoDisks;
    oneDisk.totalMB = 2000 * 1024;
    oneDisk.freeMB = 750 * 1024;
    twoDisks.totalMB = 4000 * 1024;
    twoDisks.freeMB = 90 * 1024;
    const LPARAM nack0 = NetNotify::Param(NetNotify::NACK, 0), nack3 = NetNotify::Param(NetNotify::NACK, 3);
    const LPARAM noData = NetNotify::Param(NetNotify::NO_DATA, 0);

    const AskedKind kinds[] = {
        {"month", k5sim::id::PLAY_INFO_MONTH_REQ, k5sim::id::PLAY_INFO_MONTH_ACK, COwedAnswers::Month, 0,
         column(0, 2), column(0, 0), may.YearRecords(), march.YearRecords(),
         shownMonth(SearchSlot::SearchCalendar), k5sim::id::PLAY_INFO_MONTH_NACK, 1, nack0},
        {"backup month", k5sim::id::TRANS_INFO_MONTH_REQ, k5sim::id::TRANS_INFO_MONTH_ACK, COwedAnswers::Month, 0,
         column(1, 2), column(1, 0), may.YearRecords(), march.YearRecords(),
         shownMonth(SearchSlot::BackupCalendar), k5sim::id::TRANS_INFO_MONTH_NACK, 86, nack3},
        // Asked again for another day: its list under its own heading.
        {"day", k5sim::id::PLAY_INFO_DAY_REQ, k5sim::id::PLAY_INFO_DAY_ACK, COwedAnswers::Day, 0,
         [this](CRemoteSearchDlg& dlg) { ClickDay(dlg, sim->Count(k5sim::id::PLAY_INFO_DAY_REQ) == 0 ? 1 : 4); },
         column(0, 0), march.DayRecords(2008, 3, 2), march.DayRecords(2008, 3, 5),
         [](CRemoteSearchDlg& dlg, const Bytes& b) {
             auto* timeline = static_cast<CSearchTimelinePage*>(dlg.Page(SearchSlot::SearchTimeline));
             return timeline != nullptr && timeline->Day().day == DayIndexOf(b) && HoldsRecords(dlg.DayRecords(), b);
         },
         k5sim::id::PLAY_INFO_DAY_NACK, 83, noData},
        {"event", k5sim::id::EVENT_INFO_REQ, k5sim::id::EVENT_INFO_ACK, COwedAnswers::Event, 0, column(0, 1),
         column(0, 0), may.AllEvents(), march.AllEvents(), shownDays(SearchSlot::SearchEvent),
         k5sim::id::EVENT_INFO_NACK, 1, nack0},
        {"event range", k5sim::id::EVENT_TIME_REQ, k5sim::id::EVENT_INFO_ACK, COwedAnswers::Event, 5, next,
         column(0, 0), may.AllEvents(), march.AllEvents(), shownDays(SearchSlot::SearchEvent),
         k5sim::id::EVENT_INFO_NACK, 1, nack0},
        {"log", k5sim::id::LOG_INFO_REQ, k5sim::id::LOG_INFO_ACK, COwedAnswers::Log, 0, log, column(2, 1),
         k5sim::BuildLog(k5sim::EveryKindLog(k5sim::RecorderTime(2007, 5, 1))),
         k5sim::BuildLog(k5sim::EveryKindLog(k5sim::RecorderTime(2008, 3, 19))),
         shownRaw(SearchSlot::LogAll, &CRemoteSearchDlg::LogAnswer), k5sim::id::LOG_INFO_NACK, 86, nack3},
        {"status", k5sim::id::STATUS_INFO_REQ, k5sim::id::STATUS_INFO_ACK, COwedAnswers::Status, 0, column(3, 1),
         column(3, 0), k5sim::BuildStatus(twoDisks), k5sim::BuildStatus(oneDisk),
         shownRaw(SearchSlot::StatusInfo, &CRemoteSearchDlg::StatusAnswer), k5sim::id::STATUS_INFO_NACK, 83,
         noData},
        {"size", k5sim::id::TRANS_ON_REQ, k5sim::id::TRANS_ON_ACK, COwedAnswers::Size, 0, calculate, nothing,
         SizeAnswer(5 * 1024), SizeAnswer(81 * 1024),
         [](CRemoteSearchDlg& dlg, const Bytes& b) {
             CSearchDateTimePage* page = BackupPage(dlg);
             return page != nullptr && page->m_backup.sized && page->m_backup.m_nSizeKB == SizeOf(b);
         },
         k5sim::id::TRANS_ON_NACK, 1, nack0},
    };
    const std::pair<Recorder, const char*> rows[] = {
        {Recorder::AtOnce, "answers at once"},
        {Recorder::LateBeforeRetry, "answers after the bound, before the retry's own"},
        {Recorder::LostThenAtOnce, "never answers the first, answers the retry at once"},
        {Recorder::LostRetriedTwice, "never answers, the operator retries twice"},
        {Recorder::Refuses, "refuses"},
        {Recorder::Reconnected, "is disconnected and connected again between"},
    };
    const auto refusals = [&] { return host.EventsOf(HostEvent::Notify).size(); };
    for (const AskedKind& k : kinds) {
        for (const auto& [recorder, what] : rows) {
            SCOPED_TRACE(std::string(k.name) + ": the recorder " + what);
            timings.answerLimit = 300ms;
            std::unique_ptr<CRemoteSearchDlg> dlg;
            ASSERT_NO_FATAL_FAILURE(AskUnanswered(k.minor, k.request, k.ask, dlg));
            // The window says that it waits, whichever request it is.
            EXPECT_TRUE(dlg->ToldWaiting());
            const auto answer = [&](const Bytes& bytes) {
                ASSERT_TRUE(k5sim::SendFragmented(*sim, k.answer, bytes, 4096));
            };
            const auto toldNothingAmiss = [&] {
                EXPECT_FALSE(dlg->ToldNoAnswer()) << "an answer came";
                EXPECT_FALSE(dlg->ToldWaiting());
            };
            switch (recorder) {
            case Recorder::AtOnce:
                answer(k.first);
                EXPECT_TRUE(PumpUntil([&] { return k.shows(*dlg, k.first); }));
                toldNothingAmiss();
                break;
            case Recorder::LateBeforeRetry:
                // The retry's own answer comes well within its bound, and the
                // first is expected as long after its own (set before it is
                // given up): no bound decides here, only the recorder's order.
                main.client->OwedAnswers().SetBound(k.owed, 60s);
                ASSERT_TRUE(PumpUntil([&] { return dlg->ToldNoAnswer(); }));
                ASSERT_NO_FATAL_FAILURE(k.ask(*dlg));
                ASSERT_TRUE(sim->WaitForCount(k.request, 2));
                answer(k.first);
                ASSERT_NO_FATAL_FAILURE(Settle());
                EXPECT_FALSE(k.shows(*dlg, k.first));
                EXPECT_FALSE(k.shows(*dlg, k.own));
                EXPECT_TRUE(dlg->ToldWaiting()) << "the retry is still awaited";
                answer(k.own);
                EXPECT_TRUE(PumpUntil([&] { return k.shows(*dlg, k.own); }));
                toldNothingAmiss();
                break;
            case Recorder::LostThenAtOnce:
            case Recorder::LostRetriedTwice: {
                ASSERT_TRUE(PumpUntil([&] { return dlg->ToldNoAnswer(); }));
                // A bound the operator sees the wait in.
                main.client->OwedAnswers().SetBound(k.owed, 1s);
                ASSERT_NO_FATAL_FAILURE(k.ask(*dlg));
                ASSERT_TRUE(sim->WaitForCount(k.request, 2));
                answer(k.own);
                ASSERT_NO_FATAL_FAILURE(Settle());
                // Held, unless what it carries shows whose it is: the window
                // waits meanwhile, and takes it at the retry's bound.
                if (!k.shows(*dlg, k.own)) {
                    EXPECT_TRUE(dlg->ToldWaiting());
                    EXPECT_FALSE(dlg->ToldNoAnswer());
                }
                EXPECT_TRUE(PumpUntil([&] { return k.shows(*dlg, k.own) || dlg->ToldNoAnswer(); }));
                EXPECT_TRUE(k.shows(*dlg, k.own));
                toldNothingAmiss();
                if (recorder == Recorder::LostThenAtOnce)
                    break;
                // Nothing is owed any more: the next answer is the next
                // request's own, at once.
                EXPECT_FALSE(main.client->OwedAnswers().Outstanding(k.owed));
                if (k.owed == COwedAnswers::Size) {
                    Close(dlg);
                    dlg = Open();
                    dlg->show();
                } else {
                    ASSERT_NO_FATAL_FAILURE(k.leave(*dlg));
                }
                ASSERT_FALSE(k.shows(*dlg, k.own));
                ASSERT_NO_FATAL_FAILURE(k.ask(*dlg));
                ASSERT_TRUE(sim->WaitForCount(k.request, 3));
                EXPECT_TRUE(main.client->OwedAnswers().Awaited(k.owed));
                answer(k.own);
                EXPECT_TRUE(PumpUntil([&] { return k.shows(*dlg, k.own); }));
                toldNothingAmiss();
                break;
            }
            case Recorder::Refuses: {
                const std::size_t before = refusals();
                sim->SendReason(k.refusal, k.reason);
                ASSERT_NO_FATAL_FAILURE(Settle());
                std::vector<LPARAM> told;
                for (const HostEvent& e : host.EventsOf(HostEvent::Notify))
                    told.push_back(e.lParam);
                told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(before));
                EXPECT_EQ(told, std::vector<LPARAM>{k.told}) << "the refusal, once";
                EXPECT_FALSE(dlg->RequestPending()) << "the window is free";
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
                answer(k.own);
                ASSERT_NO_FATAL_FAILURE(Settle());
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
// it or not, the next Calculate in a new window shows its own size, and no
// late size is counted for ever.
TEST_F(SearchNoAnswer, ACalculateCancelledCostsTheNextOneNothing)
{
    timings.answerLimit = 3s;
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
            ASSERT_TRUE(k5sim::SendFragmented(*sim, k5sim::id::TRANS_ON_ACK, SizeAnswer(5 * 1024), 4096));
        }
        ASSERT_TRUE(k5sim::SendFragmented(*sim, k5sim::id::TRANS_ON_ACK, SizeAnswer(81 * 1024), 4096));
        ASSERT_NO_FATAL_FAILURE(Settle());
        EXPECT_FALSE(sized(5 * 1024));
        if (!sized(81 * 1024)) {
            EXPECT_TRUE(dlg->ToldWaiting());
        }
        EXPECT_TRUE(PumpUntil([&] { return sized(81 * 1024) || dlg->ToldNoAnswer(); }));
        EXPECT_TRUE(sized(81 * 1024));
        EXPECT_FALSE(dlg->ToldNoAnswer());
        EXPECT_FALSE(main.client->OwedAnswers().Outstanding(COwedAnswers::Size));
        Close(dlg);
        EndCase();
    }
}

// A Play, pressed as the operator presses it, against every way the
// recorder may answer it. The window closes as its request leaves; the
// session waits for the answer (live view refused meanwhile, the grid saying
// so) and gives it up at its bound. Only the newest Play may start a
// playback; a playback the recorder opened for a Play nobody wants any more
// is stopped, never the one the operator asked for; live view comes back
// whenever the recorder stopped it for nothing.
TEST_F(SearchNoAnswer, EveryWayTheRecorderAnswersAPlay)
{
    using Reply = k5sim::RecorderSim::Reply;
    enum class Row
    {
        AtOnce,
        NoLongerWanted,
        LateBeforeRetry,
        LostThenAtOnce,
        LostRetriedTwice,
        TwoOnTheWire,
        TwoOnTheWireTheNewerRefused,
        Refuses,
        Reconnected,
    };
    const std::pair<Row, const char*> rows[] = {
        {Row::AtOnce, "answers at once"},
        {Row::NoLongerWanted, "answers a Play the client no longer wants"},
        {Row::LateBeforeRetry, "answers after the bound, before the retry's own"},
        {Row::LostThenAtOnce, "never answers the first, answers the retry at once"},
        {Row::LostRetriedTwice, "never answers, the operator retries twice"},
        {Row::TwoOnTheWire, "gets two Plays on the wire"},
        {Row::TwoOnTheWireTheNewerRefused, "gets two Plays on the wire and refuses the newer"},
        {Row::Refuses, "refuses after it stopped live view"},
        {Row::Reconnected, "is disconnected and connected again between"},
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
    // Play on the Search tab's date and time page, as the operator presses it.
    const auto play = [&] {
        auto dlg = Open();
        dlg->show();
        auto* page = static_cast<CSearchDateTimePage*>(dlg->Page(SearchSlot::SearchDateTime));
        ASSERT_NE(page, nullptr);
        // A recorded time: the morning of 2 March.
        page->Model().Row(0) = Usertime{2008, 2, 1, 7, 0, 0};
        const std::size_t sent = sim->Count(k5sim::id::PLAY_ON_REQ);
        ASSERT_TRUE(PressControl(page->m_btnPlay));
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::PLAY_ON_REQ, sent + 1));
        ASSERT_TRUE(PumpUntil([&] { return dlg->Ended(); }));
        Close(dlg);
    };
    for (const auto& [row, what] : rows) {
        SCOPED_TRACE(std::string("the recorder ") + what);
        timings.answerLimit = 300ms;
        ASSERT_NO_FATAL_FAILURE(Start());
        CNetClient& net = *main.client;
        const std::size_t live = liveAsked();
        switch (row) {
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
        case Row::LateBeforeRetry:
            sim->PlanReplies(k5sim::id::PLAY_ON_REQ, {Reply::Hold, Reply::Hold});
            ASSERT_NO_FATAL_FAILURE(play());
            // Given up at its own bound, then expected as long as the retry.
            net.OwedAnswers().SetBound(COwedAnswers::Play, 60s);
            ASSERT_TRUE(host.WaitForNotify(told));
            ASSERT_NO_FATAL_FAILURE(play());
            // Both answered in the order asked: the first's playback is
            // replaced by the retry's, which the recorder runs.
            sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ);
            ASSERT_TRUE(PumpUntil([&] { return net.m_bPlay.load(); }));
            break;
        case Row::LostThenAtOnce:
        case Row::LostRetriedTwice:
            sim->PlanReplies(k5sim::id::PLAY_ON_REQ, {Reply::Drop});
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_TRUE(host.WaitForNotify(told));
            net.OwedAnswers().SetBound(COwedAnswers::Play, 1s);
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_NO_FATAL_FAILURE(Settle());
            // Its answer came at once, and may be the first's: held, the
            // Play still said to wait, until the retry's bound.
            if (!net.m_bPlay) {
                EXPECT_TRUE(net.m_bPlayReqPending.load() && net.PlayWaits());
            }
            ASSERT_TRUE(PumpUntil([&] { return net.m_bPlay.load() || notified(told) > 1; }));
            EXPECT_TRUE(net.m_bPlay.load());
            if (row == Row::LostThenAtOnce)
                break;
            EXPECT_FALSE(net.OwedAnswers().Outstanding(COwedAnswers::Play));
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_TRUE(PumpUntil([&] { return starts() == 2; }));
            break;
        case Row::TwoOnTheWire:
            sim->PlanReplies(k5sim::id::PLAY_ON_REQ, {Reply::Hold, Reply::Hold});
            net.OwedAnswers().SetBound(COwedAnswers::Play, 60s);
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_NO_FATAL_FAILURE(play());
            sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ);
            ASSERT_TRUE(PumpUntil([&] { return net.m_bPlay.load(); }));
            break;
        case Row::TwoOnTheWireTheNewerRefused:
            sim->LeaveUnanswered(k5sim::id::PLAY_ON_REQ);
            net.OwedAnswers().SetBound(COwedAnswers::Play, 60s);
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_NO_FATAL_FAILURE(play());
            // The recorder opens the first, then refuses the second: the
            // first's playback is nobody's, and live view was stopped.
            sim->Send(k5sim::id::PLAY_ON_ACK);
            sim->SendReason(k5sim::id::PLAY_ON_NACK, 53);
            ASSERT_TRUE(sim->WaitForCount(k5sim::id::RPLAY_STOP, 1));
            ASSERT_TRUE(PumpUntil([&] { return liveAsked() == live + 1; }));
            EXPECT_EQ(notified(NetNotify::Param(NetNotify::NACK, 4)), 1u);
            break;
        case Row::Refuses:
            sim->Refuse(k5sim::id::PLAY_ON_REQ, k5sim::id::PLAY_ON_NACK, 53);
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_TRUE(host.WaitForNotify(NetNotify::Param(NetNotify::NACK, 4)));
            ASSERT_TRUE(PumpUntil([&] { return liveAsked() == live + 1; }));
            EXPECT_FALSE(net.m_bPlayReqPending.load());
            break;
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
        const bool plays =
            row != Row::NoLongerWanted && row != Row::TwoOnTheWireTheNewerRefused && row != Row::Refuses;
        EXPECT_EQ(main.client->m_bPlay.load(), plays);
        EXPECT_EQ(starts(), row == Row::LostRetriedTwice ? 2u
                            : plays                      ? 1u
                                                         : 0u)
            << "one start per Play taken";
        EXPECT_EQ(sim->Count(k5sim::id::RPLAY_STOP),
                  row == Row::NoLongerWanted || row == Row::TwoOnTheWireTheNewerRefused ? 1u : 0u)
            << "a stop only for a playback nobody wants";
        EXPECT_EQ(notified(told), row == Row::NoLongerWanted || row == Row::LateBeforeRetry ||
                                          row == Row::LostThenAtOnce || row == Row::LostRetriedTwice
                                      ? 1u
                                      : 0u)
            << "told only of the Play whose answer never came";
        EXPECT_FALSE(main.client->m_bPlayReqPending.load());
        EndCase();
    }
}
