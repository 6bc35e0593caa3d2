// Remote setup end to end: the real main window against the simulator's
// setup database. Setup is pressed like the operator presses it, the setup
// window is worked from inside its modal run, and what reaches the recorder
// is checked on the wire.
#include "MainWindowSim.h"
#include "SetupWindowSim.h"
#include "SimSetup.h"

#include "app/MainLayout.h"
#include "app/NotifyTable.h"
#include "app/PasswordDlg.h"
#include "app/ResIds2.h"
#include "net/NetRecords.h"
#include "setup/BasicSetupPage.h"
#include "setup/CameraColorPage.h"
#include "setup/CameraEnablePage.h"
#include "setup/CameraNamePage.h"
#include "setup/ChannelOnOffPage.h"
#include "setup/ClientAccountPage.h"
#include "setup/DstSetupPage.h"
#include "setup/EventActionPage.h"
#include "setup/NtpSetupPage.h"
#include "setup/OsdSetupPage.h"
#include "setup/RemoteSetupDlg.h"
#include "setup/SetupMenuPage.h"
#include "setup/SetupPageIds.h"
#include "ui/ListPickerPopup.h"
#include "ui/SliderPickerPopup.h"
#include "ui/UiMessages.h"

#include "SimTimeServer.h"
#include "setup/DateRules.h"
#include "setup/SystemRules.h"
#include "setup/TimeClient.h"
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <set>

namespace {

using namespace mainsim;
using k5sim::Bytes;
namespace sid = k5sim::id;

std::set<std::size_t> Diff(const Bytes& a, const Bytes& b)
{
    std::set<std::size_t> out;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            out.insert(i);
    return out;
}

// Every setup window that opens is counted and left with Cancel, as the
// operator who only wanted to see it open would.
struct CancelledSetupWindows
{
    std::size_t opened = 0;
    QPointer<CRemoteSetupDlg> last;
    QTimer watch;

    CancelledSetupWindows()
    {
        QObject::connect(&watch, &QTimer::timeout, [this] {
            if (CRemoteSetupDlg* s = OpenSetupWindow(); s && s != last) {
                last = s;
                ++opened;
                s->WindowProc(WM_COMMAND, MakeCommandWParam(CRemoteSetupDlg::kIdCancel, BN_CLICKED), 0);
            }
        });
        watch.start(10);
    }
};

class SetupSim : public ::testing::Test
{
protected:
    void Start(std::uint8_t subMajor = 0, std::array<std::uint8_t, 8> rights = {1, 1, 1, 1, 1, 1, 1, 1},
               std::function<void(k5sim::RecorderSim::Config&)> adjust = {})
    {
        k5sim::RecorderSim::Config config;
        config.hello.subMajor = subMajor;
        if (adjust)
            adjust(config);
        sim = std::make_unique<k5sim::RecorderSim>(config);
        setup = std::make_unique<k5sim::SimSetup>(*sim, 7000);
        // The covert bytes of channels 1-5 start off.
        for (std::size_t off = 72; off < 77; ++off)
            setup->SetByte(off, 0);
        sim->OnHello(
            [rights](k5sim::RecorderSim& s) { s.Send(sid::RIGHT_CHANGE, RightsFor("admin", rights)); });
        ASSERT_TRUE(sim->Start());
        dialog->script = TypeServer("127.0.0.1", sim->Port(), "admin", "pw", "Yard");
        dlg = std::make_unique<MainWindow>(dialog);
        dlg->SetNetTimings(timings);
        dlg->Commands().SetPause(0ms, [](std::chrono::milliseconds) {});
        ASSERT_TRUE(dlg->Create());
        ASSERT_TRUE(dlg->IsConnected());
        ASSERT_TRUE(RunUntil([&] { return Net().m_bLogin && Net().HasRight(RIGHT_SEARCH); }));
    }
    void TearDown() override
    {
        if (dlg)
            dlg->Close();
        dlg.reset();
    }
    void DropUnderTheWindow(bool typed);
    CNetClient& Net() { return *dlg->m_pNetClient; }

    // Runs `act` on the setup window once its modal run has started.
    void WhenSetupOpens(std::function<void(CRemoteSetupDlg&)> act)
    {
        mainsim::WhenSetupOpens(dlg.get(), std::move(act));
    }
    // Presses Setup; true once the setup window has come and gone.
    bool PressSetup()
    {
        bool opened = false;
        const std::size_t fetches = sim->Count(sid::DB_INFO_REQ);
        WhenSetupOpens([&opened](CRemoteSetupDlg& s) {
            opened = true;
            s.WindowProc(WM_COMMAND, MakeCommandWParam(CRemoteSetupDlg::kIdCancel, BN_CLICKED), 0);
        });
        dlg->Commands().OnButton(IDC_REMOTE_SETUP);
        return RunUntil([&] { return opened && !OpenSetupWindow(); }) &&
               sim->Count(sid::DB_INFO_REQ) > fetches;
    }
    // Answers the next password prompt with `text`.
    void AnswerPrompt(const std::string& text) { AnswerPasswordPrompt(*dlg, QString::fromStdString(text)); }
    // The session's waits for an answer measured on a clock of the test's
    // own, in seconds from 0, which its keep-alive thread looks at often.
    std::shared_ptr<std::atomic<int>> UseTestClock()
    {
        auto clock = std::make_shared<std::atomic<int>>(0);
        timings.keepAlive = 100ms;
        timings.answerLimit = 30s;
        timings.answerClock = [clock] {
            return std::chrono::steady_clock::time_point(std::chrono::seconds(clock->load()));
        };
        return clock;
    }
    void Fence()
    {
        const std::size_t n = sim->Count(sid::ALIVE_REQ);
        ASSERT_TRUE(Net().Send(sid::ALIVE_REQ));
        ASSERT_TRUE(sim->WaitForCount(sid::ALIVE_REQ, n + 1));
    }

    std::unique_ptr<k5sim::RecorderSim> sim;
    std::unique_ptr<k5sim::SimSetup> setup;
    std::shared_ptr<FakeConnectDialog> dialog = std::make_shared<FakeConnectDialog>();
    std::unique_ptr<MainWindow> dlg;
    NetTimings timings;
};

} // namespace

