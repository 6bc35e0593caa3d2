// A Backup pressed and named while the download drive is slow to answer, as
// the operator meets it on the real main window against the recorder
// simulator: the search window opened with the main window's Search button,
// the main window's transfer bar showing the wait from the press, and every
// way the wait can end told in the main window's own words.
#include "../../WidgetInput.h"
#include "MainWindowSim.h"
#include "SetupWindowSim.h"
#include "SimCatalogue.h"
#include "SimSearch.h"
#include "SimTransfer.h"

#include "app/TransferBar.h"
#include "platform/FolderJob.h"
#include "search/BackupFlow.h"
#include "search/RemoteSearchDlg.h"
#include "search/SearchPages.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

// The texts of a failed comparison, readable.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace mainsim;
namespace sid = k5sim::id;

// The drive under the Download folder: answers at once until held, then
// only once let go.
struct HeldDrive
{
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    int waiting = 0;

    void Hold()
    {
        std::lock_guard<std::mutex> g(lock);
        held = true;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            held = false;
        }
        changed.notify_all();
    }
    int Waiting()
    {
        std::lock_guard<std::mutex> g(lock);
        return waiting;
    }
    bool Probe(DiskFacts& out)
    {
        std::unique_lock<std::mutex> g(lock);
        ++waiting;
        changed.wait(g, [this] { return !held; });
        --waiting;
        out.cdrom = false;
        out.freeBytes = 500000ull * 1024 * 1024;
        out.totalBytes = 2 * out.freeBytes;
        return true;
    }
};

class BackupWaitSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        live.SetStream(0, PlainStream(50));
        live.SetStream(1, PlainStream(50));
        transfer.SetCatalogue(&search.Catalogue());
        sim.OnHello([](k5sim::RecorderSim& s) { s.Send(sid::RIGHT_CHANGE, RightsFor("admin")); });
        ASSERT_TRUE(sim.Start());
        dialog->script = TypeServer("127.0.0.1", sim.Port(), "admin", "pw", "Yard");
        ClientDeps deps = BundledDeps(dialog);
        deps.probeDisk = [drive = drive](const std::string&, DiskFacts& out) { return drive->Probe(out); };
        dlg = std::make_unique<OperatorWindow>(deps);
        dlg->Commands().SetPause(0ms, [](std::chrono::milliseconds) {});
        ASSERT_TRUE(dlg->Create());
        dlg->show();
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
        // No folder job is left waiting on the drive when the window goes.
        drive->Release();
        watch.stop();
        SetBackupNamePrompt(nullptr);
        dlg.reset();
    }
    void WaitLoggedIn()
    {
        ASSERT_TRUE(RunUntil([&] {
            CNetClient* net = dlg->m_pNetClient.get();
            return dlg->IsConnected() && net && net->m_bLogin && net->HasRight(RIGHT_SEARCH) &&
                   net->HasRight(RIGHT_BACKUP);
        }));
    }
    QString BarLine() const
    {
        return dlg->m_pTransferBarDlg ? dlg->m_pTransferBarDlg->m_progress.ShownText() : QString();
    }
    // The notice of the closed download: the first box from `mark` on that
    // tells a download.
    std::vector<QString> DownloadNotice(std::size_t mark) { return DownloadNoticeOf(boxes, mark, *dlg); }

    Scratch scratch;
    k5sim::RecorderSim sim;
    k5sim::SimSearch search{sim, k5sim::SimCatalogue::Standard(2008, 3)};
    k5sim::SimLive live{sim};
    k5sim::SimTransfer transfer{sim};
    std::shared_ptr<FakeConnectDialog> dialog = std::make_shared<FakeConnectDialog>();
    std::shared_ptr<HeldDrive> drive = std::make_shared<HeldDrive>();
    std::unique_ptr<OperatorWindow> dlg;
    QTimer watch;
    QPointer<CSkinMessageDlg> lastBox;
    std::vector<std::vector<QString>> boxes;
};

