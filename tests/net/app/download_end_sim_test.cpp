// How a download ended, as the operator reads it on the shown main window
// against the recorder simulator, with live view (or a remote playback)
// running beside it: a cut download is never told as complete, and frames
// that come after the bar's Stop are never called damaged.
#include "../../WidgetInput.h"
#include "../BackupTestFiles.h"
#include "MainWindowSim.h"
#include "SetupWindowSim.h"
#include "SimSetup.h"
#include "SimTransfer.h"
#include "app/PasswordDlg.h"
#include "app/SkinMessageDlg.h"
#include "app/TransferBar.h"
#include "local/LocalLogPages.h"
#include "local/LocalSearchDlg.h"
#include "search/RemoteSearchDlg.h"
#include "search/SearchPages.h"
#include "setup/BasicSetupPage.h"
#include "setup/SetupPageIds.h"
#include "video/ResIds.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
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
        // A restart is back soon, for the next session.
        sim.Settings().rebootDowntime = 300ms;
        BeforeTheRecorderStarts();
        ASSERT_TRUE(sim.Start());
        dialog->script = TypeServer("127.0.0.1", sim.Port(), "admin", "pw", "Yard");
        ClientDeps deps = BundledDeps(dialog);
        // The connection log in the data folder, as an operator's client keeps it.
        deps.createConnectLog = [] { return std::make_unique<CConnectLog>(); };
        // A recorder that echoed keep-alives and then says nothing for 2 s
        // is taken for dead: a silence no busy machine keeps the simulator's
        // threads from sending for. Under 300 ms, a simulator starved of the
        // processor that long ended the session by itself, before a case's
        // own cut or right after its login. No case here needs a stall to
        // outlast the limit; a hang is told once it has passed.
        deps.netTimings.keepAlive = 50ms;
        deps.netTimings.silenceLimit = 2s;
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
    // The simulator's settings a fixture of its own sets.
    virtual void BeforeTheRecorderStarts() {}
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
                       std::shared_ptr<IBackupFileSystem> files = nullptr, std::uint32_t totalKB = 100,
                       std::size_t frames = 300)
    {
        transfer.Config().frames = frames;
        transfer.Config().holdAfter = hold;
        const std::size_t streams = transfer.Streams();
        BackupSetOptions o;
        o.folder = scratch.Location() + "/Download";
        o.name = name;
        o.fileSystem = std::move(files);
        const k5sim::Bytes range = k5sim::SimTransfer::RangeBody(0x3, kStart, 0);
        lastRange = range;
        std::array<std::uint8_t, 24> body{};
        std::copy(range.begin(), range.end(), body.begin());
        // A bar still open is an earlier download's, whose writer still writes.
        const WndHandle before = dlg->m_pTransferBarDlg ? dlg->m_pTransferBarDlg->Handle() : WndHandle();
        ASSERT_TRUE(Net().StartBackup(totalKB, o, body));
        ASSERT_TRUE(transfer.WaitStreams(streams + 1));
        ASSERT_TRUE(transfer.WaitFramesSent(hold));
        ASSERT_TRUE(
            RunUntil([&] { return dlg->m_pTransferBarDlg && dlg->m_pTransferBarDlg->Handle() != before; }));
    }

    // What the last download's notice says its sets keep when its first
    // `frames` pictures were written.
    QString KeptFirst(const std::string& name, std::size_t frames) const
    {
        const std::vector<k5sim::CatalogueFrame> plan = transfer.Plan(lastRange);
        return KeptUpTo(QString::fromStdString(name),
                        frames > 0 && frames <= plan.size() ? plan[frames - 1].time : 0);
    }

    // What the notice of download `name` says its sets keep, from its set
    // in the Download folder read back: the time of its last picture.
    QString KeptOnDisk(const std::string& name) const
    {
        const auto read = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
        };
        const std::string base = scratch.Location() + "/Download/" + name;
        backup_reader::Set set;
        std::string error;
        EXPECT_TRUE(
            backup_reader::ReadSet(read(base + ".idx"), read(base + ".vih"), read(base + ".vid"), set, error))
            << name << ": " << error;
        return KeptUpTo(QString::fromStdString(name),
                        set.frames.empty() ? 0 : backup_reader::U32(set.frames.back(), 24));
    }

    // The next box is read as an operator reads one, not answered at once:
    // until its first line says `first` (its text may change while it is
    // open, as notices come that it tells too), or 20 s, which only ends a
    // wait for a text that never comes. Its lines then go into `lines`.
    void ReadUntilItSays(const QString& first, std::vector<QString>& lines)
    {
        answerBoxes = false;
        whileOpen = [this, first, &lines] {
            QPointer<CSkinMessageDlg> box = dlg->m_pMessageDlg;
            RunUntil([&] { return !box || (!LinesOf(*box).empty() && LinesOf(*box)[0] == first); }, 20s);
            if (box)
                lines = LinesOf(*box);
        };
    }
    // No box comes after the last was answered: what was posted meanwhile
    // has been handled.
    void NoBoxFollows()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        EXPECT_FALSE(dlg->m_pMessageDlg) << "another box: " << LinesOf(*dlg->m_pMessageDlg)[0].toStdString();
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
    k5sim::Bytes lastRange;
};