// Setup pressed against every way the recorder may answer the image's fetch.
// While the image is awaited the main window says so under the Setup button;
// a fetch given up is told once and frees the exchange; the image is owed
// until its last fragment. Every fetch asks one question, so the image that
// comes while a fetch waits, its own or a given-up one's, opens the window at
// once, and the image is never asked again on its behalf; one that comes
// while nothing waits opens nothing.
TEST_F(SetupSim, EveryWayTheRecorderAnswersTheSetupImage)
{
    using Reply = k5sim::RecorderSim::Reply;
    enum class Row
    {
        AtOnce,
        LateBeforeRetry,
        LateAfterTwoGivenUp,
        LostThenAtOnce,
        LostRetriedTwice,
        StallsAfterItsFirstFragment,
        EveryAnswerLate,
        Twice,
        Refuses,
        RefusesUnlisted,
        Reconnected,
    };
    const std::pair<Row, const char*> rows[] = {
        {Row::AtOnce, "answers at once"},
        {Row::LateBeforeRetry, "answers after the bound, before the retry's own"},
        {Row::LateAfterTwoGivenUp, "answers two fetches given up after a third was pressed"},
        {Row::LostThenAtOnce, "never answers the first, answers the retry at once"},
        {Row::LostRetriedTwice, "never answers, the operator retries twice"},
        {Row::StallsAfterItsFirstFragment, "stops after the image's first fragment, answers the retry"},
        {Row::EveryAnswerLate, "answers every fetch after its bound, in order"},
        {Row::Twice, "answers twice"},
        {Row::Refuses, "refuses"},
        {Row::RefusesUnlisted, "refuses for a reason nothing lists"},
        {Row::Reconnected, "is disconnected and connected again between"},
    };
    const LPARAM told = NetNotify::Param(NetNotify::NACK, NetNotify::NACK_NO_ANSWER);
    const auto toldCount = [&] {
        return static_cast<std::size_t>(
            std::count(dlg->notifications.begin(), dlg->notifications.end(), told));
    };
    // Said under the Setup button and across the grid, where the operator
    // looks; gone from both.
    const QString setupWaits = QStringLiteral("Remote setup: waiting for the recorder...");
    const auto waitsShown = [&] {
        return dlg->m_lblRecorderWaits.isVisible() &&
               dlg->m_lblRecorderWaits.GetWindowText() == CClientDlg::LoadResString(IDS_MAIN_SETUP_WAITS) &&
               GridSays(*dlg) == QStringList{setupWaits};
    };
    const auto waitsGone = [&] { return !dlg->m_lblRecorderWaits.isVisible() && GridSays(*dlg).isEmpty(); };
    CancelledSetupWindows cancelled;
    std::size_t& opened = cancelled.opened;
    const auto press = [&] {
        const std::size_t fetches = sim->Count(sid::DB_INFO_REQ);
        dlg->Commands().OnButton(IDC_REMOTE_SETUP);
        ASSERT_TRUE(sim->WaitForCount(sid::DB_INFO_REQ, fetches + 1));
    };
    const auto toldUnanswered = [&](std::size_t times) {
        ASSERT_TRUE(RunUntil([&] { return toldCount() == times; }));
        ASSERT_TRUE(RunUntil([&] { return !Net().m_bDbBusy && waitsGone(); }));
    };
    for (const auto& [row, what] : rows) {
        SCOPED_TRACE(std::string("the recorder ") + what);
        timings.answerLimit = 500ms;
        ASSERT_NO_FATAL_FAILURE(Start());
        opened = 0;
        switch (row) {
        case Row::AtOnce:
            ASSERT_NO_FATAL_FAILURE(press());
            break;
        case Row::LateBeforeRetry:
            sim->PlanReplies(sid::DB_INFO_REQ, {Reply::Hold, Reply::Hold});
            ASSERT_NO_FATAL_FAILURE(press());
            // Given up at its own bound, then expected for this one: its
            // answer is late however long the retry takes on a busy machine.
            // The first wait's line is not looked for: its half second may
            // run out on a busy machine before the window comes to draw it,
            // and the line is then rightly never shown; the retry's is.
            Net().OwedAnswers().SetBound(COwedAnswers::SetupImage, 60s);
            ASSERT_NO_FATAL_FAILURE(toldUnanswered(1));
            ASSERT_NO_FATAL_FAILURE(press());
            EXPECT_TRUE(RunUntil(waitsShown));
            sim->AnswerLeftOut(sid::DB_INFO_REQ);
            break;
        case Row::LateAfterTwoGivenUp:
            // Two and three bounds late: the second fetch is given up too,
            // and a third pressed, before the first's image and the second's
            // come. The first's is the image the third asks for: the window
            // opens on it, nothing is asked again, and the others open nothing.
            sim->PlanReplies(sid::DB_INFO_REQ, std::vector<Reply>(3, Reply::Hold));
            ASSERT_NO_FATAL_FAILURE(press());
            ASSERT_NO_FATAL_FAILURE(toldUnanswered(1));
            ASSERT_NO_FATAL_FAILURE(press());
            ASSERT_NO_FATAL_FAILURE(toldUnanswered(2));
            Net().OwedAnswers().SetBound(COwedAnswers::SetupImage, 60s);
            ASSERT_NO_FATAL_FAILURE(press());
            EXPECT_TRUE(RunUntil(waitsShown));
            sim->AnswerLeftOut(sid::DB_INFO_REQ, 1);
            ASSERT_TRUE(RunUntil([&] { return opened == 1; }));
            sim->AnswerLeftOut(sid::DB_INFO_REQ);
            ASSERT_TRUE(RunUntil([&] { return !Net().OwedAnswers().Owed(COwedAnswers::SetupImage); }));
            Fence();
            EXPECT_EQ(sim->Count(sid::DB_INFO_REQ), 3u) << "nothing asked again";
            EXPECT_EQ(toldCount(), 2u);
            break;
        case Row::LostThenAtOnce:
        case Row::LostRetriedTwice:
        case Row::StallsAfterItsFirstFragment:
            if (row == Row::StallsAfterItsFirstFragment)
                setup->SetInfoFault(k5sim::SimSetup::InfoFault::Stalls);
            else
                sim->PlanReplies(sid::DB_INFO_REQ, {Reply::Drop});
            ASSERT_NO_FATAL_FAILURE(press());
            ASSERT_NO_FATAL_FAILURE(toldUnanswered(1));
            setup->SetInfoFault(k5sim::SimSetup::InfoFault::None);
            Net().OwedAnswers().SetBound(COwedAnswers::SetupImage, 60s);
            ASSERT_NO_FATAL_FAILURE(press());
            // Answered at once, perhaps the first's: asked again, and the
            // window opens on the answer that follows.
            EXPECT_TRUE(RunUntil([&] { return waitsShown() || opened > 0; }));
            break;
        case Row::EveryAnswerLate:
            // Each image comes once its fetch was given up and the next
            // pressed: the first's while the next waits opens the window on
            // it (the same question), the next's, while nothing waits, opens
            // nothing; nothing is asked again.
            sim->PlanReplies(sid::DB_INFO_REQ, {Reply::Hold, Reply::Hold});
            ASSERT_NO_FATAL_FAILURE(press());
            ASSERT_NO_FATAL_FAILURE(toldUnanswered(1));
            // The next waits long enough for its line to be drawn and the
            // first's image to come on a busy machine, and is then given up.
            Net().OwedAnswers().SetBound(COwedAnswers::SetupImage, 10s);
            ASSERT_NO_FATAL_FAILURE(press());
            EXPECT_TRUE(RunUntil(waitsShown));
            sim->AnswerLeftOut(sid::DB_INFO_REQ, 1);
            ASSERT_TRUE(RunUntil([&] { return opened == 1; }));
            sim->AnswerLeftOut(sid::DB_INFO_REQ);
            ASSERT_TRUE(RunUntil([&] { return !Net().OwedAnswers().Owed(COwedAnswers::SetupImage); }));
            EXPECT_EQ(sim->Count(sid::DB_INFO_REQ), 2u) << "nothing asked again";
            break;
        case Row::Twice:
            sim->PlanReplies(sid::DB_INFO_REQ, {Reply::Twice});
            ASSERT_NO_FATAL_FAILURE(press());
            break;
        case Row::Refuses:
        case Row::RefusesUnlisted: {
            // Told once, and nothing said to wait after it.
            const LPARAM box = row == Row::Refuses ? NetNotify::Param(NetNotify::NO_DATA, 0)
                                                   : NetNotify::Param(NetNotify::REFUSED_UNLISTED, 98);
            setup->SetInfoNack(row == Row::Refuses ? 83 : 98);
            ASSERT_NO_FATAL_FAILURE(press());
            ASSERT_TRUE(RunUntil([&] { return dlg->Notified(box); }));
            EXPECT_EQ(std::count(dlg->notifications.begin(), dlg->notifications.end(), box), 1);
            EXPECT_TRUE(RunUntil([&] { return waitsGone() && !Net().m_bDbBusy; }));
            break;
        }
        case Row::Reconnected:
            // Left unanswered well within its bound when the session ends:
            // nothing of it is owed to the next session, nor told.
            sim->LeaveUnanswered(sid::DB_INFO_REQ);
            Net().OwedAnswers().SetBound(COwedAnswers::SetupImage, 60s);
            ASSERT_NO_FATAL_FAILURE(press());
            EXPECT_TRUE(RunUntil(waitsShown));
            dlg->OnButton(IDC_CONNECT);
            ASSERT_FALSE(dlg->IsConnected());
            EXPECT_TRUE(RunUntil(waitsGone));
            sim->LeaveUnanswered(sid::DB_INFO_REQ, false);
            dlg->OnButton(IDC_CONNECT);
            ASSERT_TRUE(RunUntil(
                [&] { return dlg->IsConnected() && Net().m_bLogin && Net().HasRight(RIGHT_SEARCH); }));
            EXPECT_FALSE(Net().OwedAnswers().Owed(COwedAnswers::SetupImage));
            ASSERT_NO_FATAL_FAILURE(press());
            break;
        }
        const std::size_t lost = row == Row::LateAfterTwoGivenUp ? 2u
                                 : row == Row::AtOnce || row == Row::Twice || row == Row::Refuses ||
                                         row == Row::RefusesUnlisted || row == Row::Reconnected
                                     ? 0u
                                     : 1u;
        const bool opens = row != Row::Refuses && row != Row::RefusesUnlisted;
        if (opens) {
            ASSERT_TRUE(RunUntil([&] { return opened == 1 || toldCount() > lost; }));
            EXPECT_EQ(opened, 1u);
        }
        if (row == Row::LostRetriedTwice) {
            ASSERT_TRUE(RunUntil([&] { return !Net().m_bDbBusy; }));
            ASSERT_NO_FATAL_FAILURE(press());
            ASSERT_TRUE(RunUntil([&] { return opened == 2; }));
        }
        ASSERT_TRUE(RunUntil([&] { return !Net().m_bDbBusy && !OpenSetupWindow(); }));
        EXPECT_EQ(toldCount(), lost) << "told only of the fetch whose image never came whole";
        EXPECT_TRUE(waitsGone());
        // The exchange is free: the next Setup opens the window at once.
        const std::size_t before = opened;
        setup->SetInfoNack(0);
        ASSERT_NO_FATAL_FAILURE(press());
        EXPECT_TRUE(RunUntil([&] { return opened == before + 1; }));
        // The next row on a recorder of its own.
        TearDown();
        setup.reset();
        sim.reset();
    }
}

