// How a download ended, as the operator reads it on the shown main window
// against the recorder simulator, with live view (or a remote playback)
// running beside it: a cut download is never told as complete, and frames
// that come after the bar's Stop are never called damaged.
#include "../BackupTestFiles.h"
#include "MainWindowSim.h"
#include "SetupWindowSim.h"
#include "SimTransfer.h"
#include "app/SkinMessageDlg.h"
#include "app/TransferBar.h"

#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

// The texts of a failed comparison, readable.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace mainsim;
namespace sid = k5sim::id;

// 2008-01-01 00:00:00, where the simulator's recordings start.
constexpr std::uint32_t kStart = 1199145600u;

class DownloadEndSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int ch = 0; ch < 4; ++ch)
            live.SetStream(ch, PlainStream(50));
        live.Live().channels = 0x000F;
        live.Play().channels = 0x000F;
        sim.OnHello([](k5sim::RecorderSim& s) { s.Send(sid::RIGHT_CHANGE, RightsFor("admin")); });
        ASSERT_TRUE(sim.Start());
        dialog->script = TypeServer("127.0.0.1", sim.Port(), "admin", "pw", "Yard");
        ClientDeps deps = BundledDeps(dialog);
        // A recorder that echoed keep-alives and then says nothing for 300 ms
        // is taken for dead.
        deps.netTimings.keepAlive = 50ms;
        deps.netTimings.silenceLimit = 300ms;
        dlg = std::make_unique<OperatorWindow>(deps);
        dlg->Commands().SetPause(std::chrono::milliseconds(0), [](std::chrono::milliseconds) {});
        ASSERT_TRUE(dlg->Create());
        dlg->show();
        ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
        // Every box shown: its lines, then OK.
        QObject::connect(&watch, &QTimer::timeout, [this] {
            CSkinMessageDlg* box = dlg->m_pMessageDlg;
            if (!box || !box->isVisible() || box == lastBox)
                return;
            lastBox = box;
            boxes.push_back(LinesOf(*box));
            Click(box->m_btnOk);
        });
        watch.start(10);
    }
    void TearDown() override
    {
        watch.stop();
        dlg.reset();
    }
    void WaitLoggedIn()
    {
        ASSERT_TRUE(RunUntil([&] {
            return dlg->IsConnected() && dlg->m_pNetClient->HasRight(RIGHT_REBOOT) &&
                   dlg->m_pNetClient->m_bLive;
        }));
    }
    CNetClient& Net() { return *dlg->m_pNetClient; }

    // A download of channels 0 and 1 into the data folder; the simulator
    // holds its stream after `hold` frames.
    void StartDownload(const std::string& name, std::size_t hold,
                       std::shared_ptr<IBackupFileSystem> files = nullptr)
    {
        transfer.Config().frames = 300;
        transfer.Config().holdAfter = hold;
        const std::size_t streams = transfer.Streams();
        BackupSetOptions o;
        o.folder = scratch.Location() + "/Download";
        o.name = name;
        o.fileSystem = std::move(files);
        const k5sim::Bytes range = k5sim::SimTransfer::RangeBody(0x3, kStart, 0);
        std::array<std::uint8_t, 24> body{};
        std::copy(range.begin(), range.end(), body.begin());
        ASSERT_TRUE(Net().StartBackup(100, o, body));
        ASSERT_TRUE(transfer.WaitStreams(streams + 1));
        ASSERT_TRUE(transfer.WaitFramesSent(hold));
        ASSERT_TRUE(RunUntil([&] { return dlg->m_pTransferBarDlg != nullptr; }));
    }

    // The notice of a closed download: the first box shown from `mark` on
    // whose first line is one of the download texts.
    std::vector<QString> DownloadNotice(std::size_t mark)
    {
        std::vector<QString> found;
        RunUntil([&] {
            for (std::size_t i = mark; i < boxes.size(); ++i) {
                const QString& first = boxes[i].empty() ? QString() : boxes[i][0];
                if (first.startsWith(QStringLiteral("Download")) ||
                    first.startsWith(QStringLiteral("Connection ended"))) {
                    found = boxes[i];
                    return !dlg->m_pMessageDlg;
                }
            }
            return false;
        });
        return found;
    }

    Scratch scratch;
    k5sim::RecorderSim sim;
    k5sim::SimLive live{sim};
    k5sim::SimTransfer transfer{sim};
    std::shared_ptr<FakeConnectDialog> dialog = std::make_shared<FakeConnectDialog>();
    std::unique_ptr<OperatorWindow> dlg;
    QTimer watch;
    QPointer<CSkinMessageDlg> lastBox;
    std::vector<std::vector<QString>> boxes;
};

