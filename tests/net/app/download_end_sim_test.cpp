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

#include <QFontMetrics>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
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
        // A recorder that echoed keep-alives and then says nothing for 2 s
        // is taken for dead: a silence no busy machine keeps the simulator's
        // threads from sending for. Under 300 ms, a simulator starved of the
        // processor that long ended the session by itself, before a case's
        // own cut or right after its login. No case here needs a stall to
        // outlast the limit; a hang is told once it has passed.
        deps.netTimings.keepAlive = 50ms;
        deps.netTimings.silenceLimit = 2s;
        // A stopped stream that the simulator holds is never taken to have
        // ended by its quiet.
        deps.netTimings.stoppedTailQuiet = 10min;
        dlg = std::make_unique<OperatorWindow>(deps);
        dlg->Commands().SetPause(std::chrono::milliseconds(0), [](std::chrono::milliseconds) {});
        ASSERT_TRUE(dlg->Create());
        dlg->show();
        ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
        // Every box shown: its lines, then OK (unless the test keeps boxes
        // open for a while).
        QObject::connect(&watch, &QTimer::timeout, [this] {
            CSkinMessageDlg* box = dlg->m_pMessageDlg;
            if (!box || !box->isVisible())
                return;
            if (box != lastBox) {
                lastBox = box;
                boxes.push_back(LinesOf(*box));
            }
            // Steps a test takes while a box stays open run inside the box's
            // own loop; OK follows once they are done.
            if (whileOpen) {
                const std::function<void()> steps = std::move(whileOpen);
                whileOpen = nullptr;
                steps();
                answerBoxes = true;
            }
            if (answerBoxes && box != answered) {
                answered = box;
                Click(box->m_btnOk);
            }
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
        // A bar still open is an earlier download's, whose writer still writes.
        const WndHandle before = dlg->m_pTransferBarDlg ? dlg->m_pTransferBarDlg->Handle() : WndHandle();
        ASSERT_TRUE(Net().StartBackup(100, o, body));
        ASSERT_TRUE(transfer.WaitStreams(streams + 1));
        ASSERT_TRUE(transfer.WaitFramesSent(hold));
        ASSERT_TRUE(RunUntil([&] { return dlg->m_pTransferBarDlg && dlg->m_pTransferBarDlg->Handle() != before; }));
    }

    // The notice of a closed download: the first box shown from `mark` on
    // whose first line is one of the download texts.
    std::vector<QString> DownloadNotice(std::size_t mark) { return DownloadNoticeOf(boxes, mark, *dlg); }

    Scratch scratch;
    k5sim::RecorderSim sim;
    k5sim::SimLive live{sim};
    k5sim::SimTransfer transfer{sim};
    std::shared_ptr<FakeConnectDialog> dialog = std::make_shared<FakeConnectDialog>();
    std::unique_ptr<OperatorWindow> dlg;
    QTimer watch;
    QPointer<CSkinMessageDlg> lastBox;
    QPointer<CSkinMessageDlg> answered;
    bool answerBoxes = true;
    std::function<void()> whileOpen;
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
// is slow to stop: the rest of the stream and its end message come before
// its answer to the stop) and the disk holds the writer: the Stop returns at
// once, the bar stays with what is left to write, and only once the writer
// has written it comes the notice; the frames after the Stop are not written
// and nothing is called damaged. The next download, started at once while
// the first stream still comes, waits for that stream's end with a line on
// its bar, holds only its own frames, is not complete by the first stream's
// end message, and is told by its own end: cut by the recorder going.
TEST_F(DownloadEndSim, StopSaysNoDamageAndTheNextDownloadItsOwnEnd)
{
    transfer.Config().streamsOnAfterStop = true;
    auto memory = std::make_shared<CMemoryBackupFileSystem>();
    memory->HoldWrites(true);
    // Let go whatever happens, so that no step waits for the disk for ever.
    const std::shared_ptr<void> unhold(nullptr, [memory](void*) { memory->HoldWrites(false); });
    ASSERT_NO_FATAL_FAILURE(StartDownload("first", 30, memory));
    CNetClient* net = dlg->m_pNetClient.get();
    // Every frame sent before the hold has reached the client (a busy
    // machine may still have some in the socket): what comes after the Stop
    // is then exactly the rest of the stream.
    ASSERT_TRUE(RunUntil([&] { return net->TransFramesQueued() == 30; }));
    std::size_t mark = boxes.size();
    Click(dlg->m_pTransferBarDlg->m_btnStop);
    // Back at once, the writer still held: the bar says what it waits for.
    ASSERT_TRUE(dlg->m_pTransferBarDlg);
    EXPECT_FALSE(dlg->m_pTransferBarDlg->m_btnStop.m_bEnabled);
    ASSERT_TRUE(RunUntil([&] {
        return dlg->m_pTransferBarDlg && dlg->m_pTransferBarDlg->m_progress.ShownText().startsWith(
                                             QStringLiteral("first: Waiting for the disk... "));
    })) << (dlg->m_pTransferBarDlg ? dlg->m_pTransferBarDlg->m_progress.ShownText().toStdString() : "no bar");

    // The next download at once, while the recorder still holds the rest
    // of the first stream: its request waits for that stream's end, and its
    // bar says so. Let go, the first stream's rest and end message come,
    // and then the next stream, which the recorder holds after 30 frames.
    const std::size_t asked = sim.Count(sid::TRANS_DATA_REQ);
    auto secondDisk = std::make_shared<CMemoryBackupFileSystem>();
    const WndHandle firstBar = dlg->m_pTransferBarDlg->Handle();
    {
        BackupSetOptions o;
        o.folder = scratch.Location() + "/Download";
        o.name = "second";
        o.fileSystem = secondDisk;
        const k5sim::Bytes range = k5sim::SimTransfer::RangeBody(0x3, kStart, 0);
        std::array<std::uint8_t, 24> body{};
        std::copy(range.begin(), range.end(), body.begin());
        ASSERT_TRUE(Net().StartBackup(100, o, body));
    }
    ASSERT_TRUE(RunUntil([&] {
        return dlg->m_pTransferBarDlg && dlg->m_pTransferBarDlg->Handle() != firstBar &&
               dlg->m_pTransferBarDlg->m_progress.ShownText() ==
                   QStringLiteral("second: waiting for the last download to end");
    })) << (dlg->m_pTransferBarDlg ? dlg->m_pTransferBarDlg->m_progress.ShownText().toStdString() : "no bar");
    {
        // The line fits the bar whole.
        const CSkinProgress& line = dlg->m_pTransferBarDlg->m_progress;
        EXPECT_LE(QFontMetrics(line.font()).horizontalAdvance(line.ShownText()), line.width());
    }
    EXPECT_EQ(sim.Count(sid::TRANS_DATA_REQ), asked) << "asked behind the first stream";
    const std::size_t streams = transfer.Streams();
    transfer.Release();
    ASSERT_TRUE(transfer.WaitStreams(streams + 1));
    ASSERT_TRUE(transfer.WaitFramesSent(30));
    CTransferBarDlg* bar = dlg->m_pTransferBarDlg.get();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(RunUntil([&] { return bar->m_progress.ShownText().startsWith(QStringLiteral("second: ")) &&
                                      !bar->m_progress.ShownText().contains(QStringLiteral("last download")); }))
        << bar->m_progress.ShownText().toStdString();
    // Everything sent so far has been taken: the first stream's 300 frames
    // and the next one's 30.
    ASSERT_TRUE(RunUntil([&] { return net->TransFramesQueued() + net->TransFramesUnwritten() == 330; }))
        << net->TransFramesQueued() << " queued, " << net->TransFramesUnwritten() << " unwritten";
    EXPECT_EQ(net->TransFramesQueued(), 60u) << "30 of the first, 30 of the next";
    EXPECT_EQ(net->TransFramesUnwritten(), 270u) << "the first stream's rest";
    EXPECT_EQ(net->TransFramesDamaged(), 0u);
    // The first stream's end message ended nothing: the next download runs.
    EXPECT_TRUE(net->m_bTrans);
    EXPECT_TRUE(bar->m_btnStop.m_bEnabled);
    for (std::size_t i = mark; i < boxes.size(); ++i)
        EXPECT_FALSE(!boxes[i].empty() && boxes[i][0].startsWith(QStringLiteral("Download")))
            << boxes[i][0].toStdString();

    memory->HoldWrites(false);
    EXPECT_EQ(DownloadNotice(mark), (std::vector<QString>{QStringLiteral("Download stopped (Stop)."),
                                                          QStringLiteral("Kept as first, sets: 1")}));
    backup_reader::Set first;
    ASSERT_TRUE(ReadStoredSet(*memory, scratch.Location() + "/Download", "first", first));
    EXPECT_EQ(first.frames.size(), 30u);
    EXPECT_EQ(dlg->m_pTransferBarDlg.get(), bar) << "the first writer's end leaves the next bar";

    const std::vector<k5sim::Bytes> own = transfer.GoodFrames();
    ASSERT_EQ(own.size(), 30u);
    mark = boxes.size();
    sim.CloseClient();
    ASSERT_TRUE(RunUntil([&] { return !dlg->IsConnected(); }));
    EXPECT_EQ(DownloadNotice(mark), (std::vector<QString>{QStringLiteral("Connection ended: download cut."),
                                                          QStringLiteral("Kept as second, sets: 1")}));
    // The next set holds the next stream's frames, and no other (the links
    // the writer puts into each frame's prefix aside).
    backup_reader::Set second;
    ASSERT_TRUE(ReadStoredSet(*secondDisk, scratch.Location() + "/Download", "second", second));
    ASSERT_EQ(second.frames.size(), own.size());
    for (std::size_t n = 0; n < own.size(); ++n) {
        std::vector<std::uint8_t> kept = second.frames[n];
        k5sim::Bytes want = own[n];
        ASSERT_EQ(kept.size(), want.size()) << "frame " << n;
        for (std::size_t at : {32, 44}) {
            std::fill_n(kept.begin() + static_cast<std::ptrdiff_t>(at), 4, 0);
            std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(at), 4, 0);
        }
        EXPECT_TRUE(kept == want) << "frame " << n;
    }
    transfer.Release();
}