// The session ends under a download while live view or a playback streams:
// the recorder goes, hangs, or the operator disconnects; each is told in one
// box with the download it cut (read while the operator reads it, not
// answered at once), never a box of the session's end and another of the
// download's. The recorder may also end the download and go on.
TEST_F(DownloadEndSim, CutDownloadsAreToldAsCut)
{
    enum Cut
    {
        RecorderGone,
        Hang,
        Disconnect,
        Refused,   // the recorder ends the stream with its refusal
        Withdrawn, // the backup right is taken away under it
    };
    struct Case
    {
        const char* name;
        bool playback;
        Cut cut;
        const char* first;
    };
    const char* const gone = "Connection ended: download cut.\nThe recorder closed the connection.";
    const char* const hung = "Connection ended: download cut.\nThe recorder stopped answering.";
    const Case cases[] = {
        {"live_gone", false, RecorderGone, gone},
        {"live_hang", false, Hang, hung},
        {"live_disconnect", false, Disconnect, "Download stopped (Disconnect)."},
        {"play_gone", true, RecorderGone, gone},
        {"play_hang", true, Hang, hung},
        {"live_refused", false, Refused, "Download stopped by recorder."},
        {"live_withdrawn", false, Withdrawn, "Download stopped: not allowed."},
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
        transfer.Config().failReason = c.cut == Refused ? 53 : 0;
        ASSERT_NO_FATAL_FAILURE(StartDownload(c.name, 30));
        const std::size_t mark = boxes.size();
        const bool sessionEnds = c.cut == RecorderGone || c.cut == Hang || c.cut == Disconnect;
        std::vector<QString> notice;
        if (sessionEnds) {
            ASSERT_NO_FATAL_FAILURE(ReadUntilItSays(QString::fromUtf8(c.first), notice));
        }
        switch (c.cut) {
        case RecorderGone:
            sim.CloseClient();
            break;
        case Hang:
            sim.Hang();
            break;
        case Disconnect:
            Click(dlg->m_btnConnect);
            break;
        case Refused:
            // The rest of the stream, then the refusal in place of its end.
            transfer.Release();
            break;
        case Withdrawn:
            sim.Send(sid::RIGHT_CHANGE, RightsFor("admin", {1, 1, 1, 0, 1, 1, 1, 1}));
            break;
        }
        if (!sessionEnds) {
            // The session goes on; the download's end is told.
            ASSERT_TRUE(RunUntil([&] { return !DownloadNotice(mark).empty(); }));
            EXPECT_TRUE(dlg->IsConnected());
            notice = DownloadNotice(mark);
        } else {
            // One box says both: the session's end and the download it cut,
            // in whichever order their notices came.
            ASSERT_TRUE(
                RunUntil([&] { return !dlg->IsConnected() && !notice.empty() && !dlg->m_pMessageDlg; }));
            ASSERT_NO_FATAL_FAILURE(NoBoxFollows());
            EXPECT_EQ(boxes.size(), mark + 1) << "one box for the session's end and the download";
        }
        EXPECT_EQ(notice, (std::vector<QString>{QString::fromUtf8(c.first), KeptOnDisk(c.name)}));
        EXPECT_FALSE(dlg->m_pTransferBarDlg);
        transfer.Release();
        ASSERT_TRUE(transfer.WaitStreamEnd());
        if (c.cut == Withdrawn)
            sim.Send(sid::RIGHT_CHANGE, RightsFor("admin"));
    }
    transfer.Config().failReason = 0;
}

// Every state of the transfer bar painted on the screen.
struct PaintedStates : QObject
{
    CSkinProgress* progress = nullptr;
    std::vector<QString> texts;
    bool fillAtTheEnd = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && progress) {
            if (texts.empty() || texts.back() != progress->ShownText())
                texts.push_back(progress->ShownText());
            fillAtTheEnd = fillAtTheEnd || (progress->m_nUpper > 0 && progress->m_nPos >= progress->m_nUpper);
        }
        return false;
    }
};