// The image of a fetch given up that comes a little after its bound, on the
// test's clock: while the operator has asked nothing else since, it opens the
// setup window, said late; once he went on (another window opened), it
// opens nothing. Remote search pressed while the image is awaited says that
// it waits for the setup image, and asks the recorder nothing.
TEST_F(SetupSim, AnImageJustAfterItsBoundOpensTheWindowSaidLate)
{
    using Reply = k5sim::RecorderSim::Reply;
    const LPARAM noAnswer = NetNotify::Param(NetNotify::NACK, NetNotify::NACK_NO_ANSWER);
    const LPARAM waits = MakeNotifyParam(NOTIFY_SETUP_IMAGE, 0);
    const LPARAM late = MakeNotifyParam(NOTIFY_SETUP_IMAGE, 1);
    CancelledSetupWindows cancelled;
    std::size_t& opened = cancelled.opened;
    QPointer<CRemoteSetupDlg>& last = cancelled.last;
    for (const bool wentOn : {false, true}) {
        SCOPED_TRACE(wentOn ? "another window opened meanwhile" : "nothing else asked");
        const std::shared_ptr<std::atomic<int>> clock = UseTestClock();
        ASSERT_NO_FATAL_FAILURE(Start());
        opened = 0;
        last = nullptr;
        sim->PlanReplies(sid::DB_INFO_REQ, {Reply::Hold});
        dlg->Commands().OnButton(IDC_REMOTE_SETUP);
        ASSERT_TRUE(sim->WaitForCount(sid::DB_INFO_REQ, 1));
        ASSERT_TRUE(RunUntil([&] { return Net().SetupImageWaits(); }));

        // Remote search waits for the image, and says so.
        dlg->Commands().OnButton(IDC_REMOTE_SEARCH);
        EXPECT_TRUE(RunUntil([&] { return dlg->Notified(waits); }));
        EXPECT_FALSE(Net().SearchFrame());

        clock->store(31);
        ASSERT_TRUE(RunUntil([&] { return dlg->Notified(noAnswer) && !Net().m_bDbBusy; }));
        if (wentOn)
            Net().ForgoLateSetupImage(); // as opening the search or firmware window does
        // 2 s after its bound, well within its lifetime.
        clock->store(33);
        sim->AnswerLeftOut(sid::DB_INFO_REQ);
        ASSERT_TRUE(RunUntil([&] { return !Net().OwedAnswers().Owed(COwedAnswers::SetupImage); }));
        Fence();
        if (wentOn) {
            // Nothing to wait for: a window opened by mistake shows within it.
            RunUntil([] { return false; }, 300ms);
            EXPECT_EQ(opened, 0u);
            EXPECT_FALSE(dlg->Notified(late));
        } else {
            EXPECT_TRUE(RunUntil([&] { return opened == 1 && !OpenSetupWindow(); }));
            EXPECT_TRUE(dlg->Notified(late));
        }
        EXPECT_TRUE(RunUntil([&] { return !Net().m_bDbBusy; }));
        EXPECT_EQ(sim->Count(sid::DB_INFO_REQ), 1u) << "nothing asked again";
        // The exchange is free: the next Setup opens the window on its own image.
        const std::size_t before = opened;
        dlg->Commands().OnButton(IDC_REMOTE_SETUP);
        EXPECT_TRUE(RunUntil([&] { return opened == before + 1 && !OpenSetupWindow(); }));
        TearDown();
        setup.reset();
        sim.reset();
        timings = NetTimings();
    }
}

