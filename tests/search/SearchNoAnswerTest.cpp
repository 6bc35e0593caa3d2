// A recorder that keeps the session up (it echoes keep-alives) but takes one
// kind of request and never answers it: every wait for one answer ends at the
// session's bound for an answer (shortened here) with a word, the window works
// again, and the answer that comes late acts on nothing.
#include "../WidgetInput.h"
#include "SearchTestSupport.h"

#include "SimLog.h"
#include "SimSetup.h"
#include "net/NetMessages.h"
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
    // A recorder that serves the setup image leaves a fetch unanswered, and
    // the fetch is given up and told.
    void GiveUpASetupImage(std::unique_ptr<k5sim::SimSetup>& setup)
    {
        MakeSim();
        setup = std::make_unique<k5sim::SimSetup>(*sim);
        ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
        sim->LeaveUnanswered(k5sim::id::DB_INFO_REQ);
        ASSERT_TRUE(main.client->SendDBInfoReq());
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::DB_INFO_REQ, 1));
        ASSERT_TRUE(host.WaitForNotify(NetNotify::Param(NetNotify::NACK, NetNotify::NACK_NO_ANSWER)));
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

        // Another tab opens, and the line goes with the view it was about.
        const int other = dlg->OpenTab() == SearchTab::Search ? 3 : 0;
        PressTab(*dlg, other);
        EXPECT_EQ(static_cast<int>(dlg->OpenTab()), static_cast<int>(SearchTab::Search) + other);
        EXPECT_FALSE(dlg->ToldNoAnswer());
        Close(dlg);
        EndCase();
    }
}

