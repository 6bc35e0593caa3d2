// The demo's reconnect, as an operator does it on the shown main window: live
// video of every channel, the Connect button (the plug) pressed to
// disconnect, OK on the notice, the Connect button again with the same
// values in the connect dialog, and live video again from the same recorder.
// Also the other order of the same steps: the next session begun before the
// ended one's notice was handled, as a quick hand can do it.
#include "MainWindowSim.h"
#include "SetupWindowSim.h"
#include "SimLive.h"
#include "SimLiveStreams.h"
#include "app/NotifyTable.h"
#include "app/SkinMessageDlg.h"
#include "video/VideoGridDlg.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace mainsim;
namespace sid = k5sim::id;

std::array<std::uint64_t, 16> Published(CClientDlg& dlg)
{
    std::array<std::uint64_t, 16> p{};
    for (int ch = 0; ch < 16 && dlg.m_pVideoWnd; ++ch)
        p[static_cast<std::size_t>(ch)] = dlg.m_pVideoWnd->GetPaintStats(ch).published;
    return p;
}

// Every channel published a picture since `before`.
bool AllShowSince(CClientDlg& dlg, const std::array<std::uint64_t, 16>& before)
{
    const auto now = Published(dlg);
    for (std::size_t ch = 0; ch < 16; ++ch) {
        if (now[ch] <= before[ch])
            return false;
    }
    return true;
}

void Press(QWidget& button)
{
    ASSERT_TRUE(button.isVisible());
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, button.rect().center());
}

// A scratch home, a recorder streaming 16 live channels, and the connect
// dialog typed with its address and account.
struct LiveRecorder
{
    explicit LiveRecorder(const k5sim::RecorderSim::Config& config = {}) : sim(config), live(sim)
    {
        for (int ch = 0; ch < 16; ++ch)
            live.SetStream(ch, k5sim::MakePatternStream(ch, 352, 288, 10, 5));
    }
    bool Start()
    {
        if (!sim.Start())
            return false;
        dialog->script = TypeServer("127.0.0.1", sim.Port(), "admin", "1234", std::string());
        return true;
    }
    // The built bundle (the buttons have their bitmaps and sizes, the notice
    // its text) and the real decoder.
    ClientDeps Deps() const
    {
        ClientDeps deps = BundledDeps(dialog);
        deps.loadDecoder = DecodingDeps(dialog).loadDecoder;
        return deps;
    }

    Scratch scratch;
    k5sim::RecorderSim sim;
    k5sim::SimLive live;
    std::shared_ptr<FakeConnectDialog> dialog = std::make_shared<FakeConnectDialog>();
};

TEST(ReconnectSim, ThePlugDisconnectsAndConnectsAgainToLiveVideo)
{
    LiveRecorder recorder;
    ASSERT_TRUE(recorder.Start());
    k5sim::RecorderSim& sim = recorder.sim;
    const auto& dialog = recorder.dialog;
    ClientDeps deps = recorder.Deps();
    OperatorWindow dlg(deps);
    // No command line: start-up opens the connect dialog, whose OK connects.
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    ASSERT_EQ(dialog->runs, 1);
    ASSERT_TRUE(RunUntil([&] { return AllShowSince(dlg, {}); }));

    // The plug while connected: the session ends and the notice says so.
    QString noticeText;
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
        CSkinMessageDlg* box = dlg.m_pMessageDlg;
        if (!box || !box->isVisible())
            return;
        boxWatch.stop();
        noticeText = box->m_szLine[0];
        QTest::mouseClick(&box->m_btnOk, Qt::LeftButton, Qt::NoModifier, box->m_btnOk.rect().center());
    });
    boxWatch.start(10);
    Press(dlg.m_btnConnect);
    EXPECT_FALSE(dlg.IsConnected());
    ASSERT_TRUE(RunUntil([&] { return !boxWatch.isActive() && !dlg.m_pMessageDlg; }));
    EXPECT_EQ(noticeText, QStringLiteral("Disconnected from the recorder."));
    ASSERT_TRUE(sim.WaitForSessionsEnded(1));
    EXPECT_EQ(dialog->runs, 1) << "disconnecting asks nothing";

    // The plug again: the dialog with the same values, and live video again
    // from the recorder that took the next session.
    const auto before = Published(dlg);
    Press(dlg.m_btnConnect);
    EXPECT_EQ(dialog->runs, 2);
    ASSERT_TRUE(dlg.IsConnected());
    ASSERT_TRUE(RunUntil([&] { return AllShowSince(dlg, before); }));
    EXPECT_EQ(sim.Connections(), 2u);
    EXPECT_EQ(sim.Turned(), 0u);
    EXPECT_EQ(sim.Count(sid::HELLO), 2u);
}