// The size a download starts with is the recorder's estimate, or another
// range's answered late: whether the stream brings a tenth of it more, or
// ten times as much, or just as much, the bar never reads 100 % nor draws its
// fill to the end while the download goes on, at any step the screen shows;
// past the size it says how much was written. Its end is told by the notice.
TEST_F(DownloadEndSim, TheBarNeverClaimsTheEndBeforeItsDownloadEnds)
{
    const std::uint32_t size = transfer.SizeKB(k5sim::SimTransfer::RangeBody(0x3, kStart, 0));
    ASSERT_GT(size, 20u);
    const struct
    {
        const char* name;
        std::uint32_t totalKB;
        int past; // more comes than the size said: 1, 0; -1: it may just reach it
    } cases[] = {
        {"tenth", size / 10, 1},
        {"exact", size, -1},
        {"tenfold", size * 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t mark = boxes.size();
        ASSERT_NO_FATAL_FAILURE(StartDownload(c.name, 30, nullptr, c.totalKB));
        PaintedStates painted;
        painted.progress = &dlg->m_pTransferBarDlg->m_progress;
        painted.progress->installEventFilter(&painted);
        ASSERT_TRUE(dlg->m_pTransferBarDlg->isVisible());
        // Its state on the screen while the stream is held (painted before
        // the watch began, so painted again).
        painted.progress->update();
        ASSERT_TRUE(RunUntil([&] { return !painted.texts.empty(); }));
        // Past the size the bar says how much came and that it is more
        // than was announced.
        const auto written = [&] {
            const QString announced =
                c.totalKB < 1024 ? QStringLiteral("%1 KB").arg(c.totalKB)
                                 : QStringLiteral("%1 MB").arg(QString::number(c.totalKB / 1024.0, 'f', 1));
            return std::any_of(painted.texts.begin(), painted.texts.end(), [&](const QString& t) {
                return t.contains(QStringLiteral(": more than the %1 announced").arg(announced));
            });
        };
        if (c.past == 1) {
            // Held again well past the size, until the screen has shown it:
            // a stream run through at once may end before the bar is painted.
            constexpr std::size_t kPast = 150;
            ASSERT_TRUE(transfer.WaitHolding()); // at the first hold, not yet past it
            transfer.Config().holdAfter = kPast;
            transfer.Release();
            ASSERT_TRUE(transfer.WaitFramesSent(kPast));
            ASSERT_TRUE(transfer.WaitHolding());
            EXPECT_TRUE(RunUntil(written)) << (painted.texts.empty() ? std::string() : painted.texts.back().toStdString());
        }
        transfer.Release();
        ASSERT_TRUE(RunUntil([&] { return !DownloadNotice(mark).empty(); }));
        EXPECT_EQ(DownloadNotice(mark)[0], QStringLiteral("Download complete: %1").arg(c.name));
        ASSERT_FALSE(painted.texts.empty());
        for (const QString& text : painted.texts)
            EXPECT_FALSE(text.contains(QStringLiteral("100.0 %"))) << text.toStdString();
        EXPECT_FALSE(painted.fillAtTheEnd) << "the fill drawn to the end before the download's end";
        if (c.past == 0) {
            EXPECT_FALSE(written());
        }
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
        lastRange = range;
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
    ASSERT_TRUE(RunUntil([&] {
        return bar->m_progress.ShownText().startsWith(QStringLiteral("second: ")) &&
               !bar->m_progress.ShownText().contains(QStringLiteral("last download"));
    })) << bar->m_progress.ShownText().toStdString();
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
    EXPECT_EQ(DownloadNotice(mark),
              (std::vector<QString>{QStringLiteral("Download stopped (Stop)."), KeptFirst("first", 30)}));
    backup_reader::Set first;
    ASSERT_TRUE(ReadStoredSet(*memory, scratch.Location() + "/Download", "first", first));
    EXPECT_EQ(first.frames.size(), 30u);
    EXPECT_EQ(dlg->m_pTransferBarDlg.get(), bar) << "the first writer's end leaves the next bar";

    const std::vector<k5sim::Bytes> own = transfer.GoodFrames();
    ASSERT_EQ(own.size(), 30u);
    // One box tells the session's end and the download it cut.
    const QString gone =
        QStringLiteral("Connection ended: download cut.\nThe recorder closed the connection.");
    std::vector<QString> cut;
    ASSERT_NO_FATAL_FAILURE(ReadUntilItSays(gone, cut));
    sim.CloseClient();
    ASSERT_TRUE(RunUntil([&] { return !dlg->IsConnected() && !cut.empty() && !dlg->m_pMessageDlg; }));
    EXPECT_EQ(cut, (std::vector<QString>{gone, KeptFirst("second", 30)}));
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
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    const QPoint heldAt = dlg->m_pTransferBarDlg->pos();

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
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(held->pos(), heldAt) << "the held download's bar moved for the next one";
    EXPECT_FALSE(held->geometry().intersects(bar->geometry())) << "the next bar hides no part of it";
    ASSERT_TRUE(RunUntil([&] { return bar->m_progress.ShownText().startsWith(QStringLiteral("next: ")); }))
        << bar->m_progress.ShownText().toStdString();
    // No download notice yet: the first is still held, the second runs.
    for (std::size_t i = mark; i < boxes.size(); ++i)
        EXPECT_FALSE(!boxes[i].empty() && boxes[i][0].startsWith(QStringLiteral("Download")))
            << boxes[i][0].toStdString();

    memory->HoldWrites(false);
    EXPECT_EQ(DownloadNotice(mark), (std::vector<QString>{QStringLiteral("Download stopped (Disconnect)."),
                                                          KeptFirst("held", 30)}));
    EXPECT_EQ(dlg->m_pTransferBarDlg.get(), bar) << "the first writer's end leaves the next bar";
    EXPECT_TRUE(dlg->m_drainingBars.empty()) << "and closes its own";
    // Its place, the operator's, is the next bar's once it has gone.
    EXPECT_TRUE(RunUntil([&] { return bar->pos() == heldAt; }))
        << bar->pos().x() << "," << bar->pos().y() << " against " << heldAt.x() << "," << heldAt.y();
    mark = boxes.size();
    Click(bar->m_btnStop);
    EXPECT_EQ(DownloadNotice(mark),
              (std::vector<QString>{QStringLiteral("Download stopped (Stop)."), KeptFirst("next", 30)}));
    transfer.Release();
}

// Two downloads end while the box of the session's end stays open: the
// first stopped with its writer held by its disk, the second cut by the
// recorder going, and its disk released first. Each is told once, with its
// own name, cause and sets: the one the session's end cut in that box, whose
// text says it once its sets are closed, the one stopped before in a box of
// its own after it.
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
    const QString gone =
        QStringLiteral("Connection ended: download cut.\nThe recorder closed the connection.");
    bool released = false;
    std::size_t shownMeanwhile = 0;
    std::vector<QString> endBox;
    whileOpen = [&] {
        QPointer<CSkinMessageDlg> box = dlg->m_pMessageDlg;
        secondDisk->HoldWrites(false);
        EXPECT_TRUE(RunUntil([&] { return box && LinesOf(*box)[0] == gone; }))
            << "the cut one not told in it";
        firstDisk->HoldWrites(false);
        released = RunUntil([&] { return ends->Untold() == 1; });
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(); // the notices reach the window
        shownMeanwhile = boxes.size();
        if (box)
            endBox = LinesOf(*box);
    };
    answerBoxes = false;
    sim.CloseClient();
    ASSERT_TRUE(
        RunUntil([&] { return !dlg->IsConnected() && boxes.size() >= mark + 2 && !dlg->m_pMessageDlg; }));
    ASSERT_TRUE(released);
    EXPECT_EQ(boxes[mark][0], QStringLiteral("Disconnected from the recorder.")) << "as it first showed";
    EXPECT_EQ(endBox, (std::vector<QString>{gone, KeptFirst("second", 30)}));
    EXPECT_EQ(shownMeanwhile, mark + 1) << "nothing shows over the open box";
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(); // no third notice follows
    ASSERT_EQ(boxes.size(), mark + 2);
    EXPECT_EQ(boxes[mark + 1],
              (std::vector<QString>{QStringLiteral("Download stopped (Stop)."), KeptFirst("first", 30)}));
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
            ASSERT_TRUE(RunUntil([&] { return SaysLiveWaitsForTheDrive(GridSays(*dlg)); })) << "nothing said";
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
    // Its own box, which still says what ended the session.
    EXPECT_EQ(DownloadNotice(mark),
              (std::vector<QString>{
                  QStringLiteral("Connection ended: download cut.\nThe recorder stopped answering."),
                  KeptFirst("hung", net->TransFramesQueued())}));
    backup_reader::Set set;
    ASSERT_TRUE(ReadStoredSet(*memory, scratch.Location() + "/Download", "hung", set));
    EXPECT_EQ(set.frames.size(), net->TransFramesQueued());
    transfer.Release();
}

// Quit's question asked while a download runs, and what it asks about ends
// while it is open: the download runs to its end, the bar's Stop ends it, or
// the recorder closes the connection. The question's text follows as the
// window learns it (never at its answer, never seconds later); Cancel then
// leaves the window and tells the download's end, OK quits at once without a
// second question. A download the connection's end cut is told with what
// ended the session: in the session's box, or, when its writer closes the
// sets only after that box was closed, in its own box.
TEST_F(DownloadEndSim, QuitsQuestionFollowsTheDownloadItAsksAbout)
{
    enum End
    {
        RunsOut,
        Stopped,
        RecorderGone,
    };
    const QString gone =
        QStringLiteral("Connection ended: download cut.\nThe recorder closed the connection.");
    const struct
    {
        const char* name;
        End end;
        bool diskHeld; // the writer closes the sets only once the session's box is closed
        bool ok;
        QString told; // the first line of the download's notice
    } cases[] = {
        {"runsout", RunsOut, false, false, QStringLiteral("Download complete: runsout")},
        {"stopped", Stopped, false, false, QStringLiteral("Download stopped (Stop).")},
        {"gone", RecorderGone, false, false, gone},
        {"gone_disk_held", RecorderGone, true, false, gone},
        {"quit", RunsOut, false, true, {}},
    };
    // By its name, as its bar names it.
    const auto runs = [](const char* name) {
        return std::vector<QString>{QStringLiteral("%1 is downloading.").arg(name),
                                    QStringLiteral("Quit stops it; the files stay.")};
    };
    const std::vector<QString> nothing{QStringLiteral("No download runs any more."),
                                       QStringLiteral("Quitting now cuts nothing.")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!dlg->IsConnected()) {
            Click(dlg->m_btnConnect);
            ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
        }
        auto disk = std::make_shared<CMemoryBackupFileSystem>();
        disk->HoldWrites(c.diskHeld);
        // Let go whatever happens, so that no step waits for the disk for ever.
        const std::shared_ptr<void> unhold(nullptr, [disk](void*) { disk->HoldWrites(false); });
        ASSERT_NO_FATAL_FAILURE(StartDownload(c.name, 30, c.diskHeld ? disk : nullptr));
        ASSERT_TRUE(RunUntil([&] { return Net().TransFramesQueued() >= 30; }));
        const std::size_t mark = boxes.size();
        std::vector<QString> asked, then, notice;
        int questionsShown = 0;
        bool quitDone = false;
        answerBoxes = false;
        whileOpen = [&] {
            QPointer<CSkinMessageDlg> question = dlg->m_pMessageDlg;
            ++questionsShown;
            asked = LinesOf(*question);
            // What it asks about ends, and the window learns it.
            const std::shared_ptr<CNetClient> net = dlg->m_pNetClient;
            switch (c.end) {
            case RunsOut:
                transfer.Release();
                break;
            case Stopped:
                Click(dlg->m_pTransferBarDlg->m_btnStop);
                break;
            case RecorderGone:
                sim.CloseClient();
                break;
            }
            ASSERT_TRUE(RunUntil([&] { return !net->m_bTrans || !dlg->IsConnected(); }));
            // Told by a message the connection posts as it ends the stream
            // (or by the session's end): a bound far below the seconds the
            // question once stayed, which only ends a wait that never comes.
            RunUntil([&] { return !question || LinesOf(*question) == nothing; }, 5s);
            ASSERT_TRUE(question);
            then = LinesOf(*question);
            answered = question;
            // The box that comes next is read once it says the end whole:
            // the session's end and the download it cut may come in either
            // order, the second told into the box the first opened.
            if (!c.ok && !c.diskHeld)
                ReadUntilItSays(c.told, notice);
            Click(c.ok ? question->m_btnOk : question->m_btnCancel);
        };
        QTimer::singleShot(0, dlg.get(), [&] {
            Click(dlg->m_btnQuit);
            quitDone = true;
        });
        ASSERT_TRUE(RunUntil([&] { return quitDone; }));
        EXPECT_EQ(asked, runs(c.name));
        EXPECT_EQ(then, nothing) << "the question once its download ended";
        EXPECT_EQ(questionsShown, 1) << "asked once";
        if (c.ok) {
            EXPECT_FALSE(dlg->IsConnected()) << "quit at once";
            break;
        }
        EXPECT_TRUE(dlg->isVisible()) << "Cancel keeps the window";
        if (c.diskHeld) {
            // The session's end comes alone while the writer still holds the
            // download's frames, and is answered; then the disk writes.
            ASSERT_TRUE(RunUntil([&] { return boxes.size() > mark + 1 && !dlg->m_pMessageDlg; }));
            EXPECT_EQ(boxes[mark + 1],
                      (std::vector<QString>{QStringLiteral("Disconnected from the recorder."),
                                            QStringLiteral("The recorder closed the connection.")}));
            ASSERT_TRUE(dlg->m_pTransferBarDlg) << "the writer still holds the queued frames";
            ReadUntilItSays(c.told, notice);
            disk->HoldWrites(false);
        }
        ASSERT_TRUE(RunUntil([&] { return !notice.empty() && !dlg->m_pMessageDlg; }));
        EXPECT_EQ(notice[0], c.told);
        if (c.end != RunsOut)
            transfer.Release();
        ASSERT_TRUE(transfer.WaitStreamEnd());
    }
}