// The operator asks again after the window told him the recorder did not
// answer. The recorder answers in the order asked, and its answers name no
// request: the first answer to come is the late one of the request given up,
// and the window shows the retry's own answer and nothing of the first.
TEST_F(SearchNoAnswer, ARetryShowsItsOwnAnswerAndNothingOfTheLateOne)
{
    struct Retried
    {
        const char* name;
        std::uint16_t request, answer;
        std::uint8_t minor;
        std::function<void(CRemoteSearchDlg&)> ask, retry;
        Bytes late, own; // the answer of the request given up, of the retry
        // Whether the window shows `answer` as what it asked for.
        std::function<bool(CRemoteSearchDlg&, const Bytes& answer)> shows;
        bool holds = true;
    };
    const k5sim::SimCatalogue march = k5sim::SimCatalogue::Standard(2008, 3);
    const k5sim::SimCatalogue may = k5sim::SimCatalogue::Standard(2007, 5);
    const auto search = [](CRemoteSearchDlg& dlg) { PressColumn(dlg, 2); };
    const auto backupMonth = [](CRemoteSearchDlg& dlg) {
        if (dlg.OpenTab() != SearchTab::Backup)
            PressTab(dlg, 1);
        PressColumn(dlg, 2);
    };
    const auto events = [](CRemoteSearchDlg& dlg) { PressColumn(dlg, 1); };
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
    const auto status = [](CRemoteSearchDlg& dlg) {
        if (dlg.OpenTab() != SearchTab::Info)
            PressTab(dlg, 3);
        PressColumn(dlg, 1);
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
    k5sim::StatusFields oneDisk, twoDisks;
    oneDisk.totalMB = 2000 * 1024;
    oneDisk.freeMB = 750 * 1024;
    twoDisks.totalMB = 4000 * 1024;
    twoDisks.freeMB = 90 * 1024;

    const Retried cases[] = {
        {"month", k5sim::id::PLAY_INFO_MONTH_REQ, k5sim::id::PLAY_INFO_MONTH_ACK, 0, search, search,
         may.YearRecords(), march.YearRecords(), shownMonth(SearchSlot::SearchCalendar)},
        {"backup month", k5sim::id::TRANS_INFO_MONTH_REQ, k5sim::id::TRANS_INFO_MONTH_ACK, 0, backupMonth,
         backupMonth, may.YearRecords(), march.YearRecords(), shownMonth(SearchSlot::BackupCalendar)},
        // Asked again for another day: its list under its own heading.
        {"day", k5sim::id::PLAY_INFO_DAY_REQ, k5sim::id::PLAY_INFO_DAY_ACK, 0,
         [](CRemoteSearchDlg& dlg) { ClickDay(dlg, 1); }, [](CRemoteSearchDlg& dlg) { ClickDay(dlg, 4); },
         march.DayRecords(2008, 3, 2), march.DayRecords(2008, 3, 5),
         [](CRemoteSearchDlg& dlg, const Bytes& b) {
             auto* timeline = static_cast<CSearchTimelinePage*>(dlg.Page(SearchSlot::SearchTimeline));
             return timeline != nullptr && timeline->Day().day == 4 && HoldsRecords(dlg.DayRecords(), b);
         }},
        {"event", k5sim::id::EVENT_INFO_REQ, k5sim::id::EVENT_INFO_ACK, 0, events, events, may.AllEvents(),
         march.AllEvents(), shownDays(SearchSlot::SearchEvent)},
        {"event range", k5sim::id::EVENT_TIME_REQ, k5sim::id::EVENT_INFO_ACK, 5, next, next, may.AllEvents(),
         march.AllEvents(), shownDays(SearchSlot::SearchEvent)},
        {"log", k5sim::id::LOG_INFO_REQ, k5sim::id::LOG_INFO_ACK, 0, log, log,
         k5sim::BuildLog(k5sim::EveryKindLog(k5sim::RecorderTime(2007, 5, 1))),
         k5sim::BuildLog(k5sim::EveryKindLog(k5sim::RecorderTime(2008, 3, 19))),
         shownRaw(SearchSlot::LogAll, &CRemoteSearchDlg::LogAnswer)},
        {"status", k5sim::id::STATUS_INFO_REQ, k5sim::id::STATUS_INFO_ACK, 0, status, status,
         k5sim::BuildStatus(twoDisks), k5sim::BuildStatus(oneDisk),
         shownRaw(SearchSlot::StatusInfo, &CRemoteSearchDlg::StatusAnswer), false},
        {"size", k5sim::id::TRANS_ON_REQ, k5sim::id::TRANS_ON_ACK, 0, calculate, calculate,
         SizeAnswer(5 * 1024), SizeAnswer(81 * 1024),
         [](CRemoteSearchDlg& dlg, const Bytes& b) {
             CSearchDateTimePage* page = BackupPage(dlg);
             return page != nullptr && page->m_backup.sized && page->m_backup.m_nSizeKB == SizeOf(b);
         }},
    };
    for (const Retried& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CRemoteSearchDlg> dlg;
        ASSERT_NO_FATAL_FAILURE(AskUnanswered(c.minor, c.request, c.ask, dlg));
        ASSERT_TRUE(PumpUntil([&] { return dlg->ToldNoAnswer(); }));

        ASSERT_NO_FATAL_FAILURE(c.retry(*dlg));
        ASSERT_TRUE(sim->WaitForCount(c.request, 2));
        EXPECT_EQ(dlg->RequestPending(), c.holds);

        // The first request's answer: late, it shows nothing.
        ASSERT_TRUE(k5sim::SendFragmented(*sim, c.answer, c.late, 4096));
        ASSERT_NO_FATAL_FAILURE(Settle());
        EXPECT_FALSE(c.shows(*dlg, c.late));
        EXPECT_FALSE(c.shows(*dlg, c.own));
        EXPECT_EQ(dlg->RequestPending(), c.holds) << "the retry is still awaited";

        // The retry's own.
        ASSERT_TRUE(k5sim::SendFragmented(*sim, c.answer, c.own, 4096));
        EXPECT_TRUE(PumpUntil([&] { return c.shows(*dlg, c.own); }));
        EXPECT_FALSE(dlg->RequestPending());
        EXPECT_FALSE(dlg->ToldNoAnswer());
        Close(dlg);
        EndCase();
    }
}

// The same for the requests no window waits for itself: a Play asked again
// plays from its own answer, and the retried setup image is the retry's.
TEST_F(SearchNoAnswer, APlayOrTheSetupImageAskedAgainTakesItsOwnAnswer)
{
    const LPARAM told = NetNotify::Param(NetNotify::NACK, NetNotify::NACK_NO_ANSWER);
    {
        SCOPED_TRACE("play");
        ASSERT_NO_FATAL_FAILURE(Start());
        sim->LeaveUnanswered(k5sim::id::PLAY_ON_REQ);
        const std::uint8_t body[24] = {};
        ASSERT_TRUE(main.client->Send(k5sim::id::PLAY_ON_REQ, body, sizeof body));
        ASSERT_TRUE(host.WaitForNotify(told));
        const std::size_t liveStarts = host.EventsOf(HostEvent::LiveStart).size();
        EXPECT_EQ(liveStarts, 2u) << "live view is asked for again once the Play is given up";

        ASSERT_TRUE(main.client->Send(k5sim::id::PLAY_ON_REQ, body, sizeof body));
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::PLAY_ON_REQ, 2));
        // The first Play's answer: late, it starts nothing, and the retry on
        // the wire takes the place of the playback it opened.
        sim->Send(k5sim::id::PLAY_ON_ACK);
        ASSERT_NO_FATAL_FAILURE(Settle());
        EXPECT_FALSE(main.client->m_bPlay.load());
        EXPECT_TRUE(main.client->m_bPlayReqPending.load());
        EXPECT_EQ(sim->Count(k5sim::id::RPLAY_STOP), 0u);
        // The retry's own.
        sim->Send(k5sim::id::PLAY_ON_ACK);
        ASSERT_NO_FATAL_FAILURE(Settle());
        EXPECT_TRUE(main.client->m_bPlay.load());
        EXPECT_FALSE(main.client->m_bPlayReqPending.load());
        EXPECT_EQ(host.EventsOf(HostEvent::LiveStart).size(), liveStarts);
        EndCase();
    }
    {
        SCOPED_TRACE("setup image");
        std::unique_ptr<k5sim::SimSetup> setup;
        ASSERT_NO_FATAL_FAILURE(GiveUpASetupImage(setup));
        ASSERT_TRUE(main.client->SendDBInfoReq());
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::DB_INFO_REQ, 2));
        const auto answer = [&](std::uint8_t seed) {
            const Bytes image = k5sim::PatternedSetupImage(4096, 1, 0, seed);
            Bytes payload = k5sim::BE32(k5sim::SimCrc32(image.data(), image.size()));
            payload.insert(payload.end(), image.begin(), image.end());
            EXPECT_TRUE(k5sim::SendFragmented(*sim, k5sim::id::DB_INFO_ACK, payload, 1000));
            return image;
        };
        const auto ready = [&] {
            std::size_t n = 0;
            for (const HostEvent& e : host.EventsOf(HostEvent::Post))
                n += e.msg == WM_SETUP_DB_READY ? 1 : 0;
            return n;
        };
        answer(0x11);
        ASSERT_NO_FATAL_FAILURE(Settle());
        EXPECT_EQ(ready(), 0u) << "the image of the fetch given up";
        EXPECT_TRUE(main.client->m_bDbBusy.load());
        const Bytes own = answer(0x22);
        ASSERT_NO_FATAL_FAILURE(Settle());
        EXPECT_EQ(ready(), 1u);
        std::vector<std::uint8_t> image(own.size());
        ASSERT_EQ(main.client->CopySetupImage(image.data(), image.size()), own.size());
        EXPECT_EQ(image, own);
        EndCase();
    }
}

