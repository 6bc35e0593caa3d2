// The fixture of the Backup rows on the real main window against the
// recorder simulator (the drive under the Download folder held or let go,
// the search window driven as the operator drives it, every notice box
// read), and the helpers its tests share.
#pragma once

#include "../../PrivateX.h"
#include "../../WidgetInput.h"
#include "../BackupSetReader.h"
#include "MainWindowSim.h"
#include "SetupWindowSim.h"
#include "SimCatalogue.h"
#include "SimSearch.h"
#include "SimTransfer.h"
#include "Steps.h"

#include "app/ClientApp.h"
#include "app/MainLayout.h"
#include "app/ShutdownSignals.h"
#include "app/TransferBar.h"
#include "app/UntoldStore.h"
#include "platform/FolderJob.h"
#include "platform/Skin.h"
#include "platform/TcpSocket.h"
#include "search/BackupFlow.h"
#include "search/RemoteSearchDlg.h"
#include "search/SearchPages.h"

#include <QApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <unistd.h>

// The texts of a failed comparison, readable.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace backupwait {

using namespace mainsim;
namespace sid = k5sim::id;
namespace fs = std::filesystem;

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
        out.freeBytes = freeBytes ? freeBytes() : 500000ull * 1024 * 1024;
        out.totalBytes = 2 * out.freeBytes;
        return true;
    }
    // The free space it says (null: plenty).
    std::function<std::uint64_t()> freeBytes;
};

// A click as the window system delivers it: at the control's middle, to the
// window on screen, so that a window a modal one blocks takes none.
inline testing::AssertionResult PressOnScreen(QWidget& control)
{
    QWidget* window = control.window();
    QWindow* handle = window->windowHandle();
    if (!control.isVisible() || !control.isEnabled() || !handle)
        return testing::AssertionFailure() << control.metaObject()->className() << " is not there to press";
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, control.mapTo(window, control.rect().center()));
    return testing::AssertionSuccess();
}

// What the screen shows of `window`: what its painting last put there, not
// a fresh render of what it would paint now.
inline QImage OnScreen(QWidget& window)
{
    return window.screen()->grabWindow(window.winId()).toImage();
}

// The search window's waiting line is painted in `where`: its colour
// (COLORREF 0xD7D700) in the strokes of its text.
inline bool LinePainted(const QImage& shot, const QRect& where)
{
    for (int y = where.top(); y <= where.bottom() && y < shot.height(); ++y)
        for (int x = where.left(); x <= where.right() && x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() < 0x40 && c.green() > 0xC0 && c.blue() > 0xC0)
                return true;
        }
    return false;
}

// A condition that holds once `wait` has passed since it was first asked.
inline std::function<bool()> Passed(std::chrono::milliseconds wait)
{
    auto since = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    return [since, wait] {
        const auto now = std::chrono::steady_clock::now();
        if (!*since)
            *since = now;
        return now - **since >= wait;
    };
}

// Every way out of a Backup pressed and named.
enum class Way
{
    Stay,           // on the page that pressed it
    OtherTab,       // another tab of the window
    Close,          // the window closed from its page
    Cancel,         // or cancelled
    StopOpen,       // the bar's Stop, the window open over the main window
    StopClosed,     // the bar's Stop, the window closed
    Disconnect,     // the main window's Connect, the window closed
    RecorderCloses, // the recorder closes the connection, the window open
    Reopened,       // the window closed and opened again on the Backup tab
    PlayMeanwhile,  // a Play from the Search tab, which closes the window
    QuitOk,         // Quit, its question open while the drive answers, then OK
    QuitCancel,     // the same, then Cancel
    TermWaiting,    // SIGTERM while the Backup waits (or, at once, runs)
    TermRunning,    // SIGTERM once its download runs
};

enum class Drive
{
    AtOnce,
    PastTheBound,
    Never,
};

// How a row ends.
enum class Outcome
{
    Complete, // its download of the range, told complete
    Kept,     // its download stopped, its sets kept and told
    Dropped,  // dropped before it asked the recorder for anything, told by name
};

class BackupWaitSim : public ::testing::Test
{
protected:
    static constexpr std::size_t kHeldAfter = 5; // the recorder holds its stream there
    static constexpr auto kBound = std::chrono::milliseconds(60);

    void SetUp() override
    {
        live.SetStream(0, PlainStream(50));
        live.SetStream(1, PlainStream(50));
        transfer.SetCatalogue(&search.Catalogue());
        sim.OnHello([](k5sim::RecorderSim& s) { s.Send(sid::RIGHT_CHANGE, RightsFor("admin")); });
        ASSERT_TRUE(sim.Start());
        dialog->script = TypeServer("127.0.0.1", sim.Port(), "admin", "pw", "Yard");
        // Every notice box: its lines, then OK; a question waits for its row.
        QObject::connect(&watch, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<CSkinMessageDlg*>(w);
                if (!box || !box->isVisible() ||
                    std::find(seen.begin(), seen.end(), QPointer<CSkinMessageDlg>(box)) != seen.end() ||
                    SessionEndMayStillTellADownload(*dlg, *box))
                    continue;
                seen.emplace_back(box);
                boxes.push_back(LinesOf(*box));
                if (box->m_btnCancel.isVisible())
                    questions.push_back(box);
                else
                    Click(box->m_btnOk);
            }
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
        SetFolderAnswerBoundForTesting(std::chrono::milliseconds(5000));
        // A SIGTERM row's shutdown bounded every send of the process.
        TcpSocket::AllowSendsAgainForTesting();
    }

