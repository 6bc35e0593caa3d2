// A recorder that keeps the session up (it echoes keep-alives) but takes one
// kind of request and never answers it: every wait for one answer ends at the
// session's bound for an answer (shortened here) with a word, the window works
// again, and the answer that comes late is shown, said to be late, while the
// window still shows its question; a Calculate cancelled and a Play, against
// every way the recorder may answer them.
#include "SearchAnswerKinds.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using k5sim::Bytes;
using namespace searchkinds;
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
    // The search window on a recorder 1.`minor` that leaves `request`
    // unanswered, once the operator has asked it as `ask` does.
    void AskUnanswered(std::uint8_t minor, std::uint16_t request,
                       const std::function<void(CRemoteSearchDlg&)>& ask,
                       std::unique_ptr<CRemoteSearchDlg>& dlg)
    {
        ASSERT_NO_FATAL_FAILURE(Start(1, minor));
        // A status the window can read.
        k5sim::SearchScript script;
        k5sim::StatusFields status;
        status.totalMB = 2000 * 1024;
        status.freeMB = 750 * 1024;
        script.status = k5sim::BuildStatus(status);
        search->SetScript(script);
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

TEST_F(SearchNoAnswer, EveryRequestOfTheWindowEndsToldAndItsLateAnswerIsShownSaidLate)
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
             // March 2008, which holds events.
             range->Model().Row(0) = Usertime{2008, 2, 0, 0, 0, 0};
             range->Model().Row(1) = Usertime{2008, 2, 30, 23, 59, 59};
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

        if (c.request == k5sim::id::LOG_INFO_REQ) {
            // The tab whose first view went unanswered asks again when
            // pressed, rather than show an empty view as if the recorder had
            // nothing; the answer is the question's, whichever request's.
            sim->LeaveUnanswered(c.request, false);
            PressTab(*dlg, 2);
            ASSERT_TRUE(sim->WaitForCount(c.request, 2));
            EXPECT_TRUE(dlg->ToldWaiting());
            EXPECT_TRUE(PumpUntil([&] { return c.shown(*dlg); }));
            EXPECT_EQ(dlg->Word(), WaitWord::None);
        } else {
            // The answer that comes now can only be the question the window
            // still shows: shown as it comes, said to be late.
            sim->AnswerLeftOut(c.request);
            ASSERT_NO_FATAL_FAILURE(Settle());
            EXPECT_TRUE(PumpUntil([&] { return c.shown(*dlg); }));
            EXPECT_FALSE(dlg->RequestPending());
            EXPECT_EQ(dlg->Word(), WaitWord::Late);
        }

        // Another tab opens, and the line goes with the view it was about.
        const int other = dlg->OpenTab() == SearchTab::Search ? 3 : 0;
        PressTab(*dlg, other);
        EXPECT_EQ(static_cast<int>(dlg->OpenTab()), static_cast<int>(SearchTab::Search) + other);
        EXPECT_EQ(dlg->Word(), WaitWord::None);
        Close(dlg);
        EndCase();
    }
}