// The disk holds the writer of a download that Disconnect ended, and the
// operator goes on: Disconnect returns at once, Connect and a new download
// do too, the old writer's messages never touch the new bar, and each
// download tells its own end once its sets are whole.
TEST_F(DownloadEndSim, TheWindowAnswersWhileTheDiskHoldsAnEndedDownload)
{
    auto memory = std::make_shared<CMemoryBackupFileSystem>();
    memory->HoldWrites(true);
    const std::shared_ptr<void> unhold(nullptr, [memory](void*) { memory->HoldWrites(false); });
    ASSERT_NO_FATAL_FAILURE(StartDownload("held", 30, memory));
    ASSERT_TRUE(RunUntil([&] { return Net().TransFramesQueued() == 30; }));
    std::size_t mark = boxes.size();
    Click(dlg->m_btnConnect);
    EXPECT_FALSE(dlg->IsConnected());
    ASSERT_TRUE(dlg->m_pTransferBarDlg) << "the bar stays while the writer writes";
    ASSERT_TRUE(RunUntil([&] {
        return dlg->m_pTransferBarDlg && dlg->m_pTransferBarDlg->m_progress.ShownText().startsWith(
                                             QStringLiteral("held: Waiting for the disk... "));
    })) << (dlg->m_pTransferBarDlg ? dlg->m_pTransferBarDlg->m_progress.ShownText().toStdString() : "no bar");
    transfer.Release();
    ASSERT_TRUE(transfer.WaitStreamEnd());

    Click(dlg->m_btnConnect);
    ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
    ASSERT_NO_FATAL_FAILURE(StartDownload("next", 30));
    CTransferBarDlg* bar = dlg->m_pTransferBarDlg.get();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->m_btnStop.m_bEnabled);
    // The held download keeps a bar of its own beside the next one's, which
    // says whose it is.
    ASSERT_EQ(dlg->m_drainingBars.size(), 1u);
    CTransferBarDlg* held = dlg->m_drainingBars[0].second.get();
    EXPECT_TRUE(held->isVisible());
    EXPECT_TRUE(held->m_progress.ShownText().startsWith(QStringLiteral("held: Waiting for the disk... ")))
        << held->m_progress.ShownText().toStdString();
    EXPECT_FALSE(held->geometry().intersects(bar->geometry())) << "the next bar hides no part of it";
    ASSERT_TRUE(RunUntil([&] { return bar->m_progress.ShownText().startsWith(QStringLiteral("next: ")); }))
        << bar->m_progress.ShownText().toStdString();
    // No download notice yet: the first is still held, the second runs.
    for (std::size_t i = mark; i < boxes.size(); ++i)
        EXPECT_FALSE(!boxes[i].empty() && boxes[i][0].startsWith(QStringLiteral("Download"))) << boxes[i][0].toStdString();

    memory->HoldWrites(false);
    EXPECT_EQ(DownloadNotice(mark), (std::vector<QString>{QStringLiteral("Download stopped (Disconnect)."),
                                                          QStringLiteral("Kept as held, sets: 1")}));
    EXPECT_EQ(dlg->m_pTransferBarDlg.get(), bar) << "the first writer's end leaves the next bar";
    EXPECT_TRUE(dlg->m_drainingBars.empty()) << "and closes its own";
    mark = boxes.size();
    Click(bar->m_btnStop);
    EXPECT_EQ(DownloadNotice(mark), (std::vector<QString>{QStringLiteral("Download stopped (Stop)."),
                                                          QStringLiteral("Kept as next, sets: 1")}));
    transfer.Release();
}