// Setup pressed again and again against a recorder that loses two and three
// fetches in a row, and two minutes apart, on the test's clock. Every fetch
// asks the one question there is, so none ever waits its turn: each press is
// one request; one whose image never comes is told "did not answer" at its
// bound, and the next press opens the window on the next image, at once.
TEST_F(SetupSim, LossesInARowAndMinutesApartCostEachFetchOneRequestAndItsOwnWord)
{
    using Reply = k5sim::RecorderSim::Reply;
    const LPARAM noAnswer = NetNotify::Param(NetNotify::NACK, NetNotify::NACK_NO_ANSWER);
    const auto toldCount = [&] {
        return static_cast<std::size_t>(
            std::count(dlg->notifications.begin(), dlg->notifications.end(), noAnswer));
    };
    struct LossRow
    {
        const char* what;
        std::vector<Reply> plan; // the next fetches, in order
        int gap;                 // seconds between the presses
    };
    const LossRow rows[] = {
        {"loses two in a row", {Reply::Drop, Reply::Drop, Reply::Answer, Reply::Answer}, 1},
        {"loses three in a row", {Reply::Drop, Reply::Drop, Reply::Drop, Reply::Answer, Reply::Answer}, 1},
        {"loses two minutes apart",
         {Reply::Drop, Reply::Answer, Reply::Answer, Reply::Drop, Reply::Answer},
         120},
    };
    CancelledSetupWindows cancelled;
    std::size_t& opened = cancelled.opened;
    for (const LossRow& row : rows) {
        SCOPED_TRACE(std::string("the recorder ") + row.what);
        const std::shared_ptr<std::atomic<int>> clock = UseTestClock();
        ASSERT_NO_FATAL_FAILURE(Start());
        opened = 0;
        sim->PlanReplies(sid::DB_INFO_REQ, row.plan);
        std::size_t told = 0;
        for (std::size_t press = 0; press < row.plan.size(); ++press) {
            SCOPED_TRACE("press " + std::to_string(press) + " at " + std::to_string(clock->load()));
            const std::size_t before = opened;
            dlg->Commands().OnButton(IDC_REMOTE_SETUP);
            ASSERT_TRUE(sim->WaitForCount(sid::DB_INFO_REQ, press + 1)) << "goes at once";
            EXPECT_FALSE(Net().SecondsWaiting(COwedAnswers::SetupImage))
                << "one question: never waits its turn";
            if (row.plan[press] == Reply::Drop) {
                EXPECT_TRUE(RunUntil([&] { return Net().SetupImageWaits(); }));
                clock->store(clock->load() + 29);
                Fence();
                EXPECT_EQ(toldCount(), told) << "not before its bound";
                clock->store(clock->load() + 1);
                ASSERT_TRUE(RunUntil([&] { return toldCount() == told + 1 && !Net().m_bDbBusy; }));
                ++told;
                EXPECT_EQ(opened, before);
            } else {
                ASSERT_TRUE(RunUntil([&] { return opened == before + 1 && !OpenSetupWindow(); }));
                EXPECT_TRUE(RunUntil([&] { return !Net().m_bDbBusy; }));
            }
            clock->store(clock->load() + row.gap);
        }
        Fence();
        EXPECT_EQ(sim->Count(sid::DB_INFO_REQ), row.plan.size()) << "one request a press";
        EXPECT_EQ(toldCount(), told) << "told only of the fetches whose image never came";
        TearDown();
        setup.reset();
        sim.reset();
        timings = NetTimings();
    }
}

TEST_F(SetupSim, CovertRowsOnOkReachTheRecorder)
{
    Start();
    const Bytes served = setup->Image();
    WhenSetupOpens([](CRemoteSetupDlg& s) {
        s.Menu(0)->OnMenuButton(451);
        auto* page = static_cast<CChannelOnOffPage*>(s.Page(SetupPage::kCameraCovert));
        ASSERT_NE(page, nullptr);
        for (int r : {0, 2, 3})
            page->m_rowCheck[r].SetCheck(1);
        page->OnRowOn(2);
        s.WindowProc(WM_COMMAND, MakeCommandWParam(CRemoteSetupDlg::kIdOk, BN_CLICKED), 0);
    });
    dlg->Commands().OnButton(IDC_REMOTE_SETUP);
    ASSERT_TRUE(RunUntil([&] { return dlg->Notified(0xA0000); }));
    EXPECT_FALSE(Net().m_bDbBusy);
    const auto updates = setup->Updates();
    ASSERT_EQ(updates.size(), 1u);
    ASSERT_EQ(updates[0].payload.size(), served.size() + 4);
    EXPECT_TRUE(updates[0].crcOk);
    const Bytes sent(updates[0].payload.begin() + 4, updates[0].payload.end());
    EXPECT_EQ(Diff(served, sent), (std::set<std::size_t>{72, 74, 75}));
    EXPECT_EQ(Net().m_hSetupDlg.load(), WndHandle());
}