// The questions whose OK restarts the recorder, asked while a download
// runs: Reboot (after its password) and the factory reset of the setup
// window's System page. Each names the download and says the restart cuts
// it, and says so while it is true: should the download end while the
// question is open, the question says that nothing runs any more. OK on
// Reboot is the operator's act, told at once ("Restarting the recorder..."
// on the main window and across the grid, while the recorder has not yet
// gone) and cutting the download at once; its end is told once, naming the
// restart, and the session's end that follows adds no box.
TEST_F(DownloadEndSim, RestartQuestionsNameTheDownloadTheyCut)
{
    k5sim::SimSetup setupImage(sim, 7000, 5, 2);
    // The Reboot's password prompt is answered with the login password.
    QTimer prompt;
    AnswerPasswordPrompts(prompt, *dlg, QStringLiteral("pw"));
    enum Way
    {
        Reboot,
        FactoryReset,
    };
    const QString restart = QStringLiteral("Restart the recorder now?");
    const QString reset = QStringLiteral("Reset to factory settings?");
    const QString resetWarns =
        QStringLiteral("All settings and users are reset.\nThe recorder restarts afterwards.");
    const auto cuts = [](const char* name) {
        return QStringLiteral("The restart cuts the download %1; its files stay.").arg(name);
    };
    const QString none = QStringLiteral("No download runs any more: the restart cuts none.");
    const struct
    {
        const char* name;
        Way way;
        bool endsWhileOpen; // the download runs out while the question is open
        bool ok;
    } cases[] = {
        {"reboot_runs_out", Reboot, true, false},
        {"reset_runs_out", FactoryReset, true, false},
        {"reset_cancel", FactoryReset, false, false},
        {"reboot_ok", Reboot, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!dlg->IsConnected()) {
            ASSERT_TRUE(RunUntil([&] {
                if (!dlg->IsConnected())
                    Click(dlg->m_btnConnect);
                return dlg->IsConnected();
            }));
            ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
        }
        ASSERT_NO_FATAL_FAILURE(StartDownload(c.name, 30));
        const std::size_t mark = boxes.size();
        std::vector<QString> asked, then, notice;
        int questions = 0;
        // The download's end names the restart.
        const QString restarting = QStringLiteral("Download stopped: the recorder restarts.");
        answerBoxes = false;
        whileOpen = [&] {
            QPointer<CSkinMessageDlg> question = dlg->m_pMessageDlg;
            ++questions;
            asked = LinesOf(*question);
            if (c.endsWhileOpen) {
                const std::shared_ptr<CNetClient> net = dlg->m_pNetClient;
                transfer.Release();
                ASSERT_TRUE(RunUntil([&] { return !net->m_bTrans; }));
                RunUntil([&] { return !question || LinesOf(*question).back() == none; }, 5s);
                ASSERT_TRUE(question);
            }
            then = LinesOf(*question);
            answered = question;
            // The box after an OK is read, not answered at once; the
            // recorder takes its time to restart.
            if (c.ok) {
                ReadUntilItSays(restarting, notice);
                sim.LeaveUnanswered(sid::REBOOT_REQ);
            }
            Click(c.ok ? question->m_btnOk : question->m_btnCancel);
        };
        const std::vector<QString> firstLines =
            c.way == Reboot ? std::vector<QString>{restart} : std::vector<QString>{reset, resetWarns};
        std::vector<QString> expected = firstLines;
        expected.push_back(cuts(c.name));
        if (c.way == Reboot) {
            Click(dlg->m_btnReboot);
            ASSERT_TRUE(RunUntil([&] { return questions == 1 && !dlg->m_pMessageDlg; }));
        } else {
            bool done = false;
            WhenSetupOpens(dlg.get(), [&](CRemoteSetupDlg& s) {
                Click(s.m_btnTab[2]); // System: its basic page opens first
                auto* basic = dynamic_cast<CBasicSetupPage*>(s.Page(SetupPage::kBasicSetup));
                ASSERT_NE(basic, nullptr);
                Click(basic->m_btnInitialize);
                EXPECT_TRUE(RunUntil([&] { return questions == 1 && !dlg->m_pMessageDlg; }));
                PostMessage(s.Handle(), WM_CLOSE, 0, 0);
                done = true;
            });
            Click(dlg->m_btnRemoteSetup);
            ASSERT_TRUE(RunUntil([&] { return done && !OpenSetupWindow(); }));
        }
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(asked, expected);
        std::vector<QString> after = firstLines;
        after.push_back(c.endsWhileOpen ? none : cuts(c.name));
        EXPECT_EQ(then, after) << "the question as it was answered";
        if (c.ok) {
            // Before the recorder has done anything: the restart told as
            // the operator's act, the download cut by it and told so.
            ASSERT_TRUE(RunUntil([&] { return !notice.empty() && !dlg->m_pMessageDlg; }));
            ASSERT_TRUE(sim.WaitForCount(sid::REBOOT_REQ, 1));
            EXPECT_TRUE(dlg->IsConnected());
            EXPECT_EQ(dlg->m_lblRecorderWaits.ShownText(), QStringLiteral("Restarting the recorder..."));
            dlg->m_pVideoWnd->grab();
            EXPECT_EQ(dlg->m_pVideoWnd->WaitTextsDrawn(), std::vector<int>{IDS_GRID_RESTARTING});
            EXPECT_EQ(notice, (std::vector<QString>{restarting, KeptOnDisk(c.name)}));
            // The recorder restarts: its goodbye and the session's end add no box.
            sim.AnswerLeftOut(sid::REBOOT_REQ); // and answers as usual from now on
            ASSERT_TRUE(RunUntil([&] { return !dlg->IsConnected() && !dlg->m_pMessageDlg; }))
                << dlg->IsConnected() << " box "
                << (dlg->m_pMessageDlg ? LinesOf(*dlg->m_pMessageDlg)[0].toStdString() : std::string("none"));
            EXPECT_EQ(sim.Count(sid::REBOOT_REQ), 1u);
            ASSERT_NO_FATAL_FAILURE(NoBoxFollows());
            EXPECT_EQ(boxes.size(), mark + 2) << "the question, then one box";
            answerBoxes = true;
            transfer.Release();
            ASSERT_TRUE(transfer.WaitStreamEnd());
            continue;
        }
        answerBoxes = true;
        EXPECT_EQ(sim.Count(sid::REBOOT_REQ), 0u);
        EXPECT_EQ(sim.Count(sid::DB_INIT_REQ), 0u);
        if (!c.endsWhileOpen)
            transfer.Release();
        notice = DownloadNotice(mark);
        ASSERT_FALSE(notice.empty());
        EXPECT_EQ(notice[0], QStringLiteral("Download complete: %1").arg(c.name));
        ASSERT_TRUE(transfer.WaitStreamEnd());
    }
}