// Two downloads end while the box of the session's end stays open: the
// first stopped with its writer held by its disk, the second cut by the
// recorder going, and its disk released first. Each is told once, with its
// own name, cause and sets, in the order they ended.
TEST_F(DownloadEndSim, TwoDownloadsThatEndUnderAnOpenBoxAreToldEach)
{
    auto firstDisk = std::make_shared<CMemoryBackupFileSystem>();
    auto secondDisk = std::make_shared<CMemoryBackupFileSystem>();
    firstDisk->HoldWrites(true);
    secondDisk->HoldWrites(true);
    const std::shared_ptr<void> unhold(nullptr, [firstDisk, secondDisk](void*) {
        firstDisk->HoldWrites(false);
        secondDisk->HoldWrites(false);
    });
    ASSERT_NO_FATAL_FAILURE(StartDownload("first", 30, firstDisk));
    ASSERT_TRUE(RunUntil([&] { return Net().TransFramesQueued() == 30; }));
    Click(dlg->m_pTransferBarDlg->m_btnStop);
    transfer.Release();
    ASSERT_TRUE(transfer.WaitStreamEnd());
    ASSERT_NO_FATAL_FAILURE(StartDownload("second", 30, secondDisk));
    ASSERT_TRUE(RunUntil([&] { return Net().TransFramesQueued() >= 30; }));

    const std::size_t mark = boxes.size();
    const std::shared_ptr<CDownloadEnds> ends = dlg->DownloadEnds();
    bool released = false;
    std::size_t shownMeanwhile = 0;
    whileOpen = [&] {
        secondDisk->HoldWrites(false);
        EXPECT_TRUE(RunUntil([&] { return ends->Untold() == 1; }));
        firstDisk->HoldWrites(false);
        released = RunUntil([&] { return ends->Untold() == 2; });
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(); // the two notices reach the window
        shownMeanwhile = boxes.size();
    };
    answerBoxes = false;
    sim.CloseClient();
    ASSERT_TRUE(
        RunUntil([&] { return !dlg->IsConnected() && boxes.size() >= mark + 3 && !dlg->m_pMessageDlg; }));
    ASSERT_TRUE(released);
    EXPECT_EQ(boxes[mark][0], QStringLiteral("Disconnected from the recorder."));
    EXPECT_EQ(shownMeanwhile, mark + 1) << "nothing shows over the open box";
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(); // no third notice follows
    ASSERT_EQ(boxes.size(), mark + 3);
    EXPECT_EQ(boxes[mark + 1], (std::vector<QString>{QStringLiteral("Connection ended: download cut."),
                                                     QStringLiteral("Kept as second, sets: 1")}));
    EXPECT_EQ(boxes[mark + 2], (std::vector<QString>{QStringLiteral("Download stopped (Stop)."),
                                                     QStringLiteral("Kept as first, sets: 1")}));
    EXPECT_EQ(ends->Untold(), 0u);
    transfer.Release();
}