TEST_F(SetupSim, CancelSendsNothingAndTheNextOpeningShowsTheRecordersImage)
{
    Start();
    WhenSetupOpens([](CRemoteSetupDlg& s) {
        s.Menu(0)->OnMenuButton(451);
        static_cast<CChannelOnOffPage*>(s.Page(SetupPage::kCameraCovert))->OnRowOn(0);
        EXPECT_EQ(s.Image().U8(72), 1);
        s.WindowProc(WM_COMMAND, MakeCommandWParam(CRemoteSetupDlg::kIdCancel, BN_CLICKED), 0);
    });
    dlg->Commands().OnButton(IDC_REMOTE_SETUP);
    ASSERT_TRUE(RunUntil(
        [&] { return sim->Count(sid::DB_INFO_REQ) == 1 && !OpenSetupWindow() && !Net().m_bDbBusy; }));
    Fence();
    EXPECT_EQ(sim->Count(sid::DB_UPDATE_REQ), 0u);

    int shown = -1;
    WhenSetupOpens([&shown](CRemoteSetupDlg& s) {
        shown = s.Image().U8(72);
        s.WindowProc(WM_COMMAND, MakeCommandWParam(CRemoteSetupDlg::kIdCancel, BN_CLICKED), 0);
    });
    dlg->Commands().OnButton(IDC_REMOTE_SETUP);
    ASSERT_TRUE(RunUntil([&] { return shown >= 0 && !OpenSetupWindow(); }));
    EXPECT_EQ(shown, 0);
}

TEST_F(SetupSim, WithoutTheRightNothingIsAsked)
{
    Start(0, {1, 0, 1, 1, 1, 1, 1, 1});
    dlg->Commands().OnButton(IDC_REMOTE_SETUP);
    ASSERT_TRUE(RunUntil([&] { return dlg->Notified(0xF0000); }));
    Fence();
    EXPECT_EQ(sim->Count(sid::DB_INFO_REQ), 0u);
}

TEST_F(SetupSim, RightsWithdrawnOrTheSessionEndingCloseTheWindowAsCancel)
{
    Start();
    WhenSetupOpens([this](CRemoteSetupDlg&) {
        sim->Send(sid::RIGHT_CHANGE, RightsFor("admin", {1, 0, 1, 1, 1, 1, 1, 1}));
    });
    dlg->Commands().OnButton(IDC_REMOTE_SETUP);
    ASSERT_TRUE(RunUntil(
        [&] { return sim->Count(sid::DB_INFO_REQ) == 1 && !OpenSetupWindow() && !Net().m_bDbBusy; }));
    Fence();
    EXPECT_EQ(sim->Count(sid::DB_UPDATE_REQ), 0u);
    sim->Send(sid::RIGHT_CHANGE, RightsFor("admin"));
    ASSERT_TRUE(RunUntil([&] { return Net().HasRight(RIGHT_REMOTE_SETUP); }));

    // The session ends while the window is open.
    bool opened = false;
    WhenSetupOpens([this, &opened](CRemoteSetupDlg&) {
        opened = true;
        dlg->Commands().Disconnect();
    });
    dlg->Commands().OnButton(IDC_REMOTE_SETUP);
    ASSERT_TRUE(RunUntil([&] { return opened && !OpenSetupWindow(); }));
    EXPECT_FALSE(dlg->IsConnected());
    EXPECT_EQ(sim->Count(sid::DB_UPDATE_REQ), 0u);
}

TEST_F(SetupSim, APromptOnSubProduct5TakesThePasswordInAnyCase)
{
    Start(5);
    AnswerPrompt("PW");
    ASSERT_TRUE(PressSetup());
    // A wrong password asks for nothing.
    AnswerPrompt("px");
    dlg->Commands().OnButton(IDC_REMOTE_SETUP);
    Fence();
    EXPECT_EQ(sim->Count(sid::DB_INFO_REQ), 1u);
}

TEST_F(SetupSim, CameraOffOnSubProduct6ZeroesExactlyTheListedBytes)
{
    Start(6);
    for (std::uint32_t off : CameraOffZeroedOffsets(2, true))
        setup->SetByte(off, 0x55);
    setup->SetByte(6776 + 2, 1);
    const Bytes served = setup->Image();
    AnswerPrompt("pw");
    WhenSetupOpens([](CRemoteSetupDlg& s) {
        s.Menu(0)->OnMenuButton(455);
        auto* page = static_cast<CCameraEnablePage*>(s.Page(SetupPage::kCameraEnable));
        ASSERT_NE(page, nullptr);
        page->OpenChoice(2);
        ASSERT_NE(s.ListPicker(), nullptr);
        s.ListPicker()->OnCellClicked(0);
        s.WindowProc(WM_COMMAND, MakeCommandWParam(CRemoteSetupDlg::kIdOk, BN_CLICKED), 0);
    });
    dlg->Commands().OnButton(IDC_REMOTE_SETUP);
    // The simulator notes an update once its handler has run.
    ASSERT_TRUE(RunUntil([&] { return setup->Updates().size() == 1; }));
    const auto updates = setup->Updates();
    ASSERT_EQ(updates.size(), 1u);
    const Bytes sent(updates[0].payload.begin() + 4, updates[0].payload.end());
    std::set<std::size_t> expected{6776 + 2};
    for (std::uint32_t off : CameraOffZeroedOffsets(2, true))
        expected.insert(off);
    EXPECT_EQ(Diff(served, sent), expected);
}

TEST_F(SetupSim, ARefusedUpdateIsSentAgainFromItsBox)
{
    Start();
    setup->SetUpdateNack(81);
    WhenSetupOpens([](CRemoteSetupDlg& s) {
        s.WindowProc(WM_COMMAND, MakeCommandWParam(CRemoteSetupDlg::kIdOk, BN_CLICKED), 0);
    });
    dlg->Commands().OnButton(IDC_REMOTE_SETUP);
    ASSERT_TRUE(RunUntil([&] { return dlg->Notified(0x70001); }));
    setup->SetUpdateNack(0);
    // What the box's OK does: the same image again.
    dlg->SendDBUpdateReq();
    ASSERT_TRUE(RunUntil([&] { return setup->Updates().size() == 2; }));
    const auto updates = setup->Updates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].payload, updates[1].payload);
    ASSERT_TRUE(RunUntil([&] { return dlg->Notified(0xA0000); }));
}

TEST_F(SetupSim, AResetClosesTheOpenWindowAndTheRecorderStartsAgainFromItsFactoryImage)
{
    Start();
    setup->SetFactory();
    setup->SetByte(72, 1); // a setting made since
    WhenSetupOpens([this](CRemoteSetupDlg& s) {
        EXPECT_EQ(s.Image().U8(72), 1);
        // What the reset confirmation's OK does while a window is open.
        dlg->SendDBInitReq();
    });
    dlg->Commands().OnButton(IDC_REMOTE_SETUP);
    ASSERT_TRUE(RunUntil(
        [&] { return sim->Count(sid::DB_INIT_REQ) == 1 && !OpenSetupWindow() && !Net().m_bDbBusy; }));
    Fence();
    EXPECT_EQ(sim->Count(sid::DB_UPDATE_REQ), 0u);
    EXPECT_EQ(setup->Image()[72], 0);
}

