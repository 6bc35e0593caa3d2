// A recorder that keeps the session up (it echoes keep-alives) but takes one
// kind of request and never answers it, on a clock of the test's own: every
// wait for one answer ends at the session's bound for an answer with a word,
// the window works again, and the answer that comes late is shown, said to be
// late, while the window still shows its question; a Calculate cancelled and
// a Play, against every way the recorder may answer them.
#include "SearchAnswerKinds.h"
#include "SearchRenders.h"

#include "net/ResIds.h"
#include "search/ResIds.h"
#include "ui/SkinListCtrl.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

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
        timings.keepAlive = 20ms;
        timings.answerLimit = 30s;
        timings.answerClock = [clock = m_clock] {
            return std::chrono::steady_clock::time_point(std::chrono::seconds(clock->load()));
        };
    }
    // The test's clock moves to `at` seconds; the session deals with what
    // falls due by then (a wait told unanswered, a question whose turn came).
    void ClockTo(int at)
    {
        const std::shared_ptr<CNetClient> client = main.client;
        const std::uint64_t looks = client->AnswerLooks();
        m_clock->store(at);
        // Twice through to its end after the clock moved: what was due has
        // been told and sent.
        ASSERT_TRUE(PumpUntil([&] { return client->AnswerLooks() >= looks + 2; }));
        ASSERT_NO_FATAL_FAILURE(Settle());
    }
    std::shared_ptr<std::atomic<int>> m_clock = std::make_shared<std::atomic<int>>(0);
    // The search window on a recorder 1.`minor` that leaves `request`
    // unanswered, once the operator has asked it as `ask` does.
    void AskUnanswered(std::uint8_t minor, std::uint16_t request,
                       const std::function<void(CRemoteSearchDlg&)>& ask,
                       std::unique_ptr<CRemoteSearchDlg>& dlg)
    {
        m_clock->store(0);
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
        ASSERT_NO_FATAL_FAILURE(ClockTo(29));
        EXPECT_FALSE(dlg->ToldNoAnswer());
        ASSERT_NO_FATAL_FAILURE(ClockTo(30));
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
            // The answer that comes now, within its lifetime, can only be
            // the question the window still shows: shown as it comes, said
            // to be late.
            ASSERT_NO_FATAL_FAILURE(ClockTo(45));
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
// it anyway or not: Cancel ends nothing the client can see, so the next
// window's Calculate of another range waits its turn, said with its seconds,
// at most until the withdrawn request's lifetime ends, and then shows its own
// size; the withdrawn one's, if it comes, is shown for nothing else. A
// Calculate of the range withdrawn goes at once, and the size that comes,
// whichever request's, is its size.
TEST_F(SearchNoAnswer, ACalculateCancelledHoldsTheNextRangeBackAtMostItsLifetime)
{
    const std::uint32_t otherSize = 9 * 1024 * 1024;
    const auto sized = [](CRemoteSearchDlg& d, std::uint32_t kb) {
        CSearchDateTimePage* page = BackupPage(d);
        return page && page->m_backup.sized && page->m_backup.m_nSizeKB == kb;
    };
    const auto calculate = [](CRemoteSearchDlg& d) {
        PressTab(d, 1);
        CSearchDateTimePage* page = BackupPage(d);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(PressControl(page->m_btnCalculate));
    };
    struct Way
    {
        const char* what;
        bool answeredAnyway; // at 20 s, else withdrawn
        bool sameRange;      // the next Calculate asks the range withdrawn
    };
    const Way ways[] = {
        {"withdraws it; another range next", false, false},
        {"answers it anyway; another range next", true, false},
        {"withdraws it; the same range next", false, true},
        {"answers it anyway; the same range next", true, true},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(std::string("the recorder ") + w.what);
        std::unique_ptr<CRemoteSearchDlg> dlg;
        ASSERT_NO_FATAL_FAILURE(AskUnanswered(0, k5sim::id::TRANS_ON_REQ, calculate, dlg));
        if (!w.answeredAnyway)
            sim->WithdrawOn(299, k5sim::id::TRANS_ON_REQ); // CAPA_CAL_CANCEL
        ASSERT_TRUE(PressControl(dlg->m_btnCancel));
        ASSERT_TRUE(sim->WaitForCount(299, 1));
        Close(dlg);
        dlg = Open();
        dlg->show();
        ASSERT_NO_FATAL_FAILURE(ClockTo(5));
        if (w.sameRange) {
            ASSERT_NO_FATAL_FAILURE(calculate(*dlg));
        } else {
            ASSERT_NO_FATAL_FAILURE(Calculate(22)(*dlg));
        }
        if (w.sameRange) {
            // Beside the one withdrawn: every size that comes is its.
            ASSERT_TRUE(sim->WaitForCount(k5sim::id::TRANS_ON_REQ, 2));
            const std::uint32_t kb = 81 * 1024;
            ASSERT_NO_FATAL_FAILURE(ClockTo(6));
            ASSERT_TRUE(k5sim::SendFragmented(*sim, k5sim::id::TRANS_ON_ACK, SizeAnswer(kb), 4096));
            ASSERT_NO_FATAL_FAILURE(Settle());
            EXPECT_TRUE(sized(*dlg, kb));
            EXPECT_FALSE(dlg->ToldWaiting());
        } else {
            ASSERT_NO_FATAL_FAILURE(Settle());
            EXPECT_EQ(sim->Count(k5sim::id::TRANS_ON_REQ), 1u) << "waits its turn";
            EXPECT_TRUE(dlg->ToldWaiting());
            const QString said =
                QString::fromStdString(main.LoadResString(IDS_RECORDER_EARLIER_OWED)).arg(55);
            EXPECT_EQ(dlg->WaitingLine(), said);
            // Painted below the page, where the waiting line goes, whole.
            const QImage shot = dlg->grab().toImage();
            SaveRender(*dlg, "search-window-waits-its-turn");
            const QRect line = CRemoteSearchDlg::WaitingLineRect();
            int inside = 0, rows = 0;
            for (int y = line.top(); y <= line.bottom(); ++y) {
                int inRow = 0;
                for (int x = line.left(); x <= line.right(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    inRow += c.red() < 0x40 && c.green() > 0xC0 && c.blue() > 0xC0 ? 1 : 0;
                }
                inside += inRow;
                rows += inRow > 0 ? 1 : 0;
            }
            EXPECT_GT(inside, 100) << "the line is drawn";
            EXPECT_GT(rows, 14) << "on two rows";
            ASSERT_NO_FATAL_FAILURE(ClockTo(19));
            EXPECT_EQ(dlg->WaitingLine(),
                      QString::fromStdString(main.LoadResString(IDS_RECORDER_EARLIER_OWED)).arg(41))
                << "counts down";
            if (w.answeredAnyway) {
                // The withdrawn range's size, at 20 s: shown for nothing, and
                // the next range goes at once.
                ASSERT_NO_FATAL_FAILURE(ClockTo(20));
                ASSERT_TRUE(
                    k5sim::SendFragmented(*sim, k5sim::id::TRANS_ON_ACK, SizeAnswer(81 * 1024), 4096));
                ASSERT_NO_FATAL_FAILURE(Settle());
                ASSERT_TRUE(sim->WaitForCount(k5sim::id::TRANS_ON_REQ, 2));
            } else {
                ASSERT_NO_FATAL_FAILURE(ClockTo(59));
                EXPECT_EQ(sim->Count(k5sim::id::TRANS_ON_REQ), 1u);
                ASSERT_NO_FATAL_FAILURE(ClockTo(60));
                ASSERT_TRUE(sim->WaitForCount(k5sim::id::TRANS_ON_REQ, 2)) << "goes as the lifetime ends";
            }
            EXPECT_FALSE(sized(*dlg, 81 * 1024)) << "another range's size";
            EXPECT_EQ(dlg->WaitingLine(), QString::fromStdString(main.LoadResString(IDS_SEARCH_WAITING)));
            ASSERT_TRUE(k5sim::SendFragmented(*sim, k5sim::id::TRANS_ON_ACK, SizeAnswer(otherSize), 4096));
            ASSERT_NO_FATAL_FAILURE(Settle());
            EXPECT_TRUE(sized(*dlg, otherSize));
        }
        EXPECT_EQ(sim->Count(k5sim::id::TRANS_ON_REQ), 2u) << "one request a press";
        EXPECT_FALSE(dlg->ToldNoAnswer());
        Close(dlg);
        EndCase();
    }
}

// A Play, pressed as the operator presses it, against every way the
// recorder may answer it, on the test's clock. The window closes as its
// request leaves; the session waits for the answer (the grid saying so) and
// tells it unanswered at its bound, asking for live view again. Only a Play's
// own answer starts a playback: a Play of another time asked while an
// earlier one is owed waits its turn (its seconds said) until that one's
// answer comes or its lifetime ends; the same time asked again goes at once.
// A playback the recorder opened for a Play nobody waits for is stopped,
// never the operator's. One request a Play.
TEST_F(SearchNoAnswer, EveryWayTheRecorderAnswersAPlay)
{
    using Reply = k5sim::RecorderSim::Reply;
    enum class Row
    {
        AtOnce,
        NoLongerWanted,
        LateAfterSame,
        LateAfterOther,
        LostThenSame,
        LostThenOther,
        AnotherWhileOneWaits,
        AnotherWhileOneWaitsTheFirstRefused,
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
        {Row::NoLongerWanted, "answers a Play the client no longer waits for", false, 0, 1, 1, 1},
        {Row::LateAfterSame, "answers a Play given up after the same was pressed again", true, 1, 0, 1, 2},
        {Row::LateAfterOther, "answers a Play given up while another time waits its turn", true, 1, 1, 1, 2},
        {Row::LostThenSame, "never answers the first, answers the same Play at once", true, 1, 0, 1, 2},
        {Row::LostThenOther, "never answers the first, answers another time once it goes", true, 1, 0, 1, 2},
        {Row::AnotherWhileOneWaits, "answers the first while another time waits its turn", true, 1, 1, 0, 2},
        {Row::AnotherWhileOneWaitsTheFirstRefused, "refuses the first while another time waits", true, 1, 0,
         0, 2},
        {Row::AnsweredTwice, "answers a Play twice", true, 1, 0, 0, 1},
        {Row::Refuses, "refuses after it stopped live view", false, 0, 0, 0, 1},
        {Row::RefusesUnlisted, "refuses for a reason nothing lists", false, 0, 0, 0, 1},
        {Row::Reconnected, "is disconnected and connected again between", true, 1, 0, 0, 2},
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
    // it, at a recorded time: 07:00 (or `hour`) on 2 March. It goes, or
    // waits its turn (`waits`), the window closing either way.
    const auto play = [&](int hour = 7, bool waits = false) {
        auto dlg = Open();
        dlg->show();
        auto* page = static_cast<CSearchDateTimePage*>(dlg->Page(SearchSlot::SearchDateTime));
        ASSERT_NE(page, nullptr);
        page->Model().Row(0) = Usertime{2008, 2, 1, hour, 0, 0};
        const std::size_t sent = sim->Count(k5sim::id::PLAY_ON_REQ);
        ASSERT_TRUE(PressControl(page->m_btnPlay));
        ASSERT_TRUE(PumpUntil([&] { return dlg->Ended(); }));
        Close(dlg);
        if (waits) {
            ASSERT_NO_FATAL_FAILURE(Settle());
            ASSERT_NO_FATAL_FAILURE(Reached());
            EXPECT_EQ(sim->Count(k5sim::id::PLAY_ON_REQ), sent) << "waits its turn";
            EXPECT_TRUE(main.client->SecondsWaiting(COwedAnswers::Play)) << "and says so";
        } else {
            ASSERT_TRUE(sim->WaitForCount(k5sim::id::PLAY_ON_REQ, sent + 1));
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("the recorder ") + c.what);
        m_clock->store(0);
        ASSERT_NO_FATAL_FAILURE(Start());
        CNetClient& net = *main.client;
        const std::size_t live = liveAsked();
        switch (c.row) {
        case Row::AtOnce:
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_TRUE(PumpUntil([&] { return net.m_bPlay.load(); }));
            break;
        case Row::NoLongerWanted:
            sim->LeaveUnanswered(k5sim::id::PLAY_ON_REQ);
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_NO_FATAL_FAILURE(ClockTo(30));
            ASSERT_TRUE(host.WaitForNotify(told));
            EXPECT_FALSE(net.m_bPlayReqPending.load());
            EXPECT_EQ(liveAsked(), live + 1) << "live view asked for again";
            ASSERT_NO_FATAL_FAILURE(ClockTo(40));
            sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ);
            ASSERT_TRUE(sim->WaitForCount(k5sim::id::RPLAY_STOP, 1));
            ASSERT_NO_FATAL_FAILURE(Settle());
            EXPECT_FALSE(net.m_bPlay.load());
            break;
        case Row::LateAfterSame:
        case Row::LostThenSame:
            // The same time again, beside the first: whichever answer
            // comes is the answer of the time awaited, and plays.
            sim->PlanReplies(k5sim::id::PLAY_ON_REQ,
                             {c.row == Row::LateAfterSame ? Reply::Hold : Reply::Drop, Reply::Hold});
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_NO_FATAL_FAILURE(ClockTo(30));
            ASSERT_TRUE(host.WaitForNotify(told));
            ASSERT_NO_FATAL_FAILURE(ClockTo(31));
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_NO_FATAL_FAILURE(ClockTo(35));
            sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ, 1);
            ASSERT_TRUE(PumpUntil([&] { return net.m_bPlay.load(); }));
            sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ);
            break;
        case Row::LateAfterOther:
        case Row::LostThenOther:
            // Another time waits its turn, said with its seconds, until the
            // first's answer comes (late: its playback is nobody's, stopped)
            // or its lifetime ends; then it goes, and its own answer plays.
            sim->PlanReplies(k5sim::id::PLAY_ON_REQ,
                             {c.row == Row::LateAfterOther ? Reply::Hold : Reply::Drop});
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_NO_FATAL_FAILURE(ClockTo(30));
            ASSERT_TRUE(host.WaitForNotify(told));
            ASSERT_NO_FATAL_FAILURE(ClockTo(31));
            ASSERT_NO_FATAL_FAILURE(play(9, true));
            EXPECT_EQ(net.SecondsWaiting(COwedAnswers::Play), std::optional<int>(29));
            ASSERT_NO_FATAL_FAILURE(ClockTo(45));
            EXPECT_EQ(net.SecondsWaiting(COwedAnswers::Play), std::optional<int>(15));
            if (c.row == Row::LateAfterOther) {
                sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ);
                ASSERT_TRUE(sim->WaitForCount(k5sim::id::RPLAY_STOP, 1));
            } else {
                ASSERT_NO_FATAL_FAILURE(ClockTo(59));
                EXPECT_EQ(sim->Count(k5sim::id::PLAY_ON_REQ), 1u);
                ASSERT_NO_FATAL_FAILURE(ClockTo(60));
            }
            ASSERT_TRUE(sim->WaitForCount(k5sim::id::PLAY_ON_REQ, 2));
            ASSERT_TRUE(PumpUntil([&] { return net.m_bPlay.load(); }));
            EXPECT_FALSE(net.SecondsWaiting(COwedAnswers::Play));
            break;
        case Row::AnotherWhileOneWaits:
        case Row::AnotherWhileOneWaitsTheFirstRefused:
            // Two presses before the first is answered: the second waits;
            // the first's answer is for a Play nobody waits for (its
            // playback stopped), or its refusal ends it; the second goes.
            sim->PlanReplies(k5sim::id::PLAY_ON_REQ, {Reply::Hold});
            ASSERT_NO_FATAL_FAILURE(play());
            ASSERT_NO_FATAL_FAILURE(ClockTo(5));
            ASSERT_NO_FATAL_FAILURE(play(9, true));
            EXPECT_EQ(net.SecondsWaiting(COwedAnswers::Play), std::optional<int>(55));
            ASSERT_NO_FATAL_FAILURE(ClockTo(8));
            if (c.row == Row::AnotherWhileOneWaits) {
                sim->AnswerLeftOut(k5sim::id::PLAY_ON_REQ);
                ASSERT_TRUE(sim->WaitForCount(k5sim::id::RPLAY_STOP, 1));
            } else {
                sim->SendReason(k5sim::id::PLAY_ON_NACK, 53);
            }
            ASSERT_TRUE(sim->WaitForCount(k5sim::id::PLAY_ON_REQ, 2));
            ASSERT_TRUE(PumpUntil([&] { return net.m_bPlay.load(); }));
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
            // Nothing of the session before is owed: another time goes at once.
            ASSERT_NO_FATAL_FAILURE(play(9));
            ASSERT_TRUE(PumpUntil([&] { return main.client->m_bPlay.load(); }, 1s));
            break;
        }
        ASSERT_NO_FATAL_FAILURE(Settle());
        ASSERT_NO_FATAL_FAILURE(Reached());
        EXPECT_EQ(main.client->m_bPlay.load(), c.plays);
        EXPECT_EQ(starts(), c.starts) << "one start per Play taken";
        EXPECT_EQ(sim->Count(k5sim::id::RPLAY_STOP), c.stops) << "a stop only for a playback nobody wants";
        EXPECT_EQ(notified(told), c.toldUnanswered) << "told only of the Play whose answer never came";
        EXPECT_FALSE(main.client->m_bPlayReqPending.load());
        EXPECT_EQ(sim->Count(k5sim::id::PLAY_ON_REQ), c.asked) << "one request a Play";
        EndCase();
    }
}