// The recorder's clock runs on with the steady clock, so that live
// pictures are stamped with the time they are taken at.
class LiveBehindDriveSim : public DownloadEndSim
{
protected:
    void BeforeTheRecorderStarts() override
    {
        // What the recorder's system holds unsent stays small beside the
        // client's own buffer, so that live pictures come again soon.
        sim.Settings().sendBuffer = 64 << 10;
        const auto begun = std::chrono::steady_clock::now();
        sim.Settings().clock = [begun] {
            return kStart + 3600u * 24u * 80u +
                   static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                  std::chrono::steady_clock::now() - begun)
                                                  .count());
        };
    }
};

// Live view beside a download whose drive is just slower than the stream:
// the queue holds the session back and lets it go between the drive's
// writes, and live pictures still come, but later and later. The grid says
// across its middle how far behind live view is, true of the recorder's
// clock against the time of the pictures shown (the main window's clock),
// within the step it is told in; once said it stays, and it goes once the
// bar's Stop has ended the download and live view is current again.
TEST_F(LiveBehindDriveSim, LiveViewBehindASlowDriveSaysHowFarBehind)
{
    const std::size_t sent = live.LiveFramesSent(0);
    ASSERT_TRUE(RunUntil([&] { return live.LiveFramesSent(0) >= sent + 25; }));
    Net().SetBackupQueueBytes(32u << 10);
    auto memory = std::make_shared<CMemoryBackupFileSystem>();
    memory->SlowWrites(48u << 10);
    const std::shared_ptr<void> unslow(nullptr, [memory](void*) { memory->SlowWrites(0); });
    ASSERT_NO_FATAL_FAILURE(StartDownload("behind", 0, memory, 100, 3000));
    const auto shownTime = [&] { return static_cast<std::int64_t>(dlg->m_pClockWnd->m_nTime.load()); };
    // Live pictures come again, old: what the buffers held before them has
    // been written. The grid says how far behind.
    std::int64_t lastShown = shownTime();
    auto lastMoved = std::chrono::steady_clock::now() - 10s;
    ASSERT_TRUE(RunUntil([&] {
        if (shownTime() != lastShown) {
            lastShown = shownTime();
            lastMoved = std::chrono::steady_clock::now();
        }
        const QStringList lines = GridSays(*dlg);
        const int said = lines.size() == 1 ? BehindSecondsSaid(lines[0]) : -1;
        return said >= 5 && std::chrono::steady_clock::now() - lastMoved < 1s;
    })) << "no word of how far behind while pictures come";
    // Watched until the pictures shown have moved on by 3 s more, 10 looks
    // at least: the line stays, its figure true of the recorder's clock
    // against the newest picture the cells show, while they still come.
    const std::int64_t clockThen = shownTime();
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    // The recorder's clock and the newest picture's stamp (seconds) at the
    // last few looks.
    struct Sample
    {
        std::int64_t clock, newest;
    };
    const auto sample = [&] {
        return Sample{static_cast<std::int64_t>(sim.Now()), dlg->m_pVideoWnd->NewestLivePictureMs() / 1000};
    };
    std::deque<Sample> recent;
    for (int i = 0; i < 3; ++i) {
        recent.push_back(sample());
        RunUntil([] { return false; }, 200ms);
    }
    int looks = 0;
    while (looks < 10 || shownTime() < clockThen + 3) {
        ASSERT_TRUE(std::chrono::steady_clock::now() < giveUp)
            << "the cells stood still: the drive is too slow";
        // Pictures keep coming meanwhile, in bursts when the drive lets them
        // go (a burst may bring seconds of them at once), and the grid tells
        // the figure of its last look at them, which it takes as it paints
        // them or at its 500 ms stall check. That look came after the third
        // sample back here (600 ms of the event loop since), so the truth
        // then lies between that sample's clock less the newest stamp now,
        // and the clock now less that sample's newest stamp.
        recent.push_back(sample());
        if (recent.size() > 4)
            recent.pop_front();
        const QStringList lines = GridSays(*dlg);
        const Sample after = sample();
        ASSERT_TRUE(SaysLiveWaitsForTheDrive(lines)) << "the line went after " << looks << " looks";
        const int said = BehindSecondsSaid(lines[0]);
        // Within the step the figure is told in and the step more it may
        // move before it is told anew, and a second for the recorder's clock
        // read in whole seconds.
        const int within = 2 * LagStepSeconds(said) + 2;
        EXPECT_GE(said, recent.front().clock - after.newest - within) << lines[0].toStdString();
        EXPECT_LE(said, after.clock - recent.front().newest + within) << lines[0].toStdString();
        ++looks;
        RunUntil([] { return false; }, 200ms);
    }
    // The bar's Stop: the download ends, live view catches up, the line goes.
    Click(dlg->m_pTransferBarDlg->m_btnStop);
    ASSERT_TRUE(RunUntil([&] { return !Net().m_bTrans && GridSays(*dlg).isEmpty(); }));
    ASSERT_TRUE(RunUntil([&] { return static_cast<std::int64_t>(sim.Now()) - shownTime() <= 2; }));
    EXPECT_TRUE(GridSays(*dlg).isEmpty());
}