// The requests no window waits for itself: a Play (its window closes as the
// request leaves; while it is pending live view is refused) and the setup
// image (its window opens only on the answer; while it is awaited the other
// windows that need the setup exchange over are refused). Each is given up at
// the bound and told by the main window, and its late answer starts nothing.
TEST_F(SearchNoAnswer, APlayAndTheSetupImageAreGivenUpToldAndTheirLateAnswerStartsNothing)
{
    const LPARAM told = NetNotify::Param(NetNotify::NACK, NetNotify::NACK_NO_ANSWER);
    {
        SCOPED_TRACE("play");
        ASSERT_NO_FATAL_FAILURE(Start());
        sim->LeaveUnanswered(k5sim::id::PLAY_ON_REQ);
        auto dlg = Open();
        dlg->show();
        auto* page = static_cast<CSearchDateTimePage*>(dlg->Page(SearchSlot::SearchDateTime));
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(PressControl(page->m_btnPlay));
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::PLAY_ON_REQ, 1));
        ASSERT_TRUE(PumpUntil([&] { return dlg->Ended(); }));
        Close(dlg);
        ASSERT_TRUE(host.WaitForNotify(told));
        EXPECT_FALSE(main.client->m_bPlayReqPending.load());
        sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ);
        ASSERT_NO_FATAL_FAILURE(Settle());
        EXPECT_FALSE(main.client->m_bPlay.load());
        EXPECT_FALSE(main.client->m_bPlayReqPending.load());
        EndCase();
    }
    {
        SCOPED_TRACE("setup image");
        std::unique_ptr<k5sim::SimSetup> setup;
        ASSERT_NO_FATAL_FAILURE(GiveUpASetupImage(setup));
        EXPECT_FALSE(main.client->m_bDbBusy.load());
        sim->AnswerLeftOut(k5sim::id::DB_INFO_REQ);
        ASSERT_NO_FATAL_FAILURE(Settle());
        for (const HostEvent& e : host.EventsOf(HostEvent::Post))
            EXPECT_NE(e.msg, WM_SETUP_DB_READY) << "no setup window for an image given up";
        EXPECT_FALSE(main.client->m_bDbBusy.load());
        EndCase();
    }
}