// The event range asked twice (Next pressed again after "did not answer"):
// the list stands as the first answer comes, while the second request is
// still on its way. The operator picks a row with the mouse; the second
// answer comes, holding one more event, and the list is made anew from it:
// the row picked stays picked, and Play pressed at once plays that event.
// A pick of an event the newer list no longer holds picks nothing.
TEST_F(SearchNoAnswer, APickStaysAcrossTheNewerListOfTheSameQuestion)
{
    for (const bool stillListed : {true, false}) {
        SCOPED_TRACE(stillListed ? "the event picked is in the newer list" : "the newer list lost it");
        m_clock->store(0);
        ASSERT_NO_FATAL_FAILURE(Start(1, 5));
        sim->LeaveUnanswered(k5sim::id::EVENT_TIME_REQ);
        auto dlg = Open();
        dlg->show();
        PressColumn(*dlg, 1);
        auto* range = static_cast<CEventTimeRangePage*>(dlg->Page(SearchSlot::EventTimeRange));
        ASSERT_NE(range, nullptr);
        range->Model().Row(0) = Usertime{2008, 2, 0, 0, 0, 0};
        range->Model().Row(1) = Usertime{2008, 2, 30, 23, 59, 59};
        ASSERT_TRUE(PressControl(range->m_btnNext));
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::EVENT_TIME_REQ, 1));
        ASSERT_NO_FATAL_FAILURE(ClockTo(30));
        ASSERT_TRUE(PumpUntil([&] { return dlg->ToldNoAnswer(); }));
        ASSERT_TRUE(PressControl(range->m_btnNext));
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::EVENT_TIME_REQ, 2)) << "the same question goes at once";
        const Bytes asked = sim->ReceivedOf(k5sim::id::EVENT_TIME_REQ)[0].payload;
        const Bytes first = search->Catalogue().EventsIn(
            k5sim::GetBE32(asked, 0), asked[4], k5sim::GetBE32(asked, 16), k5sim::GetBE32(asked, 20));
        const std::vector<DayIntervalRecord> records = DecodeDayRecords(first.data(), first.size());
        ASSERT_GE(records.size(), 2u);
        ASSERT_NO_FATAL_FAILURE(ClockTo(35));
        ASSERT_TRUE(k5sim::SendFragmented(*sim, k5sim::id::EVENT_INFO_ACK, first, 4096));
        ASSERT_NO_FATAL_FAILURE(Settle());
        auto* list = static_cast<CSearchEventPage*>(dlg->Page(SearchSlot::SearchEvent));
        ASSERT_NE(list, nullptr);
        EXPECT_FALSE(dlg->ToldWaiting());
        // The operator picks the list's first row.
        CSkinListCtrl& rows = list->Panel().m_list;
        ASSERT_GT(rows.topLevelItemCount(), 0);
        ClickWidget(rows.viewport(), rows.visualItemRect(rows.topLevelItem(0)).center());
        ASSERT_EQ(list->Panel().Selected(), 0);
        const std::optional<EventEntry> picked = list->PickedEntry();
        ASSERT_TRUE(picked);
        EXPECT_TRUE(list->Panel().m_btnPlay.m_bEnabled);
        // The second answer: an event more, or the one picked gone.
        std::vector<DayIntervalRecord> newer = records;
        DayIntervalRecord more = records.front();
        more.startTime = k5sim::RecorderTime(2008, 3, 31, 23, 0, 0);
        more.endTime = more.startTime + 60;
        if (stillListed)
            newer.insert(newer.begin(), more);
        else
            newer.erase(std::find_if(newer.begin(), newer.end(), [&](const DayIntervalRecord& r) {
                return static_cast<std::int32_t>(r.startTime) == picked->start &&
                       r.eventKinds == picked->kind;
            }));
        Bytes second;
        for (const DayIntervalRecord& r : newer) {
            const std::vector<std::uint8_t> b = EncodeDayRecord(r);
            second.insert(second.end(), b.begin(), b.end());
        }
        ASSERT_TRUE(k5sim::SendFragmented(*sim, k5sim::id::EVENT_INFO_ACK, second, 4096));
        ASSERT_NO_FATAL_FAILURE(Settle());
        list = static_cast<CSearchEventPage*>(dlg->Page(SearchSlot::SearchEvent));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Panel().Entries().Count(), static_cast<int>(newer.size())) << "the newest list shown";
        const std::optional<EventEntry> kept = list->PickedEntry();
        if (!stillListed) {
            EXPECT_FALSE(kept) << "nothing picked that the list does not hold";
            EXPECT_FALSE(list->Panel().m_btnPlay.m_bEnabled);
            Close(dlg);
            EndCase();
            continue;
        }
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->start, picked->start);
        EXPECT_EQ(kept->kind, picked->kind);
        // Play, at once: the event picked plays.
        ASSERT_TRUE(PressControl(list->Panel().m_btnPlay));
        ASSERT_TRUE(sim->WaitForCount(k5sim::id::PLAY_ON_REQ, 1));
        const Bytes play = sim->ReceivedOf(k5sim::id::PLAY_ON_REQ)[0].payload;
        EXPECT_EQ(k5sim::GetBE32(play, 16), static_cast<std::uint32_t>(picked->start));
        ASSERT_TRUE(PumpUntil([&] { return dlg->Ended(); }));
        Close(dlg);
        EndCase();
    }
}