// Strokes of the waiting colour (COLORREF 0xD7D700) that the screen shows
// of the main window: in the line under its Setup button, and across the
// middle of its grid (as GridSays probes them).
struct WaitStrokes
{
    int underSetup = 0;
    int acrossGrid = 0;
};
WaitStrokes WaitStrokesOnScreen(CClientDlg& dlg)
{
    const QImage shot = dlg.screen()->grabWindow(dlg.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb waiting = qRgb(0x00, 0xD7, 0xD7);
    const auto count = [&](const QRect& where) {
        int n = 0;
        for (int y = std::max(0, where.top()); y <= where.bottom() && y < shot.height(); ++y)
            for (int x = std::max(0, where.left()); x <= where.right() && x < shot.width(); ++x)
                n += shot.pixel(x, y) == waiting ? 1 : 0;
        return n;
    };
    WaitStrokes strokes;
    strokes.underSetup = count(dlg.m_lblRecorderWaits.geometry());
    const QWidget& grid = *dlg.m_pVideoWnd;
    const QRect area(grid.mapTo(&dlg, QPoint(0, 0)), grid.size());
    strokes.acrossGrid =
        count(QRect(area.left(), area.center().y() - area.height() / 10, area.width(), area.height() / 5));
    return strokes;
}

// The rows of the connection log as its page in LSearch lists them, newest
// first: kind, user, text, as drawn. LSearch is pressed on the main window,
// its Log tab in it, and the window closed again.
std::vector<std::array<QString, 3>> LogAsListed(CClientDlg& dlg)
{
    std::vector<std::array<QString, 3>> rows;
    bool read = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        CLocalSearchDlg* search = dlg.m_pLocalSearchDlg;
        if (!search || !search->isVisible() || search->Reading())
            return;
        auto* page = dynamic_cast<CLocalLogPage*>(search->Page(LocalSlot::Log));
        if (!page) {
            if (search->OpenTab() != LocalTab::Log)
                Click(search->m_btnLog);
            return;
        }
        look.stop();
        const CSkinListCtrl& list = page->m_lstLog;
        for (int row = 0; row < list.GetItemCount(); ++row)
            rows.push_back(
                {list.DrawnText(row, 2).trimmed(), list.DrawnText(row, 3), list.DrawnText(row, 4)});
        read = true;
        Click(search->m_btnClose);
    });
    look.start(10);
    Click(dlg.m_btnLocalSearch);
    EXPECT_TRUE(RunUntil([&] { return read && !dlg.m_pLocalSearchDlg; })) << "the Log page was not read";
    return rows;
}

