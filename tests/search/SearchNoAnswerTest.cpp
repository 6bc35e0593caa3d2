// A recorder that keeps the session up (it echoes keep-alives) but takes one
// kind of request and never answers it: every wait for one answer ends at the
// session's bound for an answer (shortened here) with a word, the window works
// again, and the answer that comes late acts on nothing.
#include "../WidgetInput.h"
#include "SearchTestSupport.h"

#include "SimSetup.h"
#include "net/NetMessages.h"
#include "search/EventPages.h"
#include "search/SearchPages.h"
#include "search/SearchTabPage.h"

#include <QApplication>
#include <gtest/gtest.h>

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
        ASSERT_NO_FATAL_FAILURE(Start(1, c.minor));
        sim->LeaveUnanswered(c.request);
        auto dlg = Open();
        dlg->show();
        ASSERT_NO_FATAL_FAILURE(c.ask(*dlg));
        ASSERT_TRUE(sim->WaitForCount(c.request, 1));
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
        MakeSim();
        k5sim::SimSetup setup(*sim);
        ASSERT_NO_FATAL_FAILURE(StartAndLogIn());
        sim->LeaveUnanswered(k5sim::id::DB_INFO_REQ);
        ASSERT_TRUE(main.client->SendDBInfoReq());
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::DB_INFO_REQ, 1));
        ASSERT_TRUE(host.WaitForNotify(told));
        EXPECT_FALSE(main.client->m_bDbBusy.load());
        sim->AnswerLeftOut(k5sim::id::DB_INFO_REQ);
        ASSERT_NO_FATAL_FAILURE(Settle());
        for (const HostEvent& e : host.EventsOf(HostEvent::Post))
            EXPECT_NE(e.msg, WM_SETUP_DB_READY) << "no setup window for an image given up";
        EXPECT_FALSE(main.client->m_bDbBusy.load());
        EndCase();
    }
}