// Live view beside a download whose drive is slower than the stream, as
// rows of one table by the way the wait ends. While the writer's full queue
// holds the receive path back, live pictures stop with the download's, and
// the grid says across its middle that live view waits for the download's
// drive; the word goes as live pictures flow again: the drive catches up,
// the recorder pauses the stream, the bar's Stop ends the download (the
// writer still held), or the operator disconnects. A drive that stalls for
// less than the queue holds costs live view nothing, and nothing is said.
TEST_F(DownloadEndSim, LiveViewBehindASlowDriveSaysItWaitsForTheDrive)
{
    enum class Way
    {
        QueueTakesIt,
        DriveCatchesUp,
        StreamPauses,
        Stop,
        Disconnect,
    };
    const std::pair<Way, const char*> rows[] = {
        {Way::QueueTakesIt, "queue_takes_it"}, {Way::DriveCatchesUp, "drive_catches_up"},
        {Way::StreamPauses, "stream_pauses"},  {Way::Stop, "stopped"},
        {Way::Disconnect, "disconnected"},
    };
    const QStringList waitsForDrive{QStringLiteral("Live view waits for the download's drive...")};
    // Live pictures come: the recorder could send a second of them more.
    const auto liveFlows = [&] {
        const std::size_t sent = live.LiveFramesSent(0);
        return RunUntil([&] { return live.LiveFramesSent(0) >= sent + 25; });
    };
    for (const auto& [way, name] : rows) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(GridSays(*dlg).isEmpty());
        ASSERT_TRUE(liveFlows());
        Net().SetBackupQueueBytes(way == Way::QueueTakesIt ? 64u << 20 : 32u << 10);
        auto memory = std::make_shared<CMemoryBackupFileSystem>();
        if (way == Way::StreamPauses)
            memory->SlowWrites(64u << 10);
        else
            memory->HoldWrites(true);
        const std::shared_ptr<void> unhold(nullptr, [memory](void*) {
            memory->HoldWrites(false);
            memory->SlowWrites(0);
        });
        const std::size_t mark = boxes.size();
        ASSERT_NO_FATAL_FAILURE(StartDownload(name, way == Way::StreamPauses ? 40 : 0, memory));
        const std::shared_ptr<CBackupQueue> queue = Net().BackupQueue();
        if (way == Way::QueueTakesIt) {
            // The whole stream goes into the queue while the drive takes
            // nothing, and live view streams beside it.
            ASSERT_TRUE(RunUntil([&] {
                EXPECT_TRUE(GridSays(*dlg).isEmpty());
                return Net().TransFramesQueued() == 300;
            }));
            EXPECT_EQ(queue->ProducerWaits(), 0u);
            ASSERT_TRUE(liveFlows());
            EXPECT_TRUE(GridSays(*dlg).isEmpty());
            memory->HoldWrites(false);
        } else {
            ASSERT_TRUE(RunUntil([&] { return GridSays(*dlg) == waitsForDrive; })) << "nothing said";
            EXPECT_TRUE(queue->HoldsBack());
            switch (way) {
            case Way::DriveCatchesUp:
                memory->HoldWrites(false);
                break;
            case Way::StreamPauses:
                // The stream's 40 frames written, the queue empties while
                // the download goes on.
                break;
            case Way::Stop:
                Click(dlg->m_pTransferBarDlg->m_btnStop);
                break;
            default:
                Click(dlg->m_btnConnect);
                ASSERT_TRUE(RunUntil([&] { return !dlg->IsConnected(); }));
                break;
            }
            ASSERT_TRUE(RunUntil([&] { return GridSays(*dlg).isEmpty(); }));
            if (way == Way::DriveCatchesUp) {
                // The queue, sized here for a few frames, may still fill for
                // a moment as the stream's rest rushes in over loopback:
                // the word goes for good once the stream has ended.
                ASSERT_TRUE(RunUntil([&] { return !Net().m_bTrans && GridSays(*dlg).isEmpty(); }));
            }
            EXPECT_FALSE(queue->HoldsBack());
            if (way == Way::Disconnect) {
                memory->HoldWrites(false);
                EXPECT_FALSE(DownloadNotice(mark).empty());
                break;
            }
            // Live pictures flow again, the writer perhaps still held.
            ASSERT_TRUE(liveFlows());
            EXPECT_TRUE(GridSays(*dlg).isEmpty());
            memory->HoldWrites(false);
            memory->SlowWrites(0);
            if (way == Way::StreamPauses)
                transfer.Release();
        }
        EXPECT_FALSE(DownloadNotice(mark).empty());
        ASSERT_TRUE(RunUntil([&] { return !Net().m_bTrans; }));
    }
}