// Reboot pressed and confirmed, with live view and with or without a
// download running. "Restarting the recorder..." is on the screen under
// Setup and across the grid until the session ends, and gone from the
// screen from then on: while the session's end is told, with the connect
// dialog open, and in the next session's live view. The connection log
// tells the session's end as the restart ("Reboot", never "Connect Failed")
// and the download the restart cut by its name, as LSearch's Log page
// lists them.
TEST_F(DownloadEndSim, TheRestartsLineEndsWithTheSessionAndTheLogTellsTheRestart)
{
    QTimer prompt;
    AnswerPasswordPrompts(prompt, *dlg, QStringLiteral("pw"));
    const struct
    {
        const char* name;
        bool download;
    } rows[] = {
        {"live view alone", false},
        {"cutdownload", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (!dlg->IsConnected()) {
            ASSERT_TRUE(sim.WaitForUp());
            Click(dlg->m_btnConnect);
            ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
        }
        if (r.download)
            ASSERT_NO_FATAL_FAILURE(StartDownload(r.name, 30));
        // The recorder takes its time to go: the line is seen first.
        sim.LeaveUnanswered(sid::REBOOT_REQ);
        const std::size_t reboots = sim.Count(sid::REBOOT_REQ);
        Click(dlg->m_btnReboot);
        ASSERT_TRUE(RunUntil([&] { return sim.Count(sid::REBOOT_REQ) > reboots; }));
        ASSERT_TRUE(RunUntil([&] {
            const WaitStrokes s = WaitStrokesOnScreen(*dlg);
            return s.underSetup >= 20 && s.acrossGrid >= 20;
        })) << "the restart is not told on the screen";
        EXPECT_EQ(dlg->m_lblRecorderWaits.ShownText(), QStringLiteral("Restarting the recorder..."));
        if (r.download) {
            // The cut is told at once, before the recorder goes.
            ASSERT_TRUE(RunUntil([&] {
                return !dlg->m_pMessageDlg && !boxes.empty() &&
                       boxes.back()[0] == QStringLiteral("Download stopped: the recorder restarts.");
            }));
        }
        // The recorder goes. Where its end is told in a box (no download's
        // notice told it), the screen is read while the box is open.
        bool goneUnderTheBox = r.download;
        if (!r.download) {
            answerBoxes = false;
            whileOpen = [&] {
                goneUnderTheBox = RunUntil(
                    [&] {
                        const WaitStrokes s = WaitStrokesOnScreen(*dlg);
                        return !dlg->IsConnected() && s.underSetup == 0 && s.acrossGrid == 0;
                    },
                    10s);
            };
        }
        sim.AnswerLeftOut(sid::REBOOT_REQ); // and answers as usual from now on
        ASSERT_TRUE(RunUntil([&] { return !dlg->IsConnected() && !whileOpen && !dlg->m_pMessageDlg; }))
            << dlg->IsConnected() << " " << bool(whileOpen) << " "
            << (dlg->m_pMessageDlg ? LinesOf(*dlg->m_pMessageDlg)[0].toStdString() : std::string("no box"));
        EXPECT_TRUE(goneUnderTheBox) << "the line outlived the session under its box";
        EXPECT_TRUE(RunUntil(
            [&] {
                const WaitStrokes s = WaitStrokesOnScreen(*dlg);
                return s.underSetup == 0 && s.acrossGrid == 0;
            },
            10s))
            << "the line outlived the session";
        EXPECT_FALSE(dlg->m_lblRecorderWaits.isVisible());
        // Connect: the dialog is open over a main window that says nothing
        // of a restart.
        ASSERT_TRUE(sim.WaitForUp());
        const DialogScript typed = dialog->script;
        WaitStrokes whileAsked{-1, -1};
        dialog->script = [&](CConnectForm& form, IConnectDlgHost& host) {
            whileAsked = WaitStrokesOnScreen(*dlg);
            return typed(form, host);
        };
        Click(dlg->m_btnConnect);
        dialog->script = typed;
        EXPECT_EQ(whileAsked.underSetup, 0);
        EXPECT_EQ(whileAsked.acrossGrid, 0);
        // The next session's live view, pictures on the cells.
        ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
        const std::size_t sent = live.LiveFramesSent(0);
        ASSERT_TRUE(RunUntil([&] { return live.LiveFramesSent(0) >= sent + 25; }));
        const WaitStrokes next = WaitStrokesOnScreen(*dlg);
        EXPECT_EQ(next.underSetup, 0);
        EXPECT_EQ(next.acrossGrid, 0);
        EXPECT_TRUE(GridSays(*dlg).isEmpty());
        if (r.download)
            transfer.Release();

        // The log, as LSearch lists it: the next login, the restart, the
        // download it cut, then the login the restart ended.
        const std::vector<std::array<QString, 3>> log = LogAsListed(*dlg);
        std::vector<std::array<QString, 3>> expected{
            {QStringLiteral("Login"), QStringLiteral("admin"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("Reboot"), QStringLiteral("admin"), QStringLiteral("127.0.0.1")},
        };
        if (r.download)
            expected.push_back(
                {QStringLiteral("Download Cut"), QStringLiteral("admin"), QString::fromLatin1(r.name)});
        expected.push_back({QStringLiteral("Login"), QStringLiteral("admin"), QStringLiteral("127.0.0.1")});
        ASSERT_GE(log.size(), expected.size());
        const std::vector<std::array<QString, 3>> newest(
            log.begin(), log.begin() + static_cast<std::ptrdiff_t>(expected.size()));
        EXPECT_EQ(newest, expected);
        for (const auto& row : log)
            EXPECT_NE(row[0], QStringLiteral("Connect Failed"));
    }
}

// The search window, once open and with nothing asked, or null.
CRemoteSearchDlg* OpenSearchWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<CRemoteSearchDlg*>(w);
            f && f->isVisible() && !f->Ended() && !f->RequestPending())
            return f;
    return nullptr;
}