// Backup pressed and named on the search window opened from the main
// window, while the drive of the Download folder is held: the main window's
// bar shows the wait from the press. Then the drive answers (the download
// starts), or the operator closes the window and presses Disconnect or the
// bar's Stop, or the recorder closes the connection: each end is told, and
// a dropped Backup has asked nothing of the recorder.
TEST_F(BackupWaitSim, ABackupWaitingForTheDriveStartsOrIsToldFromTheMainWindow)
{
    enum Then
    {
        DriveAnswers,
        Disconnect,
        RecorderCloses,
        BarStop,
    };
    struct Case
    {
        const char* name;
        Then then;
        std::vector<QString> told; // empty: the download starts
    };
    const Case cases[] = {
        {"answered", DriveAnswers, {}},
        {"disc", Disconnect, {QStringLiteral("Download stopped (Disconnect)."), QStringLiteral("Nothing was written.")}},
        {"gone", RecorderCloses, {QStringLiteral("Connection ended: download cut."), QStringLiteral("Nothing was written.")}},
        {"stopped", BarStop, {QStringLiteral("Download stopped (Stop)."), QStringLiteral("Nothing was written.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!dlg->IsConnected())
            Click(dlg->m_btnConnect);
        ASSERT_NO_FATAL_FAILURE(WaitLoggedIn());
        const QString waiting = QString::fromUtf8(c.name) + QStringLiteral(": waiting for the drive");
        const std::string name = c.name;
        SetBackupNamePrompt([name](QWidget*, std::uint8_t, std::string& typed) {
            typed = name;
            return true;
        });
        transfer.Config().holdAfter = c.then == DriveAnswers ? 5 : 0;
        const std::size_t dataAsked = sim.Count(sid::TRANS_DATA_REQ);
        const std::size_t stopsSent = sim.Count(sid::TRANS_OFF_REQ);

        // Search, the Backup tab, a minute of the 2nd sized, then Backup on
        // the held drive; the window closed from that page unless the
        // operator waits there for the drive.
        bool sized = false;
        bool pressed = false;
        bool released = false;
        QString barAtPress;
        QPointer<CRemoteSearchDlg> frame;
        bool opened = false;
        QTimer step;
        QObject::connect(&step, &QTimer::timeout, [&] {
            if (!frame) {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* f = qobject_cast<CRemoteSearchDlg*>(w); f && f->isVisible())
                        frame = f;
                }
                opened = opened || frame;
                return;
            }
            if (pressed) {
                if (c.then == DriveAnswers && !released && drive->Waiting() > 0) {
                    released = true;
                    drive->Release();
                }
                return;
            }
            if (frame->RequestPending())
                return;
            if (frame->OpenTab() != SearchTab::Backup) {
                frame->ShowBackupTab();
                return;
            }
            auto* page = static_cast<CSearchDateTimePage*>(frame->Page(SearchSlot::BackupDateTime));
            if (!page)
                return;
            if (!sized) {
                page->Model().Row(0) = Usertime{2008, 2, 1, 12, 10, 0};
                page->Model().Row(1) = Usertime{2008, 2, 1, 12, 11, 0};
                sized = true;
                Click(page->m_btnCalculate);
            } else if (page->m_btnPlay.m_bEnabled && page->m_backup.m_nSizeKB > 0) {
                drive->Hold();
                pressed = true;
                Click(page->m_btnPlay);
                barAtPress = BarLine();
                if (c.then != DriveAnswers)
                    Click(frame->m_btnClose);
            }
        });
        step.start(10);
        QTimer::singleShot(0, dlg.get(), [&] { Click(*dlg->Button(IDC_REMOTE_SEARCH)); });
        ASSERT_TRUE(RunUntil([&] { return opened && !frame; }));
        step.stop();
        ASSERT_TRUE(pressed) << "the range was never sized";
        EXPECT_EQ(barAtPress, waiting) << "the bar shows the Backup from the press";

        if (c.then == DriveAnswers) {
            // It starts once the drive answers: the range asked, the
            // download's own bar in place of the wait (the recorder holds
            // the stream meanwhile, so that the bar is still up).
            ASSERT_TRUE(RunUntil([&] { return sim.Count(sid::TRANS_DATA_REQ) == dataAsked + 1; }));
            const k5sim::Bytes data = sim.ReceivedOf(sid::TRANS_DATA_REQ).back().payload;
            EXPECT_EQ(k5sim::GetBE32(data, 16), k5sim::RecorderTime(2008, 3, 2, 12, 10, 0));
            EXPECT_EQ(k5sim::GetBE32(data, 20), k5sim::RecorderTime(2008, 3, 2, 12, 11, 0));
            ASSERT_TRUE(RunUntil([&] { return dlg->m_pTransferBarDlg && !dlg->m_pTransferBarDlg->WaitsForDrive(); }))
                << BarLine().toStdString();
            const std::size_t mark = boxes.size();
            transfer.Release();
            ASSERT_TRUE(transfer.WaitStreamEnd());
            const std::vector<QString> notice = DownloadNotice(mark);
            ASSERT_FALSE(notice.empty());
            EXPECT_TRUE(notice[0].startsWith(QStringLiteral("Download complete: answered"))) << notice[0].toStdString();
            continue;
        }

        // The window is closed; the Backup still waits in the main window.
        ASSERT_EQ(BarLine(), waiting);
        const std::size_t mark = boxes.size();
        if (c.then == Disconnect)
            Click(dlg->m_btnConnect);
        else if (c.then == RecorderCloses)
            sim.CloseClient();
        else
            Click(dlg->m_pTransferBarDlg->m_btnStop);
        EXPECT_EQ(DownloadNotice(mark), c.told);
        ASSERT_TRUE(RunUntil([&] { return !dlg->m_pTransferBarDlg; })) << BarLine().toStdString();
        // The drive's late answer starts nothing.
        drive->Release();
        ASSERT_TRUE(RunUntil([] { return FolderJobsRunning() == 0; }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(sim.Count(sid::TRANS_DATA_REQ), dataAsked) << "nothing asked of the recorder";
        EXPECT_EQ(sim.Count(sid::TRANS_OFF_REQ), stopsSent) << "nothing to stop at the recorder";
        EXPECT_FALSE(dlg->m_pTransferBarDlg);
        EXPECT_EQ(std::count_if(boxes.begin() + static_cast<std::ptrdiff_t>(mark), boxes.end(),
                                [&](const std::vector<QString>& b) { return b == c.told; }),
                  1)
            << "told once";
    }
}

} // namespace