// The session ends under a download while live view or a playback streams:
// the recorder goes, hangs, or the operator disconnects.
TEST_F(DownloadEndSim, CutDownloadsAreToldAsCut)
{
    enum Cut
    {
        RecorderGone,
        Hang,
        Disconnect,
    };
    struct Case
    {
        const char* name;
        bool playback;
        Cut cut;
        const char* first;
    };
    const Case cases[] = {
        {"live_gone", false, RecorderGone, "Connection ended: download cut."},
        {"live_hang", false, Hang, "Connection ended: download cut."},
        {"live_disconnect", false, Disconnect, "Download stopped (Disconnect)."},
        {"play_gone", true, RecorderGone, "Connection ended: download cut."},
        {"play_hang", true, Hang, "Connection ended: download cut."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!dlg->IsConnected()) {
            Click(dlg->m_btnConnect);
            ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
        }
        if (c.playback) {
            const std::uint8_t body[24] = {};
            ASSERT_TRUE(Net().Send(sid::PLAY_ON_REQ, body, sizeof body));
            ASSERT_TRUE(RunUntil([&] { return Net().m_bPlay.load(); }));
        }
        ASSERT_NO_FATAL_FAILURE(StartDownload(c.name, 30));
        const std::size_t mark = boxes.size();
        if (c.cut == RecorderGone)
            sim.CloseClient();
        else if (c.cut == Hang)
            sim.Hang();
        else
            Click(dlg->m_btnConnect);
        ASSERT_TRUE(RunUntil([&] { return !dlg->IsConnected(); }));
        const std::vector<QString> notice = DownloadNotice(mark);
        EXPECT_EQ(notice, (std::vector<QString>{QString::fromUtf8(c.first),
                                                QStringLiteral("Kept as %1, sets: 1").arg(c.name)}));
        EXPECT_FALSE(dlg->m_pTransferBarDlg);
        transfer.Release();
        ASSERT_TRUE(transfer.WaitStreamEnd());
    }
}

// A download stopped with the bar's Stop while the recorder streams on (it
// is slow to stop): the frames after the Stop are not written and nothing
// is called damaged. The next download of the same session is then cut by
// the recorder going, and says so, not "(Stop)".
TEST_F(DownloadEndSim, StopSaysNoDamageAndTheNextDownloadItsOwnEnd)
{
    sim.SetHandler(102, [](k5sim::RecorderSim&, const k5sim::Message&) {});
    auto memory = std::make_shared<CMemoryBackupFileSystem>();
    // The disk holds the writer, so the Stop waits for it while the rest of
    // the stream comes in; released once all of it has arrived.
    memory->HoldWrites(true);
    // Let go whatever happens, so that no step waits for the disk for ever.
    const std::shared_ptr<void> unhold(nullptr, [memory](void*) { memory->HoldWrites(false); });
    ASSERT_NO_FATAL_FAILURE(StartDownload("first", 30, memory));
    CNetClient* net = dlg->m_pNetClient.get();
    std::thread release([&] {
        const auto until = std::chrono::steady_clock::now() + kStuckWindowLimit;
        auto waitFor = [&](const std::function<bool()>& done) {
            while (!done() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(1ms);
        };
        waitFor([&] { return !net->HasWorker(kSlotBackupWriter); });
        transfer.Release();
        transfer.WaitStreamEnd();
        const std::uint64_t after = transfer.GoodFrames().size() - 30;
        waitFor([&] { return net->TransFramesUnwritten() >= after; });
        memory->HoldWrites(false);
    });
    std::size_t mark = boxes.size();
    Click(dlg->m_pTransferBarDlg->m_btnStop);
    release.join();
    EXPECT_EQ(DownloadNotice(mark), (std::vector<QString>{QStringLiteral("Download stopped (Stop)."),
                                                          QStringLiteral("Kept as first, sets: 1")}));
    EXPECT_EQ(net->TransFramesDamaged(), 0u);
    EXPECT_EQ(net->TransFramesUnwritten(), 270u);
    // The end message of the stream that went on has been taken too (it
    // sends one more TRANS_OFF_REQ) before the next download starts.
    ASSERT_TRUE(RunUntil([&] { return sim.Count(102) >= 2; }));

    ASSERT_NO_FATAL_FAILURE(StartDownload("second", 30));
    mark = boxes.size();
    sim.CloseClient();
    ASSERT_TRUE(RunUntil([&] { return !dlg->IsConnected(); }));
    EXPECT_EQ(DownloadNotice(mark), (std::vector<QString>{QStringLiteral("Connection ended: download cut."),
                                                          QStringLiteral("Kept as second, sets: 1")}));
    transfer.Release();
}

} // namespace