// The size a Cancel withdrew (CAPA_CAL_CANCEL), whether the recorder answers
// it anyway or not: the next window's Calculate of the same range shows its
// size at once (the withdrawn one's, if it comes, is that range's size), and
// a Calculate of another range after it shows its own at once: one request
// a press, never a size of another range.
TEST_F(SearchNoAnswer, ACalculateCancelledCostsTheNextOneNothing)
{
    // Longer than the test waits: no bound can decide here.
    timings.answerLimit = 60s;
    for (const bool answeredAnyway : {false, true}) {
        SCOPED_TRACE(answeredAnyway ? "answers the withdrawn one anyway, after the next Calculate"
                                    : "withdraws it, answers nothing more");
        std::unique_ptr<CRemoteSearchDlg> dlg;
        // The range the page opens with, and the day to 22:59:59.
        const auto calculate = [](CRemoteSearchDlg& d) {
            PressTab(d, 1);
            CSearchDateTimePage* page = BackupPage(d);
            ASSERT_NE(page, nullptr);
            ASSERT_TRUE(PressControl(page->m_btnCalculate));
        };
        const std::uint32_t shownSize = 81 * 1024, otherSize = 9 * 1024 * 1024;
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
        // The range's size, from the withdrawn request or the next: shown at once.
        for (int answers = answeredAnyway ? 2 : 1; answers > 0; --answers) {
            ASSERT_TRUE(k5sim::SendFragmented(*sim, k5sim::id::TRANS_ON_ACK, SizeAnswer(shownSize), 4096));
            ASSERT_NO_FATAL_FAILURE(Settle());
            EXPECT_TRUE(sized(shownSize));
            EXPECT_FALSE(dlg->ToldWaiting());
        }
        // Another range: its own size shown, the recorder answering every
        // request at once; asked twice at most (the withdrawn one may yet
        // be answered, which its repeat tells).
        ASSERT_NO_FATAL_FAILURE(Calculate(22)(*dlg));
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::TRANS_ON_REQ, 3));
        EXPECT_FALSE(sized(shownSize)) << "the range changed";
        for (std::size_t answered = 2; answered < sim->Count(k5sim::id::TRANS_ON_REQ); ++answered) {
            ASSERT_TRUE(k5sim::SendFragmented(*sim, k5sim::id::TRANS_ON_ACK, SizeAnswer(otherSize), 4096));
            ASSERT_NO_FATAL_FAILURE(Settle());
            ASSERT_NO_FATAL_FAILURE(Reached());
        }
        EXPECT_TRUE(sized(otherSize));
        EXPECT_LE(sim->Count(k5sim::id::TRANS_ON_REQ), 4u);
        EXPECT_FALSE(dlg->ToldNoAnswer());
        Close(dlg);
        EndCase();
    }
}