    void NewWindow(const NetTimings& timings = NetTimings())
    {
        ClientDeps deps = BundledDeps(dialog);
        deps.netTimings = timings;
        deps.probeDisk = [drive = drive](const std::string&, DiskFacts& out) { return drive->Probe(out); };
        dlg = std::make_unique<OperatorWindow>(deps);
        dlg->Commands().SetPause(0ms, [](std::chrono::milliseconds) {});
        ASSERT_TRUE(dlg->Create());
        dlg->show();
        // Its start runs the connect dialog, which the script answers.
        if (!dlg->IsConnected())
            Click(dlg->m_btnConnect);
        ASSERT_TRUE(RunUntil([&] {
            CNetClient* net = dlg->m_pNetClient.get();
            return dlg->IsConnected() && net && net->m_bLogin && net->HasRight(RIGHT_SEARCH) &&
                   net->HasRight(RIGHT_BACKUP);
        }));
    }
    QString BarLine() const
    {
        return dlg && dlg->m_pTransferBarDlg ? dlg->m_pTransferBarDlg->m_progress.ShownText() : QString();
    }
    // Gone whole: its run over and the window deleted, so that the Search
    // button opens a new one.
    static bool NoSearchWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<CRemoteSearchDlg*>(w))
                return false;
        return true;
    }
    static CRemoteSearchDlg* SearchWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<CRemoteSearchDlg*>(w); f && f->isVisible() && !f->Ended())
                return f;
        return nullptr;
    }
    // What the operator does in the search window before Backup: the Backup
    // tab, then the range from `from` to `to` sized. `window` and `page` are
    // the caller's, filled as the steps reach them.
    static void SizeBackupRange(Steps& steps, QPointer<CRemoteSearchDlg>& window, CSearchDateTimePage*& page,
                                Usertime from, Usertime to, std::uint32_t cameras = 0)
    {
        steps.Then(
            "the search window", [] { return SearchWindow() != nullptr; },
            [&window] { window = SearchWindow(); });
        steps.Then(
            "the Backup tab", [&window] { return !window->RequestPending(); },
            [&window] { ASSERT_TRUE(PressControl(window->m_btnTab[1])); });
        steps.Then(
            "the range sized",
            [&window, &page] {
                page = static_cast<CSearchDateTimePage*>(window->Page(SearchSlot::BackupDateTime));
                return page != nullptr;
            },
            [&window, &page, from, to, cameras] {
                // The cameras as chosen on the window's Camera page (else all).
                if (cameras != 0)
                    window->m_nChannelMask = cameras;
                page->Model().Row(0) = from;
                page->Model().Row(1) = to;
                ASSERT_TRUE(PressControl(page->m_btnCalculate));
            });
    }
    // Backs up `row0`-`row1` as the operator does: the main window's Search
    // button, the Backup tab, the range sized, Backup pressed and named
    // `name`; done once the window has closed and `done` holds.
    void PressBackup(const std::string& name, Usertime row0, Usertime row1, const std::function<bool()>& done,
                     std::uint32_t cameras = 0)
    {
        SetBackupNamePrompt([name](QWidget*, std::uint8_t, std::string& typed) {
            typed = name;
            return true;
        });
        Steps steps;
        QPointer<CRemoteSearchDlg> window;
        CSearchDateTimePage* page = nullptr;
        SizeBackupRange(steps, window, page, row0, row1, cameras);
        steps.Then(
            "Backup", [&] { return page->m_btnPlay.m_bEnabled && page->m_backup.m_nSizeKB > 0; },
            [&] { ASSERT_TRUE(PressControl(page->m_btnPlay)); });
        steps.Then(
            "under way", [&] { return NoSearchWindow() && done(); }, [] {});
        QTimer::singleShot(0, dlg.get(), [&] { Click(*dlg->Button(IDC_REMOTE_SEARCH)); });
        ASSERT_TRUE(RunUntil([&] { return steps.Done(); })) << "stuck at: " << steps.Waiting();
    }
    // The first notice box from `mark` on whose first line tells a download.
    std::vector<QString> NoticeFrom(std::size_t mark) const
    {
        for (std::size_t i = mark; i < boxes.size(); ++i) {
            const QString first = boxes[i].empty() ? QString() : boxes[i][0];
            if (first.startsWith(QStringLiteral("Download")) ||
                first.startsWith(QStringLiteral("Connection ended")))
                return boxes[i];
        }
        return {};
    }
    // The row's minute sized and Backup pressed, with the drive held first
    // when `hold`; `pressed` runs once it is.
    void PressBackup(Steps& steps, QPointer<CRemoteSearchDlg>& window, CSearchDateTimePage*& page, bool hold,
                     std::function<void()> pressed = nullptr)
    {
        SizeBackupRange(steps, window, page, Usertime{2008, 2, 1, 12, 10, 0},
                        Usertime{2008, 2, 1, 12, 11, 0});
        steps.Then(
            "Backup pressed", [&page] { return page->m_btnPlay.m_bEnabled && page->m_backup.m_nSizeKB > 0; },
            [this, &page, hold, pressed] {
                if (hold)
                    drive->Hold();
                ASSERT_TRUE(PressControl(page->m_btnPlay));
                if (pressed)
                    pressed();
            });
    }
    // The files of the Download folder whose names begin with `name`.
    std::vector<fs::path> SetFiles(const std::string& name) const
    {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(scratch.Location() + "/Download", ec))
            if (e.path().filename().string().rfind(name, 0) == 0)
                found.push_back(e.path());
        return found;
    }
    // Reads the set `name` back: every picture of the range's cameras and
    // times, time running forward per camera; how many.
    std::size_t ReadBack(const std::string& name, std::uint32_t cameras, std::uint32_t from, std::uint32_t to)
    {
        const auto read = [](const fs::path& p) {
            std::ifstream in(p, std::ios::binary);
            return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
        };
        const fs::path base = fs::path(scratch.Location()) / "Download" / name;
        backup_reader::Set set;
        std::string error;
        EXPECT_TRUE(backup_reader::ReadSet(read(base.string() + ".idx"), read(base.string() + ".vih"),
                                           read(base.string() + ".vid"), set, error))
            << name << ": " << error;
        std::array<std::uint32_t, 16> last{};
        for (const auto& f : set.frames) {
            const unsigned camera = f[192 + 8] & 0xF;
            const std::uint32_t time = backup_reader::U32(f, 24);
            EXPECT_NE(cameras & (1u << camera), 0u) << "camera " << camera + 1;
            EXPECT_GE(time, from);
            EXPECT_LE(time, to);
            EXPECT_GE(time, last[camera]) << "camera " << camera + 1 << " went back";
            last[camera] = time;
        }
        return set.frames.size();
    }
    // What the next start tells of the ends kept for it, as its box would,
    // and that it then keeps nothing more.
    std::string ToldAtNextStart()
    {
        const std::string told = ToldByANewMainWindow();
        EXPECT_TRUE(UntoldStore::Read().ends.empty()) << "told once";
        return told;
    }

    // A row's start: the Backup named `name`, the recorder holding its
    // stream after its first pictures, the drive answering, a new window
    // logged in.
    void StartRow(const std::string& name)
    {
        SetFolderAnswerBoundForTesting(kBound);
        TcpSocket::AllowSendsAgainForTesting();
        SetBackupNamePrompt([name](QWidget*, std::uint8_t, std::string& typed) {
            typed = name;
            return true;
        });
        drive->Release();
        transfer.Config().holdAfter = kHeldAfter;
        ASSERT_NO_FATAL_FAILURE(NewWindow());
    }
    // Its download runs, and its first pictures (those before the recorder
    // holds its stream) are written.
    bool DownloadRuns() const
    {
        return dlg && dlg->m_pTransferBarDlg && !dlg->m_pTransferBarDlg->WaitsForDrive() &&
               dlg->m_pNetClient && dlg->m_pNetClient->TransFramesQueued() >= kHeldAfter;
    }
    // The main window's Search button, from the event loop (its window runs
    // a loop of its own).
    void OpenSearch()
    {
        QTimer::singleShot(0, dlg.get(), [this] { Click(*dlg->Button(IDC_REMOTE_SEARCH)); });
    }

    void RunRow(Way way, Drive mode, const std::string& name);
    void StopOnScreen(bool openedBefore, bool running, const std::string& name);
    void StopOnScreenRows(const char* test, bool windowManager);

    Scratch scratch;
    k5sim::RecorderSim sim;
    k5sim::SimSearch search{sim, k5sim::SimCatalogue::Standard(2008, 3)};
    k5sim::SimLive live{sim};
    k5sim::SimTransfer transfer{sim};
    std::shared_ptr<FakeConnectDialog> dialog = std::make_shared<FakeConnectDialog>();
    std::shared_ptr<HeldDrive> drive = std::make_shared<HeldDrive>();
    std::unique_ptr<OperatorWindow> dlg;
    QTimer watch;
    std::vector<QPointer<CSkinMessageDlg>> seen;
    std::vector<QPointer<CSkinMessageDlg>> questions;
    std::vector<std::vector<QString>> boxes;
};

} // namespace backupwait