// The main window with every notice answered OK at once and its first line kept.
class QuickOkWindow : public CClientDlg
{
public:
    explicit QuickOkWindow(const ClientDeps& deps) : CClientDlg(nullptr, deps) {}
    ~QuickOkWindow() override
    {
        Shutdown();
        DestroyWindow();
    }
    int RunNotifyBox(WndHandle, const MessageBoxContent& content) override
    {
        notices.push_back(content.text[0]);
        return kNotifyBoxOk;
    }
    std::vector<QString> notices;
};

TEST(ReconnectSim, TheEndedSessionsNoticeLeavesTheNextSessionRunning)
{
    LiveRecorder recorder;
    ASSERT_TRUE(recorder.Start());
    k5sim::RecorderSim& sim = recorder.sim;
    const auto& dialog = recorder.dialog;
    ClientDeps deps = recorder.Deps();
    QuickOkWindow dlg(deps);
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(dlg.IsConnected());
    ASSERT_TRUE(RunUntil([&] { return AllShowSince(dlg, {}); }));

    // Disconnect, and Connect again before the GUI thread has run once in
    // between: the first session's end, told by its receive thread as it
    // stopped, is still queued when the second session begins.
    dlg.OnConnect();
    ASSERT_FALSE(dlg.IsConnected());
    EXPECT_TRUE(dlg.notices.empty());
    // The recorder takes the next session only once the first has ended there.
    ASSERT_TRUE(sim.WaitForSessionsEnded(1));
    const auto before = Published(dlg);
    dlg.OnConnect();
    ASSERT_EQ(dialog->runs, 2);
    ASSERT_TRUE(dlg.IsConnected());
    const std::shared_ptr<CNetClient> second = dlg.m_pNetClient;

    // The first session's end is told; the second session goes on to live video.
    ASSERT_TRUE(RunUntil([&] { return !dlg.notices.empty(); }));
    EXPECT_EQ(dlg.notices[0], QStringLiteral("Disconnected from the recorder."));
    EXPECT_EQ(dlg.m_pNetClient.get(), second.get()) << "the notice of the first session ended the second";
    ASSERT_TRUE(RunUntil([&] { return AllShowSince(dlg, before) || !dlg.IsConnected(); }));
    EXPECT_TRUE(dlg.IsConnected());
    EXPECT_TRUE(AllShowSince(dlg, before));
    EXPECT_EQ(dlg.notices.size(), 1u);
    EXPECT_EQ(sim.Connections(), 2u);
    EXPECT_EQ(sim.Turned(), 0u);
}

// The live start a session asks for at its hello runs on the GUI thread; when
// the operator connects again before it ran, it finds the next session, whose
// hello the recorder has not answered yet. It is that session's no more: it
// sends nothing, and the next session's own live start brings live video.
TEST(ReconnectSim, TheEndedSessionsLiveStartLeavesTheNextSessionsOwn)
{
    k5sim::RecorderSim::Config config;
    // A request sent before the login is taken is lost, as with a recorder.
    config.ignoreBeforeLogin = true;
    LiveRecorder recorder(config);
    ASSERT_TRUE(recorder.Start());
    k5sim::RecorderSim& sim = recorder.sim;
    const auto& dialog = recorder.dialog;
    ClientDeps deps = recorder.Deps();
    QuickOkWindow dlg(deps);
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(dlg.IsConnected());
    // The keep-alive starts after the hello asked for live view: the first
    // session's live start is queued, and the GUI thread has not run it.
    ASSERT_TRUE(sim.WaitForCount(sid::ALIVE_REQ, 1));
    ASSERT_EQ(sim.Count(sid::LIVE_REQ), 0u);

    // Disconnect and Connect again; the recorder holds the second hello.
    dlg.OnConnect();
    ASSERT_FALSE(dlg.IsConnected());
    ASSERT_TRUE(sim.WaitForSessionsEnded(1));
    sim.HoldHellos(true);
    const auto before = Published(dlg);
    dlg.OnConnect();
    ASSERT_EQ(dialog->runs, 2);
    ASSERT_TRUE(dlg.IsConnected());
    const std::shared_ptr<CNetClient> second = dlg.m_pNetClient;
    ASSERT_TRUE(sim.WaitForCount(sid::HELLO, 2));

    // The first session's live start runs now, during the second session.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(second->m_bLiveReqPending) << "the first session's live start was sent in the second";

    // The recorder takes the login; the second session asks for live view itself.
    // (The hello is recorded before the recorder's thread holds it: the
    // answer waits until it is held, and only then are hellos let go.)
    ASSERT_TRUE(sim.AnswerHeldHello());
    sim.HoldHellos(false);
    ASSERT_TRUE(RunUntil([&] { return AllShowSince(dlg, before) || !dlg.IsConnected(); }));
    EXPECT_TRUE(dlg.IsConnected());
    EXPECT_EQ(dlg.m_pNetClient.get(), second.get());
    EXPECT_TRUE(AllShowSince(dlg, before));
    // Only the second session's own request went out, after its login.
    EXPECT_EQ(sim.Count(sid::LIVE_REQ), 1u);
    EXPECT_EQ(sim.Connections(), 2u);
}

} // namespace