// Strokes of the search window's line colour (COLORREF 0xD7D700) painted
// beside its tabs: the line is on the screen, not only chosen.
int BackupOffStrokes(CRemoteSearchDlg& window)
{
    const QImage shot = window.grab().toImage();
    const QRect where = CRemoteSearchDlg::BackupOffLineRect();
    int strokes = 0;
    for (int y = where.top(); y <= where.bottom(); ++y)
        for (int x = where.left(); x <= where.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            strokes += c.red() < 0x40 && c.green() > 0xC0 && c.blue() > 0xC0 ? 1 : 0;
        }
    return strokes;
}

// The search window's Backup tab while a download runs: off (one download
// at a time) with a line beside the tabs that says why, by the download's
// name, and back as soon as the download is stopped with the bar's Stop or
// runs out, with the window open, whether it was opened before the download
// started or after.
TEST_F(DownloadEndSim, TheBackupTabSaysWhyItIsOffAndComesBackWithTheDownloadsEnd)
{
    enum Ends
    {
        Stop,    // the bar's Stop, pressed while the window is open
        RunsOut, // the recorder's end of the stream
    };
    const struct
    {
        const char* name;
        bool startsUnderTheWindow; // the download starts while the window is open
        Ends ends;
    } rows[] = {
        {"tabstop", false, Stop},
        {"tabrunsout", false, RunsOut},
        {"tabunder", true, Stop},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString off = QStringLiteral("Backup is off while %1 downloads.").arg(r.name);
        if (!r.startsUnderTheWindow) {
            ASSERT_NO_FATAL_FAILURE(StartDownload(r.name, 30));
        }
        bool done = false;
        // Inside the window's own run, once it is open.
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            CRemoteSearchDlg* window = OpenSearchWindow();
            if (!window)
                return;
            look.stop();
            CSkinButton& backupTab = window->m_btnTab[1];
            if (r.startsUnderTheWindow) {
                EXPECT_TRUE(backupTab.isEnabled());
                EXPECT_EQ(BackupOffStrokes(*window), 0);
                StartDownload(r.name, 30);
                EXPECT_TRUE(RunUntil([&] { return !backupTab.isEnabled(); })) << "the tab stayed on";
            }
            // Off, and the window says why, by the download's name.
            EXPECT_FALSE(backupTab.isEnabled());
            EXPECT_EQ(window->BackupOffLine(), off);
            EXPECT_GE(BackupOffStrokes(*window), 20) << "the line is not painted";
            EXPECT_FALSE(PressControl(backupTab));
            // The download ends; the tab comes back, and the line goes.
            if (r.ends == Stop)
                EXPECT_TRUE(PressControl(dlg->m_pTransferBarDlg->m_btnStop));
            else
                transfer.Release();
            EXPECT_TRUE(RunUntil([&] { return backupTab.isEnabled(); })) << "the tab stayed off";
            EXPECT_TRUE(window->BackupOffLine().isEmpty());
            EXPECT_EQ(BackupOffStrokes(*window), 0);
            // The operator takes it: the Backup tab opens on its first page.
            EXPECT_TRUE(PressControl(backupTab));
            EXPECT_TRUE(RunUntil([&] { return window->Page(SearchSlot::BackupDateTime) != nullptr; }));
            EXPECT_TRUE(PressControl(window->m_btnClose));
            done = true;
        });
        look.start();
        QTimer::singleShot(0, dlg.get(), [this] { Click(dlg->m_btnRemoteSearch); });
        ASSERT_TRUE(RunUntil([&] { return done && !OpenSearchWindow() && !dlg->m_pMessageDlg; }));
        transfer.Release();
        ASSERT_TRUE(transfer.WaitStreamEnd());
        ASSERT_TRUE(RunUntil([&] { return !dlg->m_pTransferBarDlg && !dlg->m_pMessageDlg; }));
    }
}

} // namespace