// A Play, pressed as the operator presses it, against every way the
// recorder may answer it. The window closes as its request leaves; the
// session waits for the answer (live view refused meanwhile, the grid saying
// so) and gives it up at its bound. Only the Play awaited starts a playback:
// by its own answer, or by that of a Play given up that asked the same time;
// one that may be another time's starts nothing, and the Play awaited is
// asked again, once. A playback the recorder opened for a Play nobody wants
// any more is stopped, never the one the operator asked for; live view comes
// back whenever the recorder stopped it for nothing. The recorder is never
// asked more than twice a press.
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
        std::size_t asked; // PLAY_ON_REQ the recorder received
    };
    const Case cases[] = {
        {Row::AtOnce, "answers at once", true, 1, 0, 0, 1},
        {Row::NoLongerWanted, "answers a Play the client no longer wants", false, 0, 1, 1, 1},
        {Row::LateAfterSame, "answers a Play given up after the same was pressed again", true, 1, 0, 1, 2},
        {Row::LateAfterOther, "answers a Play given up after another time was played", true, 1, 0, 1, 3},
        {Row::LateAfterTwoGivenUp, "answers two Plays given up after a third was pressed", true, 1, 0, 2, 4},
        {Row::EveryAnswerLate, "answers every Play after its bound, in order", false, 0, 3, 1, 3},
        {Row::LostThenSame, "never answers the first, answers the same Play at once", true, 1, 0, 1, 2},
        {Row::LostThenOther, "never answers the first, answers another time at once", true, 1, 0, 1, 3},
        {Row::LostRetriedTwice, "never answers, the operator plays twice more", true, 2, 0, 1, 4},
        {Row::TwoOnTheWire, "gets two Plays on the wire", true, 1, 0, 0, 2},
        {Row::TwoOnTheWireTheNewerRefused, "gets two Plays on the wire and refuses the newer", false, 0, 1, 0,
         3},
        {Row::AnsweredTwice, "answers a Play twice", true, 1, 0, 0, 1},
        {Row::Refuses, "refuses after it stopped live view", false, 0, 0, 0, 1},
        {Row::RefusesUnlisted, "refuses for a reason nothing lists", false, 0, 0, 0, 1},
        {Row::Reconnected, "is disconnected and connected again between", true, 1, 0, 0, 2},
    };
    const LPARAM told = NetNotify::Param(NetNotify::NACK, NetNotify::NACK_NO_ANSWER);
    const LPARAM unclear = NetNotify::Param(NetNotify::NACK, NetNotify::NACK_UNCLEAR);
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
            // unless both are on the wire at once). The same time pressed
            // again: the first's answer is the answer of the time awaited,
            // and plays at once. Another time: the first's answer starts
            // nothing, the Play awaited is asked again, and its own answer
            // starts the playback the recorder runs for it.
            sim->PlanReplies(k5sim::id::PLAY_ON_REQ, {Reply::Hold, Reply::Hold, Reply::Hold});
            ASSERT_NO_FATAL_FAILURE(play());
            net.OwedAnswers().SetBound(COwedAnswers::Play, 60s);
            if (c.row != Row::TwoOnTheWire) {
                ASSERT_TRUE(host.WaitForNotify(told));
            }
            ASSERT_NO_FATAL_FAILURE(play(c.row == Row::LateAfterOther ? 9 : 7));
            sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ, 1);
            ASSERT_NO_FATAL_FAILURE(Settle());
            if (c.row != Row::LateAfterOther) {
                ASSERT_TRUE(PumpUntil([&] { return net.m_bPlay.load(); }));
                sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ);
                break;
            }
            EXPECT_FALSE(net.m_bPlay.load()) << "the first's playback is not shown as the second's";
            EXPECT_TRUE(net.PlayWaits());
            EXPECT_TRUE(sim->WaitForCount(k5sim::id::PLAY_ON_REQ, 3)) << "the Play awaited asked again";
            sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ);
            ASSERT_TRUE(PumpUntil([&] { return net.m_bPlay.load(); }));
            break;
        case Row::LateAfterTwoGivenUp:
            // Two and three bounds late: the second Play is given up too,
            // and a third pressed, before the first's answer and the
            // second's come. Neither starts a playback; the Play awaited is
            // asked again once, and its own answer plays.
            sim->PlanReplies(k5sim::id::PLAY_ON_REQ, std::vector<Reply>(5, Reply::Hold));
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_TRUE(host.WaitForNotify(told));
            ASSERT_NO_FATAL_FAILURE(play(9));
            ASSERT_TRUE(PumpUntil([&] { return notified(told) == 2; }));
            net.OwedAnswers().SetBound(COwedAnswers::Play, 60s);
            ASSERT_NO_FATAL_FAILURE(play(11));
            for (std::size_t late = 1; late <= 2; ++late) {
                sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ, 1);
                ASSERT_NO_FATAL_FAILURE(Settle());
                ASSERT_NO_FATAL_FAILURE(Reached());
                EXPECT_EQ(sim->Count(k5sim::id::PLAY_ON_REQ), 4u) << "the Play awaited asked again, once";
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
            // The second held an answer that may have been its own: unclear,
            // never unanswered.
            ASSERT_TRUE(PumpUntil([&] { return notified(unclear) == 1; }));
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
            ASSERT_NO_FATAL_FAILURE(play(9));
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
        ASSERT_NO_FATAL_FAILURE(Reached());
        EXPECT_EQ(main.client->m_bPlay.load(), c.plays);
        EXPECT_EQ(starts(), c.starts) << "one start per Play taken";
        EXPECT_EQ(sim->Count(k5sim::id::RPLAY_STOP), c.stops) << "a stop only for a playback nobody wants";
        EXPECT_EQ(notified(told), c.toldUnanswered) << "told only of the Play whose answer never came";
        EXPECT_EQ(notified(unclear), c.row == Row::EveryAnswerLate ? 1u : 0u);
        EXPECT_FALSE(main.client->m_bPlayReqPending.load());
        EXPECT_EQ(sim->Count(k5sim::id::PLAY_ON_REQ), c.asked) << "at most one repeat a Play";
        EndCase();
    }
}