// A recorder that stops sending while the disk holds the download back (the
// receive thread waits for room in the writer's queue) is told within the
// silence limit, as not answering, and the queued frames are still written
// whole and told after.
TEST_F(DownloadEndSim, ARecorderThatHangsBehindASlowDiskIsToldInTime)
{
    // Only the download streams, so that the socket holds little while the
    // queue is full: the recorder could send, and does not.
    Net().SendLiveStop();
    ASSERT_TRUE(RunUntil([&] { return !Net().m_bLive; }));
    Net().SetBackupQueueBytes(32u << 10);
    auto memory = std::make_shared<CMemoryBackupFileSystem>();
    memory->HoldWrites(true);
    const std::shared_ptr<void> unhold(nullptr, [memory](void*) { memory->HoldWrites(false); });
    ASSERT_NO_FATAL_FAILURE(StartDownload("hung", 14, memory));
    const std::shared_ptr<CNetClient> net = dlg->m_pNetClient;
    const std::shared_ptr<CBackupQueue> queue = Net().BackupQueue();
    ASSERT_TRUE(RunUntil([&] { return queue->ProducerWaiting(); }));
    const std::size_t mark = boxes.size();
    sim.Hang();
    ASSERT_TRUE(RunUntil([&] { return !dlg->IsConnected(); }));
    ASSERT_GT(boxes.size(), mark);
    EXPECT_EQ(boxes[mark], (std::vector<QString>{QStringLiteral("Disconnected from the recorder."),
                                                 QStringLiteral("The recorder stopped answering.")}));
    ASSERT_TRUE(dlg->m_pTransferBarDlg) << "the writer still holds the queued frames";
    memory->HoldWrites(false);
    EXPECT_EQ(DownloadNotice(mark), (std::vector<QString>{QStringLiteral("Connection ended: download cut."),
                                                          QStringLiteral("Kept as hung, sets: 1")}));
    backup_reader::Set set;
    ASSERT_TRUE(ReadStoredSet(*memory, scratch.Location() + "/Download", "hung", set));
    EXPECT_EQ(set.frames.size(), net->TransFramesQueued());
    transfer.Release();
}

} // namespace