TEST_F(SetupSim, DisplayPagesAndTheSecondActionReachTheRecorderOnOk)
{
    Start();
    setup->SetByte(1, 7); // format 4.7: the action's duration through the slider
    setup->SetBE32(4464, 30);
    const Bytes served = setup->Image();
    bool onColour = false;
    WhenSetupOpens([&onColour](CRemoteSetupDlg& s) {
        auto* colour = dynamic_cast<CCameraColorPage*>(s.CurrentPage());
        onColour = colour != nullptr;
        if (colour) {
            // Brightness of the checked rows 2 and 6 from row 2's slider.
            colour->WindowProc(WM_COMMAND, MakeCommandWParam(473, BN_CLICKED), 0);
            colour->m_rowCheck[1].SetCheck(1);
            colour->m_rowCheck[5].SetCheck(1);
            colour->m_slider[1].SetPos(77);
            colour->OnSliderMoved(511);
            s.Menu(0)->OnMenuButton(452);
            auto* names = dynamic_cast<CCameraNamePage*>(s.Page(SetupPage::kCameraName));
            names->m_edit[2].selectAll();
            QTest::keyClicks(&names->m_edit[2], "dock");
            s.Menu(0)->OnMenuButton(454);
            auto* osd = dynamic_cast<COsdSetupPage*>(s.Page(SetupPage::kOsdSetup));
            osd->OpenListRow(COsdSetupPage::kRowA);
            s.ListPicker()->OnCellClicked(3);
            s.OnTab(3);
            s.Menu(3)->OnMenuButton(453);
            auto* action = dynamic_cast<CEventActionPage*>(s.Page(SetupPage::kEventActionB));
            action->OnNo(CEventActionPage::kDurationRow);
            s.SliderPicker()->OnPlus();
        }
        // OK closes the slider first: its 31 lands before the image goes.
        s.WindowProc(WM_COMMAND, MakeCommandWParam(CRemoteSetupDlg::kIdOk, BN_CLICKED), 0);
    });
    dlg->Commands().OnButton(IDC_REMOTE_SETUP);
    ASSERT_TRUE(RunUntil([&] { return dlg->Notified(0xA0000); }));
    EXPECT_TRUE(onColour) << "Setup opens on the colour page";
    const auto updates = setup->Updates();
    ASSERT_EQ(updates.size(), 1u);
    ASSERT_EQ(updates[0].payload.size(), served.size() + 4);
    const Bytes sent(updates[0].payload.begin() + 4, updates[0].payload.end());
    Bytes expected = served;
    expected[56 + 1] = 77;
    expected[56 + 5] = 77;
    const char* name = "DOCK";
    for (int i = 0; i < 5; ++i)
        expected[152 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(name[i]);
    expected[636] = 3;
    expected[4464] = 0;
    expected[4465] = 0;
    expected[4466] = 0;
    expected[4467] = 31; // big-endian on the wire
    EXPECT_EQ(Diff(served, sent), Diff(served, expected));
    EXPECT_EQ(sent, expected);
}

TEST_F(SetupSim, ATypedNameLeftWithCancelIsNotSent)
{
    Start();
    WhenSetupOpens([](CRemoteSetupDlg& s) {
        s.Menu(0)->OnMenuButton(452);
        auto* names = dynamic_cast<CCameraNamePage*>(s.Page(SetupPage::kCameraName));
        QTest::keyClicks(&names->m_edit[0], "x");
        s.WindowProc(WM_COMMAND, MakeCommandWParam(CRemoteSetupDlg::kIdCancel, BN_CLICKED), 0);
    });
    dlg->Commands().OnButton(IDC_REMOTE_SETUP);
    ASSERT_TRUE(RunUntil(
        [&] { return sim->Count(sid::DB_INFO_REQ) == 1 && !OpenSetupWindow() && !Net().m_bDbBusy; }));
    Fence();
    EXPECT_EQ(sim->Count(sid::DB_UPDATE_REQ), 0u);
}

// A camera title typed but not yet sent when the recorder goes: the window
// closes as Cancel and the operator is told the changes were not sent; one
// left untouched goes without a word.
void SetupSim::DropUnderTheWindow(bool typed)
{
    Start();
    WhenSetupOpens([this, typed](CRemoteSetupDlg& s) {
        s.Menu(0)->OnMenuButton(452);
        auto* names = dynamic_cast<CCameraNamePage*>(s.Page(SetupPage::kCameraName));
        // The patterned name fills its box: the operator shortens it.
        if (typed)
            QTest::keyClick(&names->m_edit[0], Qt::Key_Delete);
        sim->CloseClient();
        // This main window notes its notices: the disconnect they ask for is run here.
        EXPECT_TRUE(RunUntil([&] { return dlg->Notified(MakeNotifyParam(NOTIFY_DISCONNECTED, 0)); }));
        dlg->Commands().Disconnect();
    });
    dlg->Commands().OnButton(IDC_REMOTE_SETUP);
    ASSERT_TRUE(RunUntil([&] { return !dlg->IsConnected() && !OpenSetupWindow(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->Notified(MakeNotifyParam(NOTIFY_SETUP_NOT_SENT, 0)), typed);
    EXPECT_EQ(sim->Count(sid::DB_UPDATE_REQ), 0u);
}

TEST_F(SetupSim, ATypedNameCutOffByTheSessionsEndIsNamed)
{
    DropUnderTheWindow(true);
}

TEST_F(SetupSim, AnUntouchedWindowCutOffByTheSessionsEndSaysNothingMore)
{
    DropUnderTheWindow(false);
}

// The DST page asks the recorder for its clock with the header the recorder
// knows (words 1 and 2 not zero) and keeps what comes back within bounds.
TEST_F(SetupSim, TheDstPageAsksForTheRecordersClock)
{
    struct Case
    {
        bool answer;
        std::uint32_t time;
        bool changes;
        std::int64_t expected; // with the PC's zone offset 0
    } cases[] = {
        {true, 1700000000u, true, 1700000000}, {true, 0, false, 0},  {true, 0x80000000u, true, 0},
        {true, 2114380801u, true, 2114380800}, {false, 0, false, 0},
    };
    CDstSetupPage::PcClock clock;
    clock.utcNow = [] { return std::int64_t(1500000000); };
    clock.zoneOffset = [] { return 0; };
    CDstSetupPage::SetPcClockForTesting(clock);
    for (const Case& c : cases) {
        Start(0, {1, 1, 1, 1, 1, 1, 1, 1}, [c](k5sim::RecorderSim::Config& config) {
            config.recorderTime = c.time;
            config.answerTime = c.answer;
        });
        std::int64_t seen = -1;
        // The page's clock goes on by a second at each of its ticks: a slow
        // run may read it a tick or more later.
        std::int64_t ticks = 0;
        WhenSetupOpens([&](CRemoteSetupDlg& s) {
            const auto opened = std::chrono::steady_clock::now();
            s.OnTab(2);
            s.Menu(2)->OnMenuButton(456);
            auto* page = dynamic_cast<CDstSetupPage*>(s.Page(SetupPage::kDstSetup));
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(sim->WaitForCount(sid::DVR_TIME_REQ, 1, 10s)) << sim->Received().size();
            if (c.answer) {
                Fence(); // the answer went out before the fence's echo
                // Its post reaches the page with the next events.
                for (int i = 0; i < 5; ++i)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            RunUntil([&] { return !c.changes || page->ClockNow() != 1500000000; }, 10s);
            seen = page->ClockNow();
            ticks =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - opened)
                    .count();
            s.WindowProc(WM_COMMAND, MakeCommandWParam(CRemoteSetupDlg::kIdCancel, BN_CLICKED), 0);
        });
        dlg->Commands().OnButton(IDC_REMOTE_SETUP);
        ASSERT_TRUE(RunUntil([&] { return seen >= 0 && !OpenSetupWindow(); }));
        const auto requests = sim->ReceivedOf(sid::DVR_TIME_REQ);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header, (Bytes{0x00, 0x00, 0x3F, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00,
                                             0x00, 0x00, 0x00, 0x00, 0x00}));
        const std::int64_t due = c.changes ? c.expected : 1500000000;
        EXPECT_GE(seen, due) << c.time;
        EXPECT_LE(seen, due + ticks) << c.time;
        // An answer after the page closed goes nowhere.
        EXPECT_TRUE(sim->Send(sid::DVR_TIME_ACK, k5sim::BE32(1700000000u)));
        Fence();
        TearDown();
        setup.reset();
        sim.reset();
    }
    CDstSetupPage::SetPcClockForTesting({});
}

TEST_F(SetupSim, InitializeAsksTheMainWindowWhichSendsTheReset)
{
    Start();
    setup->SetFactory();
    WhenSetupOpens([this](CRemoteSetupDlg& s) {
        s.OnTab(2);
        auto* page = dynamic_cast<CBasicSetupPage*>(s.Page(SetupPage::kBasicSetup));
        ASSERT_NE(page, nullptr);
        page->OnInitialize();
        ASSERT_TRUE(RunUntil([&] { return dlg->Notified(0x100000); }));
        // The confirmation's OK.
        dlg->SendDBInitReq();
    });
    dlg->Commands().OnButton(IDC_REMOTE_SETUP);
    ASSERT_TRUE(RunUntil([&] { return sim->Count(sid::DB_INIT_REQ) == 1 && !OpenSetupWindow(); }));
    EXPECT_EQ(sim->Count(sid::DB_UPDATE_REQ), 0u);
}

// Through the menus: a language from a table with a gap, the standard on 8
// channels, an account's level, a DST rule, the NTP server name and the zone;
// the update differs from the served image in exactly those bytes.
TEST_F(SetupSim, SystemPagesThroughTheMenusReachTheRecorder)
{
    sim = nullptr;
    k5sim::RecorderSim::Config config;
    config.hello.channelNum = 8;
    sim = std::make_unique<k5sim::RecorderSim>(config);
    setup = std::make_unique<k5sim::SimSetup>(*sim, 7000, 4, 8);
    for (std::size_t off : {2u, 2660u, 4140u, 4141u, 4144u, 3204u, 3205u, 5691u})
        setup->SetByte(off, 0);
    setup->SetByte(4141, 1);
    setup->SetByte(4144, 1);
    setup->SetByte(644, 0);
    sim->OnHello([](k5sim::RecorderSim& s) {
        s.Send(sid::RIGHT_CHANGE, RightsFor("admin"));
        s.Send(sid::SYS_ETC_INFO, k5sim::BuildSysEtcInfo({1, 0, 4, 3}));
    });
    ASSERT_TRUE(sim->Start());
    k5sim::SimTimeServer timeServer;
    ASSERT_TRUE(timeServer.Start());
    timeServer.SetTime(1800000000);
    TimeServerConfig tc;
    tc.host1 = "127.0.0.1";
    tc.port = timeServer.Port();
    CNtpSetupPage::SetTimeServerForTesting(tc);
    int confirms = 0;
    CDstSetupPage::SetConfirmForTesting([&confirms] {
        ++confirms;
        return false;
    });
    dialog->script = TypeServer("127.0.0.1", sim->Port(), "admin", "pw", "Yard");
    // The pages' value cells need their texts: the built bundle.
    dlg = std::make_unique<MainWindow>(BundledDeps(dialog));
    dlg->Commands().SetPause(0ms, [](std::chrono::milliseconds) {});
    ASSERT_TRUE(dlg->Create());
    ASSERT_TRUE(RunUntil([&] { return Net().m_bLogin && Net().HasRight(RIGHT_SEARCH); }));
    const Bytes served = setup->Image();

    WhenSetupOpens([](CRemoteSetupDlg& s) {
        s.OnTab(2); // the basic page opens first
        auto* basic = dynamic_cast<CBasicSetupPage*>(s.Page(SetupPage::kBasicSetup));
        ASSERT_NE(basic, nullptr);
        basic->OnLanguage();
        ASSERT_NE(s.ListPicker(), nullptr);
        EXPECT_EQ(s.ListPicker()->Request().Count, 3);
        ASSERT_NE(s.ListPicker(), nullptr) << s.Caps().userIndex << s.Caps().userMatched;
        s.ListPicker()->OnCellClicked(1); // German, entry 2
        basic->OnVideoStandard();
        ASSERT_NE(s.ListPicker(), nullptr) << s.Caps().userIndex << s.Caps().userMatched;
        s.ListPicker()->OnCellClicked(1); // PAL
        s.Menu(2)->OnMenuButton(451);
        auto* account = dynamic_cast<CClientAccountPage*>(s.Page(SetupPage::kClientAccount));
        ASSERT_NE(account, nullptr);
        account->OpenPicker(CClientAccountPage::kUser);
        ASSERT_NE(s.ListPicker(), nullptr) << s.Caps().userIndex << s.Caps().userMatched;
        s.ListPicker()->OnCellClicked(3);
        account->OpenPicker(CClientAccountPage::kLevel);
        ASSERT_NE(s.ListPicker(), nullptr) << s.Caps().userIndex << s.Caps().userMatched;
        s.ListPicker()->OnCellClicked(1);
        s.Menu(2)->OnMenuButton(456);
        auto* dst = dynamic_cast<CDstSetupPage*>(s.Page(SetupPage::kDstSetup));
        ASSERT_NE(dst, nullptr);
        dst->OpenItem(CDstSetupPage::kMode);
        ASSERT_NE(s.ListPicker(), nullptr) << s.Caps().userIndex << s.Caps().userMatched;
        s.ListPicker()->OnCellClicked(1); // user rule, weekday form
        s.Menu(2)->OnMenuButton(457);
        auto* ntp = dynamic_cast<CNtpSetupPage*>(s.Page(SetupPage::kNtpSetup));
        ASSERT_NE(ntp, nullptr);
        ntp->m_edit.SetWindowText("ntp.invalid");
        ntp->ShowZoneTab();
        ntp->OpenItem(CNtpSetupPage::kZone);
        ASSERT_NE(s.ListPicker(), nullptr) << s.Caps().userIndex << s.Caps().userMatched;
        s.ListPicker()->OnCellClicked(9); // +8:00
        s.WindowProc(WM_COMMAND, MakeCommandWParam(CRemoteSetupDlg::kIdOk, BN_CLICKED), 0);
    });
    dlg->Commands().OnButton(IDC_REMOTE_SETUP);
    ASSERT_TRUE(RunUntil([&] { return dlg->Notified(0xA0000); }));
    CNtpSetupPage::SetTimeServerForTesting(std::nullopt);
    CDstSetupPage::SetConfirmForTesting({});
    EXPECT_EQ(confirms, 0);
    const auto updates = setup->Updates();
    ASSERT_EQ(updates.size(), 1u);
    const Bytes sent(updates[0].payload.begin() + 4, updates[0].payload.end());

    // What each change should have written, on a copy of the served image.
    SetupDbImage expected{};
    std::copy_n(served.begin(), std::min(served.size(), expected.size()), expected.begin());
    ConvertDbToHost(expected.data());
    ImageRef e(expected);
    e.Set(SetupDb::Language, 2);
    RebuildRatesForStandard(e, 1, 8, false);
    e.Set(SetupDb::UserLevel, 3, 1);
    e.Set(SetupDb::DstMode, 1);
    e.Set(SetupDb::DstRuleForm, 0);
    {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        const int year = tm.tm_year + 1900;
        for (const SetupDb::Field* f : {&SetupDb::DstStart, &SetupDb::DstEnd}) {
            const int day = NthWeekdayDay(year, static_cast<int>(e.Get(*f, 0)),
                                          static_cast<int>(e.Get(*f, 1)), static_cast<int>(e.Get(*f, 2)));
            e.Set(*f, 3, static_cast<std::uint32_t>(day - 1));
        }
    }
    e.SetText(SetupDb::NtpServerName, 0, "ntp.invalid");
    e.Set(SetupDb::TimeZoneIndex, 9);
    ConvertDbToNetwork(expected.data());
    EXPECT_EQ(Diff(Bytes(expected.begin(), expected.end()), sent), std::set<std::size_t>{});
    EXPECT_FALSE(Diff(served, sent).empty());
}

// The logged-in index is the row of the recorder's rights table that matched
// the login: rows 0 and 1 may change live channels, rows 2 and 6 may not.
TEST_F(SetupSim, TheMatchedRightsRowDecidesWhoEditsAccounts)
{
    for (int row : {0, 1, 2, 6}) {
        k5sim::RecorderSim::Config config;
        sim = std::make_unique<k5sim::RecorderSim>(config);
        setup = std::make_unique<k5sim::SimSetup>(*sim, 7000, 5, 0);
        for (std::size_t u = 0; u < 8; ++u)
            setup->SetByte(6616 + 16 * u, 1); // every account may watch channel 1
        sim->OnHello([row](k5sim::RecorderSim& s) {
            std::vector<k5sim::UserRow> rows(7);
            for (int u = 0; u < 7; ++u) {
                rows[static_cast<std::size_t>(u)].name = "user" + std::to_string(u);
                rows[static_cast<std::size_t>(u)].password = "pw" + std::to_string(u);
            }
            rows[static_cast<std::size_t>(row)].name = "admin";
            rows[static_cast<std::size_t>(row)].password = "pw";
            s.Send(sid::RIGHT_CHANGE, k5sim::BuildRightChange(rows));
        });
        ASSERT_TRUE(sim->Start());
        dialog->script = TypeServer("127.0.0.1", sim->Port(), "admin", "pw", "Yard");
        dlg = std::make_unique<MainWindow>(dialog);
        dlg->SetNetTimings(timings);
        dlg->Commands().SetPause(0ms, [](std::chrono::milliseconds) {});
        ASSERT_TRUE(dlg->Create());
        // What the window takes as it opens: the row the rights matched, with
        // the right to open it.
        ASSERT_TRUE(RunUntil(
            [&] { return Net().m_bLogin && Net().UserMatched() && Net().HasRight(RIGHT_REMOTE_SETUP); }));
        ASSERT_EQ(Net().UserIndex(), row);
        int logged = -2;
        WhenSetupOpens([&logged, row](CRemoteSetupDlg& s) {
            EXPECT_TRUE(s.Caps().userMatched);
            EXPECT_EQ(s.Caps().userIndex, row) << "the window took another row than the session's";
            s.OnTab(2);
            s.Menu(2)->OnMenuButton(451);
            auto* account = dynamic_cast<CClientAccountPage*>(s.Page(SetupPage::kClientAccount));
            ASSERT_NE(account, nullptr);
            logged = account->LoggedIn();
            account->OnLiveChannels();
            auto* live = dynamic_cast<CChannelOnOffPage*>(s.Page(SetupPage::kAccountChannel));
            ASSERT_NE(live, nullptr);
            // The account page opened on the logged-in account itself.
            live->OnRowOff(0);
            s.WindowProc(WM_COMMAND, MakeCommandWParam(CRemoteSetupDlg::kIdOk, BN_CLICKED), 0);
        });
        dlg->Commands().OnButton(IDC_REMOTE_SETUP);
        ASSERT_TRUE(RunUntil([&] { return logged != -2 && !OpenSetupWindow(); }));
        EXPECT_EQ(logged, row);
        Fence();
        const auto updates = setup->Updates();
        ASSERT_EQ(updates.size(), 1u) << row;
        const Bytes sent(updates[0].payload.begin() + 4, updates[0].payload.end());
        const std::size_t channel1 = 6616 + 16 * static_cast<std::size_t>(row);
        EXPECT_EQ(sent[channel1], row <= 1 ? 0 : 1) << row;
        TearDown();
        setup.reset();
        sim.reset();
    }
}
