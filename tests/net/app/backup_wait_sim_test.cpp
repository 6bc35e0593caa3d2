// A Backup pressed and named, as the operator meets it on the real main
// window against the recorder simulator, with the download drive answering
// its free-space question at once, past the folders' bound, or never: the
// search window opened with the main window's Search button, the transfer
// bar showing the wait from the press, and every way out of it a row of one
// table. Each row ends in a set of the range asked, read back picture by
// picture, or in a word that names the Backup and says truly what was
// written; where the way out ends the program, its exit status and the next
// start agree with that word.
#include "../../PrivateX.h"
#include "../../WidgetInput.h"
#include "../BackupSetReader.h"
#include "MainWindowSim.h"
#include "SetupWindowSim.h"
#include "SimCatalogue.h"
#include "SimSearch.h"
#include "SimTransfer.h"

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

namespace {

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
        out.freeBytes = 500000ull * 1024 * 1024;
        out.totalBytes = 2 * out.freeBytes;
        return true;
    }
};

// A click as the window system delivers it: at the control's middle, to the
// window on screen, so that a window a modal one blocks takes none.
testing::AssertionResult PressOnScreen(QWidget& control)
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
QImage OnScreen(QWidget& window)
{
    return window.screen()->grabWindow(window.winId()).toImage();
}

// The search window's waiting line is painted in `where`: its colour
// (COLORREF 0xD7D700) in the strokes of its text.
bool LinePainted(const QImage& shot, const QRect& where)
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
std::function<bool()> Passed(std::chrono::milliseconds wait)
{
    auto since = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    return [since, wait] {
        const auto now = std::chrono::steady_clock::now();
        if (!*since)
            *since = now;
        return now - **since >= wait;
    };
}

// Steps run from the event loop in order, whichever modal loop runs then:
// each acts once its condition holds.
class Steps
{
public:
    Steps() { Tick(); }
    void Then(std::string what, std::function<bool()> when, std::function<void()> act)
    {
        m_steps.push_back({std::move(what), std::move(when), std::move(act)});
    }
    void Then(std::string what, std::function<void()> act) { Then(std::move(what), nullptr, std::move(act)); }
    bool Done() const { return m_steps.empty() && m_running == 0; }
    std::string Waiting() const { return m_steps.empty() ? std::string() : m_steps.front().what; }

private:
    struct Step
    {
        std::string what;
        std::function<bool()> when;
        std::function<void()> act;
    };
    // A timer of its own for each look: the next look comes also while an
    // act runs a loop of its own (a box's), which a repeating timer, never
    // fired again inside its own call, would not.
    void Tick()
    {
        QTimer::singleShot(10, &m_owner, [this] { Tick(); });
        while (!m_steps.empty()) {
            Step& s = m_steps.front();
            if (s.when && !s.when())
                return;
            Step step = std::move(s);
            m_steps.pop_front();
            ++m_running;
            step.act();
            --m_running;
        }
    }
    QObject m_owner;
    std::deque<Step> m_steps;
    int m_running = 0; // acts under way
};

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

// What the recorder does after the bar's Stop cut its download's stream.
enum class AfterStop
{
    AtOnce,   // stops the stream and answers the stop
    Late,     // streams on, pauses past the tail's quiet bound, stops, and only then answers
    Never,    // stops the stream and never answers
    ToItsEnd, // streams the stopped range on to its end, pausing past the quiet bound, then answers
    // Streams on after a pause past the answer bound, stops and never
    // answers: its rest runs into the next stream with no end message between.
    PastTheBound,
};

// The next range against the stopped one (cameras 1 and 2, 07:00:00 to
// 07:09:59, cut at 07:00:39).
enum class NextRange
{
    HourLater,   // 08:00:17-08:01:16
    Touching,    // 07:10:00-07:11:59
    Overlapping, // 07:08:17-07:11:16
    BeforeCut,   // 07:00:05-07:00:24
    AfterCut,    // 07:05:17-07:06:16
    Same,        // 07:00:00-07:09:59
    OtherCamera, // camera 3, 07:00:00-07:09:59
    WholeDay,    // 00:00:00-23:59:59
};

// When the next Backup is pressed.
enum class Press
{
    DuringTail,  // the stopped stream's tail still awaited
    DuringPause, // the tail given up at its bound, its rest still to come
    After,       // the tail over
};

struct NextRow
{
    AfterStop after;
    NextRange next;
    Press press;
    // How many seconds apart the key pictures of cameras 1, 2 and 3 lie.
    std::array<std::uint32_t, 3> keys;
    // The second (hh, mm, ss) after which a rest that stops stops (none: 30 s on from the cut).
    std::array<int, 3> restTo{};
    // The writer's queue (0: as the program has it), a quarter of which holds
    // back the pictures nothing has placed yet.
    std::size_t queueBytes = 0;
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
    void RunNextRow(const NextRow& row, const k5sim::SimCatalogue& recorded, const std::string& tag);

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

void BackupWaitSim::RunRow(Way way, Drive mode, const std::string& name)
{
    const QString qname = QString::fromStdString(name);
    const QString waitingLine = qname + QStringLiteral(": waiting for the drive");
    const bool atOnce = mode == Drive::AtOnce;
    const bool never = mode == Drive::Never;
    const bool quits = way == Way::QuitOk || way == Way::QuitCancel;
    const bool signalled = way == Way::TermWaiting || way == Way::TermRunning;
    // The range: a minute of the 2nd, 12:10:00 to 12:11:00, every camera.
    const std::uint32_t from = k5sim::RecorderTime(2008, 3, 2, 12, 10, 0);
    const std::uint32_t to = k5sim::RecorderTime(2008, 3, 2, 12, 11, 0);
    ASSERT_NO_FATAL_FAILURE(StartRow(name));
    const std::size_t dataAsked = sim.Count(sid::TRANS_DATA_REQ);
    const std::size_t stopsSent = sim.Count(sid::TRANS_OFF_REQ);
    const std::size_t playsAsked = sim.Count(sid::PLAY_ON_REQ);
    const std::size_t mark = boxes.size();
    questions.clear();
    const auto started = [&] { return sim.Count(sid::TRANS_DATA_REQ) > dataAsked; };
    const auto running = [this] { return DownloadRuns(); };
    const auto openSearch = [this] { OpenSearch(); };

    // Search, the Backup tab, the minute sized, then Backup pressed and
    // named on the drive as the row has it.
    Steps steps;
    QString barAtPress;
    QPointer<CRemoteSearchDlg> window;
    CSearchDateTimePage* page = nullptr;
    PressBackup(steps, window, page, !atOnce, [&] { barAtPress = BarLine(); });
    if (atOnce) {
        steps.Then("its download runs", running, [] {});
    } else {
        steps.Then(
            "the question asked of the drive", [&] { return drive->Waiting() > 0; }, [] {});
        // Past the folders' bound: one story, the bar's and the window's
        // line; the page keeps its size.
        steps.Then("past the bound", Passed(kBound * 3), [] {});
        steps.Then("the wait said", [&] {
            EXPECT_EQ(BarLine(), waitingLine);
            if (window && !window->Ended()) {
                EXPECT_TRUE(page->m_lblSize.GetWindowText().endsWith(QStringLiteral("Byte")))
                    << page->m_lblSize.GetWindowText().toStdString();
                EXPECT_EQ(window->BackupWaitsLine(QFontMetrics(MakeSkinFont("Arial Bold", 11, 700))),
                          qname + QStringLiteral(" waits for the drive"));
                EXPECT_FALSE(page->m_btnPlay.m_bEnabled);
            }
        });
    }
    const auto closeWindow = [&] {
        steps.Then("the window closed", [&] {
            if (window && !window->Ended()) {
                ASSERT_TRUE(PressControl(window->m_btnClose));
            }
        });
        steps.Then(
            "gone", [&] { return NoSearchWindow(); }, [] {});
    };
    // The drive answers past the bound, when the row has it answer.
    const auto driveAnswers = [&](Steps& to) {
        if (mode == Drive::PastTheBound)
            to.Then("the drive answers", [&] { drive->Release(); });
    };
    // Its download starts once the drive answers; a drive that never does
    // leaves the Backup waiting whatever the operator did (the bar still
    // says so), until the bar's Stop drops it.
    const auto startsOrStopped = [&](Steps& to) {
        if (!never) {
            to.Then("its download runs", running, [] {});
            return;
        }
        to.Then("still waiting", [&] {
            EXPECT_FALSE(started());
            EXPECT_EQ(BarLine(), waitingLine);
            ASSERT_TRUE(dlg->m_pTransferBarDlg);
            ASSERT_TRUE(PressOnScreen(dlg->m_pTransferBarDlg->m_btnStop));
        });
    };
    // A drive that answers at once lets the window close itself after its
    // short pause, on a loaded machine before the download's first pictures
    // are written: the operator opens it again to press in it.
    const auto reopenIfClosed = [&] {
        if (!atOnce)
            return;
        steps.Then(
            "gone", [&] { return NoSearchWindow(); }, [] {});
        steps.Then("opened again", openSearch);
        steps.Then(
            "the search window again",
            [&] { return SearchWindow() != nullptr && !SearchWindow()->RequestPending(); },
            [&] { window = SearchWindow(); });
    };
    switch (way) {
    case Way::Stay:
        driveAnswers(steps);
        startsOrStopped(steps);
        closeWindow();
        break;
    case Way::OtherTab:
        reopenIfClosed();
        steps.Then("the Search tab", [&] { ASSERT_TRUE(PressControl(window->m_btnTab[0])); });
        driveAnswers(steps);
        startsOrStopped(steps);
        closeWindow();
        break;
    case Way::Close:
        closeWindow();
        driveAnswers(steps);
        startsOrStopped(steps);
        break;
    case Way::Cancel:
        steps.Then("the window cancelled", [&] {
            if (window && !window->Ended()) {
                ASSERT_TRUE(PressControl(window->m_btnCancel));
            }
        });
        steps.Then(
            "gone", [&] { return NoSearchWindow(); }, [] {});
        driveAnswers(steps);
        startsOrStopped(steps);
        break;
    case Way::StopOpen:
        if (atOnce) {
            // The page's Backup closed the window: the Stop is pressed over
            // the window opened again.
            steps.Then(
                "gone", [&] { return NoSearchWindow(); }, [] {});
            steps.Then("opened again", openSearch);
        }
        steps.Then(
            "the bar's Stop", [&] { return dlg->m_pTransferBarDlg && SearchWindow(); },
            [&] {
                window = SearchWindow();
                ASSERT_TRUE(PressOnScreen(dlg->m_pTransferBarDlg->m_btnStop));
            });
        driveAnswers(steps);
        closeWindow();
        break;
    case Way::StopClosed:
        closeWindow();
        steps.Then("the bar's Stop", [&] { ASSERT_TRUE(PressOnScreen(dlg->m_pTransferBarDlg->m_btnStop)); });
        driveAnswers(steps);
        break;
    case Way::Disconnect:
        closeWindow();
        steps.Then("Disconnect", [&] { ASSERT_TRUE(PressOnScreen(dlg->m_btnConnect)); });
        driveAnswers(steps);
        break;
    case Way::RecorderCloses:
        steps.Then("the recorder closes", [&] { sim.CloseClient(); });
        steps.Then(
            "the session ends", [&] { return !dlg->IsConnected() && !SearchWindow(); }, [] {});
        driveAnswers(steps);
        break;
    case Way::Reopened:
        closeWindow();
        steps.Then("opened again", openSearch);
        steps.Then(
            "the search window again",
            [&] { return SearchWindow() != nullptr && !SearchWindow()->RequestPending(); },
            [&] { window = SearchWindow(); });
        // The operator sees the tab it opens on before he picks another.
        steps.Then("its first tab on screen", Passed(std::chrono::milliseconds(50)), [&] {
            EXPECT_FALSE(LinePainted(OnScreen(*window), CRemoteSearchDlg::WaitingLineRect()));
        });
        steps.Then("its Backup tab", [&] {
            // A download that runs leaves the Backup tab off.
            EXPECT_EQ(window->m_btnTab[1].m_bEnabled, !atOnce);
            if (!atOnce) {
                ASSERT_TRUE(PressControl(window->m_btnTab[1]));
            }
        });
        steps.Then(
            "what it shows", [&] { return atOnce || window->Page(SearchSlot::BackupDateTime) != nullptr; },
            [&] {
                // Painted, not merely due: what the screen holds once the
                // window has painted what it was asked to.
                for (int i = 0; i < 5; ++i)
                    QCoreApplication::processEvents();
                if (!atOnce) {
                    auto* again = static_cast<CSearchDateTimePage*>(window->Page(SearchSlot::BackupDateTime));
                    EXPECT_FALSE(again->m_btnPlay.m_bEnabled)
                        << "no second Backup while one is about to start";
                }
                EXPECT_EQ(LinePainted(OnScreen(*window), CRemoteSearchDlg::WaitingLineRect()), !atOnce)
                    << "the window says why its Backup is off";
            });
        closeWindow();
        driveAnswers(steps);
        startsOrStopped(steps);
        break;
    case Way::PlayMeanwhile:
        reopenIfClosed();
        steps.Then("the Search tab", [&] { ASSERT_TRUE(PressControl(window->m_btnTab[0])); });
        steps.Then(
            "Play", [&] { return window->Page(SearchSlot::SearchDateTime) != nullptr; },
            [&] {
                auto* play = static_cast<CSearchDateTimePage*>(window->Page(SearchSlot::SearchDateTime));
                play->Model().Row(0) = Usertime{2008, 2, 1, 8, 30, 0};
                ASSERT_TRUE(PressControl(play->m_btnPlay));
            });
        steps.Then(
            "the playback asked", [&] { return sim.Count(sid::PLAY_ON_REQ) > playsAsked && !SearchWindow(); },
            [] {});
        driveAnswers(steps);
        startsOrStopped(steps);
        break;
    case Way::QuitOk:
    case Way::QuitCancel:
    case Way::TermWaiting:
        closeWindow();
        break;
    case Way::TermRunning:
        closeWindow();
        driveAnswers(steps);
        if (mode == Drive::PastTheBound)
            steps.Then("its download runs", running, [] {});
        break;
    }
    openSearch();
    ASSERT_TRUE(RunUntil([&] { return steps.Done(); })) << "stuck at: " << steps.Waiting();
    EXPECT_EQ(barAtPress, waitingLine) << "the bar shows the Backup from the press";

    // The ways that end the program run its end as the program's main does.
    int status = -1;
    std::string printed;
    bool runningAtQuestion = false;
    std::vector<QString> asked;
    std::vector<QString> answered;
    const std::vector<QString> downloadRuns{qname + QStringLiteral(" is downloading."),
                                            QStringLiteral("Quit stops it; the files stay.")};
    if (quits) {
        // Quit's question stays open while the drive answers: it is true
        // whenever it is on the screen.
        Steps quit;
        quit.Then("Quit", [&] { ASSERT_TRUE(PressOnScreen(dlg->m_btnQuit)); });
        quit.Then(
            "its question", [&] { return !questions.empty(); },
            [&] {
                runningAtQuestion = started();
                asked = boxes.back();
            });
        if (mode == Drive::PastTheBound) {
            quit.Then("the drive answers under it", [&] { drive->Release(); });
            // Its download's own bar is up: the question says so within
            // the loop's next turns, not at its answer.
            quit.Then(
                "the download starts under it",
                [&] { return dlg->m_pTransferBarDlg && !dlg->m_pTransferBarDlg->WaitsForDrive(); },
                [&] {
                    for (int turn = 0; turn < 3 && questions[0] && LinesOf(*questions[0]) != downloadRuns;
                         ++turn)
                        QCoreApplication::processEvents();
                    ASSERT_TRUE(questions[0]);
                    EXPECT_EQ(LinesOf(*questions[0]), downloadRuns) << "the question as the download starts";
                });
            quit.Then("the download runs under it", running, [] {});
        }
        quit.Then("answered", [&] {
            answered = LinesOf(*questions[0]);
            ASSERT_TRUE(
                PressOnScreen(way == Way::QuitOk ? questions[0]->m_btnOk : questions[0]->m_btnCancel));
        });
        if (way == Way::QuitCancel)
            startsOrStopped(quit);
        if (way == Way::QuitOk) {
            status = CClientApp::RunMainWindow(*dlg);
            EXPECT_TRUE(quit.Done()) << "stuck at: " << quit.Waiting();
        } else {
            ASSERT_TRUE(RunUntil([&] { return quit.Done(); })) << "stuck at: " << quit.Waiting();
        }
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked[0],
                  runningAtQuestion ? downloadRuns[0] : qname + QStringLiteral(" waits for the drive."));
        EXPECT_EQ(runningAtQuestion, atOnce);
        // Answered as it then stood, and asked once: the text followed.
        const std::vector<QString> waits{qname + QStringLiteral(" waits for the drive."),
                                         QStringLiteral("Quit drops it; nothing was written.")};
        EXPECT_EQ(answered, atOnce || mode == Drive::PastTheBound ? downloadRuns : waits);
        EXPECT_EQ(std::count_if(boxes.begin() + static_cast<std::ptrdiff_t>(mark), boxes.end(),
                                [&](const std::vector<QString>& b) {
                                    return !b.empty() && (b[0] == downloadRuns[0] || b[0] == waits[0]);
                                }),
                  1)
            << "Quit asked once";
    } else if (signalled) {
        Steps term;
        term.Then("SIGTERM", [] { ::kill(::getpid(), SIGTERM); });
        testing::internal::CaptureStderr();
        status = CClientApp::RunMainWindow(*dlg);
        printed = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(term.Done());
        // The signal ended every loop of the application: a loop run anew
        // forgets that.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

    // How it ends.
    Outcome outcome = never ? Outcome::Dropped : Outcome::Complete;
    QString cause = QStringLiteral("Download stopped (Stop).");
    switch (way) {
    case Way::Stay:
    case Way::OtherTab:
    case Way::Close:
    case Way::Cancel:
    case Way::Reopened:
    case Way::PlayMeanwhile:
    case Way::QuitCancel:
        break;
    case Way::StopOpen:
    case Way::StopClosed:
        outcome = atOnce ? Outcome::Kept : Outcome::Dropped;
        break;
    case Way::Disconnect:
        outcome = atOnce ? Outcome::Kept : Outcome::Dropped;
        cause = QStringLiteral("Download stopped (Disconnect).");
        break;
    case Way::RecorderCloses:
        outcome = atOnce ? Outcome::Kept : Outcome::Dropped;
        // No download had begun that the connection's end could cut. One
        // box says both, the session's end and the download.
        cause = (atOnce ? QStringLiteral("Connection ended: download cut.")
                        : QStringLiteral("Connection ended before it began.")) +
                QStringLiteral("\nThe recorder closed the connection.");
        break;
    case Way::QuitOk:
        outcome = never ? Outcome::Dropped : Outcome::Kept;
        cause = QStringLiteral("Download stopped (Quit).");
        break;
    case Way::TermWaiting:
    case Way::TermRunning:
        outcome = atOnce || (way == Way::TermRunning && mode == Drive::PastTheBound) ? Outcome::Kept
                                                                                     : Outcome::Dropped;
        cause = QStringLiteral("Download stopped: the system ended the client.");
        break;
    }
    const QString dropped = qname + QStringLiteral(" was dropped: nothing was written.");
    // The recorder holds its stream after its first pictures, all of 12:10:00.
    // Every cut says how far its sets reach.
    const QString keptUpTo = KeptUpTo(qname, from);
    if (outcome == Outcome::Complete) {
        ASSERT_TRUE(RunUntil(started)) << "it never started";
        const k5sim::Bytes data = sim.ReceivedOf(sid::TRANS_DATA_REQ).back().payload;
        EXPECT_EQ(k5sim::GetBE32(data, 16), from);
        EXPECT_EQ(k5sim::GetBE32(data, 20), to);
        ASSERT_TRUE(RunUntil(running)) << BarLine().toStdString();
        transfer.Release();
        ASSERT_TRUE(transfer.WaitStreamEnd());
        ASSERT_TRUE(RunUntil([&] { return !NoticeFrom(mark).empty() && !dlg->m_pMessageDlg; }));
        EXPECT_EQ(NoticeFrom(mark), std::vector<QString>{QStringLiteral("Download complete: ") + qname});
        EXPECT_EQ(ReadBack(name, k5sim::GetBE32(data, 0), from, to), transfer.GoodFrames().size());
        if (way == Way::PlayMeanwhile) {
            EXPECT_EQ(sim.Count(sid::PLAY_ON_REQ), playsAsked + 1) << "the playback went on beside it";
            EXPECT_TRUE(dlg->IsRemotePlaybackOn());
        }
    } else {
        std::vector<QString> notice;
        if (signalled) {
            // Nobody reads a box at the system's end: one line on the
            // standard error, and again at the next start.
            const std::string head = "clientk5: " + cause.toStdString() + " ";
            const std::size_t at = printed.find(head);
            ASSERT_NE(at, std::string::npos) << printed;
            const std::size_t end = printed.find('\n', at);
            const std::string line = printed.substr(at + head.size(), end - at - head.size());
            notice = {cause, QString::fromStdString(line)};
            EXPECT_NE(ToldAtNextStart().find(cause.toStdString() + " " + line), std::string::npos);
        } else {
            ASSERT_TRUE(RunUntil([&] { return !NoticeFrom(mark).empty() && !dlg->m_pMessageDlg; }));
            notice = NoticeFrom(mark);
            EXPECT_EQ(std::count_if(boxes.begin() + static_cast<std::ptrdiff_t>(mark), boxes.end(),
                                    [&](const std::vector<QString>& b) { return b == notice; }),
                      1)
                << "told once";
            // Told in its box, not again at the next start.
            EXPECT_TRUE(UntoldStore::Read().ends.empty());
        }
        ASSERT_EQ(notice.size(), 2u);
        EXPECT_EQ(notice[0], cause);
        if (outcome == Outcome::Dropped) {
            EXPECT_EQ(notice[1], dropped);
            // The drive's late answer starts nothing, and no set is made.
            drive->Release();
            ASSERT_TRUE(RunUntil([] { return FolderJobsRunning() == 0; }));
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            EXPECT_EQ(sim.Count(sid::TRANS_DATA_REQ), dataAsked) << "nothing asked of the recorder";
            EXPECT_EQ(sim.Count(sid::TRANS_OFF_REQ), stopsSent) << "nothing to stop at the recorder";
            EXPECT_TRUE(SetFiles(name).empty());
        } else {
            EXPECT_EQ(notice[1], keptUpTo);
            const k5sim::Bytes data = sim.ReceivedOf(sid::TRANS_DATA_REQ).back().payload;
            EXPECT_EQ(ReadBack(name, k5sim::GetBE32(data, 0), from, to), kHeldAfter);
            transfer.Release();
        }
    }
    if (way == Way::QuitOk || signalled) {
        // The status says that the end stopped or dropped it.
        EXPECT_EQ(status, kExitDownloadStopped);
        dlg.reset();
    }
    EXPECT_TRUE(transfer.WaitStreamEnd());
}

// Whether the screen shows `window`'s own pixels in `part` of it: nothing
// stands over that part, and the window has painted it (a window the X
// server has just mapped shows what lay there before until it paints).
bool SeenOnScreen(QWidget& window, const QRect& part)
{
    if (!window.isVisible())
        return false;
    const QPoint at = window.mapToGlobal(part.topLeft());
    const QImage shown =
        window.screen()->grabWindow(0, at.x(), at.y(), part.width(), part.height()).toImage();
    const QImage own = window.grab(part).toImage();
    if (shown.size() != part.size() || own.size() != part.size())
        return false;
    int same = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            const QColor a = shown.pixelColor(x, y);
            const QColor b = own.pixelColor(x, y);
            same += std::abs(a.red() - b.red()) <= 16 && std::abs(a.green() - b.green()) <= 16 &&
                    std::abs(a.blue() - b.blue()) <= 16;
        }
    return same * 10 >= part.width() * part.height() * 9;
}

// Counts the mouse buttons let go over the windows it watches.
struct ReleaseCount : QObject
{
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += e->type() == QEvent::MouseButtonRelease;
        return false;
    }
};

// One row of the bar's Stop over the search window on a real X server: the
// window opened before the Backup was pressed (it stays open: the drive
// holds the Backup, or the operator looks at another tab when its download
// starts) or opened again after it; a download that runs, or a Backup that
// waits for the drive. The Stop is clicked where the screen shows it,
// through the X server, and ends what it stands for.
void BackupWaitSim::StopOnScreen(bool openedBefore, bool running, const std::string& name)
{
    const QString qname = QString::fromStdString(name);
    ASSERT_NO_FATAL_FAILURE(StartRow(name));
    const std::size_t mark = boxes.size();
    const std::size_t stopsSent = sim.Count(sid::TRANS_OFF_REQ);
    const bool held = !running || openedBefore;
    const auto itRuns = [this] { return DownloadRuns(); };
    const auto openSearch = [this] { OpenSearch(); };

    Steps steps;
    QPointer<CRemoteSearchDlg> window;
    CSearchDateTimePage* page = nullptr;
    PressBackup(steps, window, page, held);
    if (held)
        steps.Then(
            "the question asked of the drive", [&] { return drive->Waiting() > 0 && dlg->m_pTransferBarDlg; },
            [] {});
    if (openedBefore && running) {
        // Another tab: the window stays open as the download starts.
        steps.Then("the Search tab", [&] { ASSERT_TRUE(PressControl(window->m_btnTab[0])); });
        steps.Then("the drive answers", [&] { drive->Release(); });
        steps.Then("its download runs", itRuns, [] {});
    }
    if (!openedBefore) {
        if (running) {
            steps.Then(
                "its download runs, the window gone", [&] { return itRuns() && NoSearchWindow(); }, [] {});
        } else {
            steps.Then("the window closed", [&] { ASSERT_TRUE(PressControl(window->m_btnClose)); });
            steps.Then(
                "gone", [&] { return NoSearchWindow(); }, [] {});
        }
        steps.Then("opened again", openSearch);
        steps.Then(
            "the search window again",
            [&] { return SearchWindow() != nullptr && !SearchWindow()->RequestPending(); },
            [&] { window = SearchWindow(); });
    }
    // The search window on the screen (its tabs painted), and the Stop over
    // it; also once the operator has clicked the window (its Search tab: a
    // window manager raises what is clicked).
    const auto stopSeen = [&] {
        CTransferBarDlg* bar = dlg->m_pTransferBarDlg.get();
        return window && bar && privatex::StacksAbove(bar->windowHandle(), window->windowHandle()) &&
               SeenOnScreen(*window, QRect(30, 10, 200, 50)) && SeenOnScreen(*bar, bar->m_btnStop.geometry());
    };
    ReleaseCount released;
    steps.Then("the search window clicked", stopSeen, [&] {
        window->windowHandle()->installEventFilter(&released);
        QWidget& tab = window->m_btnTab[0];
        ASSERT_TRUE(privatex::ClickOnScreen(tab.mapToGlobal(tab.rect().center())));
    });
    steps.Then(
        "the click taken", [&] { return released.count > 0; }, [] {});
    steps.Then("the Stop seen over the search window", stopSeen, [&] {
        ASSERT_TRUE(SearchWindow() == window) << "the search window is open";
        CTransferBarDlg& bar = *dlg->m_pTransferBarDlg;
        const QRect stop(bar.m_btnStop.mapToGlobal(QPoint(0, 0)), bar.m_btnStop.size());
        ASSERT_TRUE(window->frameGeometry().contains(stop)) << "the window stands where the Stop is";
        ASSERT_TRUE(privatex::ClickOnScreen(stop.center()));
    });
    // What the Stop stands for ends, told by its name, and the window it
    // stood over stays.
    std::vector<QString> told{QStringLiteral("Download stopped (Stop).")};
    if (running)
        told.push_back(KeptUpTo(qname, k5sim::RecorderTime(2008, 3, 2, 12, 10, 0)));
    else
        told.push_back(qname + QStringLiteral(" was dropped: nothing was written."));
    steps.Then(
        "its end told", [&] { return !NoticeFrom(mark).empty() && !dlg->m_pMessageDlg; },
        [&] {
            EXPECT_EQ(NoticeFrom(mark), told);
            EXPECT_EQ(sim.Count(sid::TRANS_OFF_REQ), stopsSent + (running ? 1 : 0));
            ASSERT_TRUE(SearchWindow() == window) << "the window the Stop stood over stays";
            ASSERT_TRUE(PressControl(window->m_btnClose));
        });
    steps.Then(
        "the window gone", [&] { return NoSearchWindow(); }, [] {});
    // The steps run inside the search window's run: a step that never comes
    // closes it, so that the row ends and says where it stuck.
    QObject guard;
    QTimer::singleShot(60s * kDeadlineStretch, &guard, [&] {
        ADD_FAILURE() << "stuck at: " << steps.Waiting();
        if (CRemoteSearchDlg* open = SearchWindow())
            PostMessage(open->Handle(), WM_CLOSE, 0, 0);
    });
    openSearch();
    ASSERT_TRUE(RunUntil([&] { return steps.Done(); })) << "stuck at: " << steps.Waiting();
    transfer.Release();
    dlg->Shutdown();
    dlg.reset();
    EXPECT_TRUE(transfer.WaitStreamEnd());
}

} // namespace

// Every way out of a Backup pressed and named, with the drive answering at
// once, past the folders' bound, or never.
TEST_F(BackupWaitSim, EveryWayOutOfABackupEndsInItsSetOrAWordThatNamesIt)
{
    const std::pair<Way, const char*> ways[] = {
        {Way::Stay, "stay"},
        {Way::OtherTab, "away"},
        {Way::Close, "closed"},
        {Way::Cancel, "cancelled"},
        {Way::StopOpen, "stopopen"},
        {Way::StopClosed, "stopclosed"},
        {Way::Disconnect, "disc"},
        {Way::RecorderCloses, "gone"},
        {Way::Reopened, "reopened"},
        {Way::PlayMeanwhile, "play"},
        {Way::QuitOk, "quitok"},
        {Way::QuitCancel, "quitcancel"},
        {Way::TermWaiting, "termwait"},
        {Way::TermRunning, "termrun"},
    };
    const std::pair<Drive, const char*> drives[] = {
        {Drive::AtOnce, "0"},
        {Drive::PastTheBound, "8"},
        {Drive::Never, "never"},
    };
    for (const auto& [way, wayName] : ways) {
        for (const auto& [mode, driveName] : drives) {
            const std::string name = std::string(wayName) + driveName;
            SCOPED_TRACE(name);
            ASSERT_NO_FATAL_FAILURE(RunRow(way, mode, name));
            if (dlg) {
                dlg->Shutdown();
                dlg.reset();
            }
            drive->Release();
            ASSERT_TRUE(RunUntil([] { return FolderJobsRunning() == 0; }));
        }
    }
}

// The operator stops a Backup of 07:00-08:00 with the bar's Stop, and asks
// at once for 07:10:00-07:19:59 again, from the search window, on a recorder
// slow to stop: it streams on, pausing in the stopped stream's rest past the
// tail's quiet bound, and answers the stop only after that stream's end. The
// new Backup's request waits for the stopped stream to be over, its bar
// saying so; its set then holds its own stream alone, read back picture by
// picture, and its end says nothing of the last download.
TEST_F(BackupWaitSim, ABackupAskedAgainInsideTheStoppedOneHoldsItsOwnStream)
{
    NetTimings timings;
    timings.stoppedTailQuiet = 300ms;
    timings.answerLimit = 30s;
    transfer.Config().fps = 1;
    transfer.Config().streamsOnAfterStop = true;
    ASSERT_NO_FATAL_FAILURE(NewWindow(timings));
    const std::size_t mark = boxes.size();
    // The first, paused by the recorder after its first pictures; stopped.
    transfer.Config().holdAfter = 20;
    ASSERT_NO_FATAL_FAILURE(
        PressBackup("hour", Usertime{2008, 2, 1, 7, 0, 0}, Usertime{2008, 2, 1, 8, 0, 0},
                    [&] { return transfer.FramesSent() >= 20 && dlg->m_pTransferBarDlg; }));
    ASSERT_TRUE(RunUntil([&] { return dlg->m_pNetClient->TransFramesQueued() >= 20; }));
    ASSERT_TRUE(PressOnScreen(dlg->m_pTransferBarDlg->m_btnStop));
    ASSERT_TRUE(sim.WaitForCount(sid::TRANS_OFF_REQ, 1));
    ASSERT_TRUE(RunUntil([&] { return transfer.StopsTaken() == 1; })); // counted before it is handled
    // Asked again from inside it, while its rest is paused past the quiet bound.
    transfer.Config().holdAfter = 0;
    ASSERT_NO_FATAL_FAILURE(PressBackup("again", Usertime{2008, 2, 1, 7, 10, 0},
                                        Usertime{2008, 2, 1, 7, 19, 59},
                                        [&] { return dlg->m_pTransferBarDlg != nullptr; }));
    bool passed = false;
    QTimer::singleShot(3 * timings.stoppedTailQuiet, [&passed] { passed = true; });
    ASSERT_TRUE(RunUntil([&] { return passed; }));
    EXPECT_EQ(sim.Count(sid::TRANS_DATA_REQ), 1u) << "asked before the stopped stream is over";
    EXPECT_EQ(dlg->m_pTransferBarDlg->m_progress.ShownText(),
              QStringLiteral("again: waiting for the last download to end"));
    // The rest comes, then its end and the stop's answer: the new one goes.
    transfer.Release();
    ASSERT_TRUE(RunUntil([&] { return sim.Count(sid::TRANS_DATA_REQ) == 2; }));
    ASSERT_TRUE(transfer.WaitStreamEnd());
    ASSERT_TRUE(RunUntil([&] {
        return std::any_of(boxes.begin() + static_cast<std::ptrdiff_t>(mark), boxes.end(),
                           [](const std::vector<QString>& b) {
                               return !b.empty() && b[0].startsWith(QStringLiteral("Download complete"));
                           }) &&
               !dlg->m_pMessageDlg;
    }));
    std::vector<QString> notices;
    for (std::size_t i = mark; i < boxes.size(); ++i)
        notices.push_back(boxes[i].empty() ? QString() : boxes[i][0]);
    EXPECT_EQ(notices, (std::vector<QString>{QStringLiteral("Download stopped (Stop)."),
                                             QStringLiteral("Download complete: again")}));
    EXPECT_EQ(boxes.back(), std::vector<QString>{QStringLiteral("Download complete: again")})
        << "nothing of the last download in it";
    const k5sim::Bytes data = sim.ReceivedOf(sid::TRANS_DATA_REQ).back().payload;
    EXPECT_EQ(ReadBack("again", k5sim::GetBE32(data, 0), k5sim::RecorderTime(2008, 3, 2, 7, 10, 0),
                       k5sim::RecorderTime(2008, 3, 2, 7, 19, 59)),
              transfer.GoodFrames().size());
    EXPECT_EQ(dlg->m_pNetClient->TransFramesDamaged(), 0u);
}

namespace {

constexpr const char* kOnScreenMarker = "K5_BAR_ON_SCREEN_CHILD";

} // namespace

// The bar's Stop in reach on a real desktop: the search window opened
// before the Backup and after it, over a download that runs and over a
// Backup that waits for the drive; the Stop is found on the screen's own
// pixels and clicked through the X server, where a window standing over it
// would take the click. Each test runs its rows as a child on a private X
// server: without a window manager (the server stacks by the client's word
// alone) and with one (which stacks by its own rules).
void BackupWaitSim::StopOnScreenRows(const char* test, bool windowManager)
{
    if (!privatex::InChild(kOnScreenMarker)) {
        const privatex::XRunResult run = privatex::RunTestOnPrivateX(test, kOnScreenMarker, windowManager);
        if (run.result == privatex::XRun::NoServer)
            GTEST_SKIP() << run.output << " (tools/deps.sh installs it)";
        EXPECT_EQ(run.result, privatex::XRun::Passed) << run.output;
        return;
    }
    const struct
    {
        bool openedBefore;
        bool running;
        const char* name;
    } rows[] = {
        {false, true, "after_running"},
        {false, false, "after_waiting"},
        {true, false, "before_waiting"},
        {true, true, "before_running"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(StopOnScreen(r.openedBefore, r.running, r.name));
        drive->Release();
        ASSERT_TRUE(RunUntil([] { return FolderJobsRunning() == 0; }));
    }
}

TEST_F(BackupWaitSim, TheBarsStopIsReachedOverTheSearchWindowWithoutAWindowManager)
{
    StopOnScreenRows("BackupWaitSim.TheBarsStopIsReachedOverTheSearchWindowWithoutAWindowManager", false);
}

TEST_F(BackupWaitSim, TheBarsStopIsReachedOverTheSearchWindowWithAWindowManager)
{
    StopOnScreenRows("BackupWaitSim.TheBarsStopIsReachedOverTheSearchWindowWithAWindowManager", true);
}

namespace {

// Cameras 1 to 3 record 07:00-07:20, cameras 1 and 2 also a minute at
// 02:00 and 15:00 and five at 08:00: a whole day of sparse recordings.
const k5sim::SimCatalogue& NextRecordings()
{
    static const k5sim::SimCatalogue recorded = [] {
        k5sim::SimCatalogue c;
        const auto at = [](int h, int m) { return k5sim::RecorderTime(2008, 3, 2, h, m, 0); };
        for (int camera : {0, 1})
            c.AddInterval({camera, at(2, 0), at(2, 1), 1});
        for (int camera : {0, 1, 2})
            c.AddInterval({camera, at(7, 0), at(7, 20), 1});
        for (int camera : {0, 1})
            c.AddInterval({camera, at(8, 0), at(8, 5), 1});
        for (int camera : {0, 1})
            c.AddInterval({camera, at(15, 0), at(15, 1), 1});
        return c;
    }();
    return recorded;
}

} // namespace

// The operator stops a Backup of cameras 1 and 2, 07:00:00-07:09:59, with
// the bar's Stop after its first 40 seconds, and presses Backup for the
// next range from the search window, while the stopped stream's tail is
// awaited, while its rest pauses past the bound, or after it. The tail's
// bounds (quiet 5 s, the answer 30 s) run in a time the row moves on
// itself. Each row reads both sets back picture by picture: the first holds
// its own 40 seconds, the next exactly the stream the recorder sent for it,
// each camera inside the range asked or at its key picture before the
// start, time running forward per camera. A set that holds its own stream
// alone is told complete as the recorder's end comes; the pictures of the
// last download that came after the next request are left out and counted;
// where nothing can tell the two streams apart, the end says how many and up
// to when, and not that it is complete.
void BackupWaitSim::RunNextRow(const NextRow& r, const k5sim::SimCatalogue& recorded, const std::string& tag)
{
    constexpr auto kQuiet = 5s, kAnswer = 30s;
    constexpr std::size_t kCut = 80;         // the first download's pictures before the Stop
    constexpr std::size_t kBeforePause = 30; // its rest's pictures before the pause
    const auto at = [](const std::array<int, 3>& t) {
        return k5sim::RecorderTime(2008, 3, 2, t[0], t[1], t[2]);
    };
    const auto row = [](const std::array<int, 3>& t) { return Usertime{2008, 2, 1, t[0], t[1], t[2]}; };
    struct Span
    {
        std::uint32_t cameras;
        std::array<int, 3> from, to;
        bool confusable; // its pictures could be the stopped stream's rest
    };
    const Span span = [&]() -> Span {
        switch (r.next) {
        case NextRange::HourLater:
            return {0x3, {8, 0, 17}, {8, 1, 16}, false};
        case NextRange::Touching:
            return {0x3, {7, 10, 0}, {7, 11, 59}, true};
        case NextRange::Overlapping:
            return {0x3, {7, 8, 17}, {7, 11, 16}, true};
        case NextRange::BeforeCut:
            return {0x3, {7, 0, 5}, {7, 0, 24}, false};
        case NextRange::AfterCut:
            return {0x3, {7, 5, 17}, {7, 6, 16}, true};
        case NextRange::Same:
            return {0x3, {7, 0, 0}, {7, 9, 59}, true};
        case NextRange::OtherCamera:
            return {0x4, {7, 0, 0}, {7, 9, 59}, false};
        case NextRange::WholeDay:
            break;
        }
        return {0x3, {0, 0, 0}, {23, 59, 59}, true};
    }();
    const bool streamsOn =
        r.after == AfterStop::Late || r.after == AfterStop::ToItsEnd || r.after == AfterStop::PastTheBound;
    // One picture a second of each camera, key pictures as the row has them.
    k5sim::TransferConfig& config = transfer.Config();
    config = k5sim::TransferConfig{};
    config.fps = 1;
    config.videoBytes = 300;
    config.audioBytes = 0;
    for (std::size_t c = 0; c < r.keys.size(); ++c)
        config.keyEveryOf[c] = r.keys[c];
    transfer.SetCatalogue(&recorded);
    // The stopped stream's rest after the cut, in pictures of both cameras.
    const std::size_t whole =
        transfer.FrameCount(k5sim::SimTransfer::RangeBody(0x3, at({7, 0, 0}), at({7, 9, 59})));
    const std::size_t rest = r.after == AfterStop::ToItsEnd ? whole - kCut
                             : !streamsOn                   ? 0
                             : r.restTo[0] != 0             ? 2 * (at(r.restTo) - at({7, 0, 40}) + 1)
                                                            : 60;
    const std::size_t afterPause = rest > kBeforePause ? rest - kBeforePause : 0;
    // Nothing can tell the rest from the next stream: it stops a second
    // before the next stream begins.
    const bool ambiguous = r.restTo[0] != 0 && at(r.restTo) + 1 == at(span.from) - at(span.from) % r.keys[0];

    config.holdAfter = kCut;
    config.streamsOnAfterStop = streamsOn;
    config.tailFrames = r.after == AfterStop::ToItsEnd ? 0 : rest;
    config.tailHoldAfter = streamsOn ? kBeforePause : 0;
    config.answersStops = r.after != AfterStop::Never && r.after != AfterStop::PastTheBound;
    config.holdsStopAnswers = r.after == AfterStop::AtOnce && r.press == Press::DuringTail;

    NetTimings timings;
    timings.keepAlive = 100ms;
    timings.stoppedTailQuiet = kQuiet;
    timings.answerLimit = kAnswer;
    const auto tailTime = std::make_shared<std::atomic<std::int64_t>>(0);
    timings.tailClock = [tailTime] {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(tailTime->load()));
    };
    const auto pass = [tailTime](std::chrono::milliseconds by) {
        *tailTime += std::chrono::nanoseconds(by).count();
    };
    // The rest's pause: past the quiet bound, or past the answer bound too.
    const std::chrono::milliseconds pause = r.after == AfterStop::PastTheBound ? kAnswer + 1s : kQuiet + 1s;

    ASSERT_NO_FATAL_FAILURE(NewWindow(timings));
    CNetClient* net = dlg->m_pNetClient.get();
    if (r.queueBytes != 0)
        net->SetBackupQueueBytes(r.queueBytes);
    const std::size_t mark = boxes.size();
    const std::size_t asked = sim.Count(sid::TRANS_DATA_REQ);
    const std::size_t stops = sim.Count(sid::TRANS_OFF_REQ);
    const std::size_t streams = transfer.Streams();
    // Short names: the bar shows them whole beside what it says.
    const std::string first = "f" + tag, next = "n" + tag;
    const QString qnext = QString::fromStdString(next);
    const QString waiting = qnext + QStringLiteral(": waiting for the last download to end");

    // The first download, stopped after its first 40 seconds.
    ASSERT_NO_FATAL_FAILURE(PressBackup(
        first, row({7, 0, 0}), row({7, 9, 59}), [&] { return dlg->m_pTransferBarDlg != nullptr; }, 0x3));
    ASSERT_TRUE(RunUntil([&] { return net->TransFramesQueued() >= kCut; }));
    ASSERT_TRUE(transfer.WaitHolding());
    const std::shared_ptr<CBackupQueue> firstQueue = net->BackupQueue();
    config.holdAfter = 0; // the next stream runs whole
    const std::uint64_t unwritten = net->TransFramesUnwritten();
    const std::size_t stopsTaken = transfer.StopsTaken();
    ASSERT_TRUE(PressOnScreen(dlg->m_pTransferBarDlg->m_btnStop));
    ASSERT_TRUE(sim.WaitForCount(sid::TRANS_OFF_REQ, stops + 1));
    // The recorder has taken it (its count comes before its handling): let
    // go before, the stream would run on as if never stopped.
    ASSERT_TRUE(RunUntil([&] { return transfer.StopsTaken() > stopsTaken; }));
    if (streamsOn) {
        // It streams on past the Stop, then pauses.
        transfer.Release();
        ASSERT_TRUE(transfer.WaitFramesSent(kCut + kBeforePause));
        ASSERT_TRUE(transfer.WaitHolding());
        // Its pause begins once the session has drained what came before it.
        ASSERT_TRUE(RunUntil([&] { return net->TransFramesUnwritten() >= unwritten + kBeforePause; }));
    }

    // Up to the press.
    std::optional<bool> heldAtPress = true;
    switch (r.press) {
    case Press::DuringTail:
        break;
    case Press::DuringPause:
        pass(pause);
        ASSERT_TRUE(RunUntil([&] { return !net->StoppedTailRuns(); })) << "the tail given up";
        // Within the answer bound a next range like the stopped one waits
        // again for the rest.
        heldAtPress = r.after != AfterStop::PastTheBound && span.confusable;
        break;
    case Press::After:
        heldAtPress = false;
        if (r.after == AfterStop::Never) {
            pass(kQuiet + 1s);
            heldAtPress = span.confusable;
        } else if (streamsOn) {
            pass(pause);
            ASSERT_TRUE(RunUntil([&] { return !net->StoppedTailRuns(); })) << "the tail given up";
            transfer.Release();
            ASSERT_TRUE(transfer.WaitStreamEnd());
            ASSERT_TRUE(RunUntil([&] { return net->TransFramesUnwritten() >= unwritten + rest; }));
            // Its end message or answer may still be on its way.
            if (r.after != AfterStop::PastTheBound)
                heldAtPress.reset();
        }
        ASSERT_TRUE(RunUntil([&] { return !net->StoppedTailRuns(); })) << "the tail over";
        break;
    }

    // The next Backup, and what the recorder does on.
    ASSERT_NO_FATAL_FAILURE(PressBackup(
        next, row(span.from), row(span.to), [&] { return net->BackupQueue() != firstQueue; }, span.cameras));
    const bool held = net->BackupQueue()->StreamHeld();
    if (heldAtPress) {
        EXPECT_EQ(held, *heldAtPress);
    }
    if (held) {
        EXPECT_EQ(BarLine(), waiting);
    }
    std::size_t leftOut = 0; // the rest's pictures that come after the next request
    switch (r.after) {
    case AfterStop::AtOnce:
        if (r.press == Press::DuringTail) {
            EXPECT_EQ(transfer.ReleaseStopAnswers(), 1u);
        }
        break;
    case AfterStop::Never:
        if (held)
            pass(kAnswer + 1s);
        break;
    case AfterStop::Late:
    case AfterStop::ToItsEnd:
    case AfterStop::PastTheBound:
        if (r.press == Press::After)
            break;
        if (r.press == Press::DuringTail)
            pass(pause);
        if (!span.confusable || r.after == AfterStop::PastTheBound) {
            // Past the bound its request goes: the rest comes after it.
            ASSERT_TRUE(sim.WaitForCount(sid::TRANS_DATA_REQ, asked + 2));
            leftOut = afterPause;
        } else {
            // The session looks at the tail every 100 ms of real time: a
            // request let go would have gone out by then.
            EXPECT_FALSE(sim.WaitForCount(sid::TRANS_DATA_REQ, asked + 2, 500ms)) << "asked behind the rest";
            EXPECT_EQ(BarLine(), waiting);
        }
        transfer.Release();
        break;
    }
    ASSERT_TRUE(transfer.WaitStreams(streams + 2));
    ASSERT_TRUE(transfer.WaitStreamEnd());
    const std::vector<k5sim::Bytes> sent = transfer.GoodFrames();
    ASSERT_FALSE(sent.empty());

    // Its end: the recorder's, unless nothing could tell the two apart,
    // when the stream after the end message is awaited within its bound.
    std::vector<QString> notice;
    const auto told = [&] {
        for (std::size_t i = mark; i < boxes.size(); ++i)
            if (!boxes[i].empty() && boxes[i][0].endsWith(QStringLiteral(": ") + qnext))
                notice = boxes[i];
        return !notice.empty() && !dlg->m_pMessageDlg;
    };
    // The bound is passed only once the client has read up to the end
    // message: moved while it still reads what came before, it would stand
    // for a silence of the recorder that never was.
    ASSERT_TRUE(RunUntil([&] {
        if (ambiguous && net->StreamAwaitedAfterRest())
            pass(kAnswer + 1s);
        return told();
    })) << BarLine().toStdString();
    // The first is told stopped, once, whenever its writer is done.
    const auto stopped = [&] {
        return std::count_if(boxes.begin() + static_cast<std::ptrdiff_t>(mark), boxes.end(),
                             [](const std::vector<QString>& b) {
                                 return !b.empty() && b[0] == QStringLiteral("Download stopped (Stop).");
                             });
    };
    ASSERT_TRUE(RunUntil([&] { return stopped() > 0 && !dlg->m_pMessageDlg; }));
    EXPECT_EQ(stopped(), 1);

    // Both sets, picture by picture.
    EXPECT_EQ(ReadBack(first, 0x3, at({7, 0, 0}), at({7, 9, 59})), kCut);
    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    const fs::path base = fs::path(scratch.Location()) / "Download" / next;
    backup_reader::Set set;
    std::string error;
    ASSERT_TRUE(backup_reader::ReadSet(read(base.string() + ".idx"), read(base.string() + ".vih"),
                                       read(base.string() + ".vid"), set, error))
        << error;
    // Pictures of the rest that fit both streams and found no room in the
    // hold: written before the seam showed them the rest's, they lead the
    // set and its end names them.
    ASSERT_GE(set.frames.size(), sent.size());
    const std::size_t named = set.frames.size() - sent.size();
    std::array<std::uint32_t, 16> lastTime{};
    std::uint32_t namedUpTo = 0;
    if (r.queueBytes == 0) {
        EXPECT_EQ(named, 0u);
    } else {
        EXPECT_GT(named, 0u);
        EXPECT_LT(named, leftOut) << "the hold kept none";
    }
    for (std::size_t i = 0; i < named; ++i) {
        const unsigned camera = set.frames[i][192 + 8] & 0xF;
        const std::uint32_t time = backup_reader::U32(set.frames[i], 24);
        EXPECT_LT(camera, 2u);
        EXPECT_GE(time, at({7, 0, 40})) << "before the cut";
        EXPECT_LE(time, at({7, 9, 59}));
        EXPECT_GE(time, lastTime[camera]) << "camera " << camera + 1 << " went back";
        lastTime[camera] = time;
        namedUpTo = std::max(namedUpTo, time);
    }
    lastTime = {};
    const auto clock = [](std::uint32_t t) {
        return QStringLiteral("%1:%2:%3")
            .arg(t % 86400 / 3600, 2, 10, QLatin1Char('0'))
            .arg(t % 3600 / 60, 2, 10, QLatin1Char('0'))
            .arg(t % 60, 2, 10, QLatin1Char('0'));
    };
    std::vector<QString> want;
    if (ambiguous) {
        std::uint32_t last = 0;
        for (const k5sim::Bytes& f : sent)
            last = std::max(last, backup_reader::U32(f, 24));
        want = {QStringLiteral("Download ended: ") + qnext,
                QStringLiteral("Its sets may hold %1 pictures of the last download, up to %2: nothing "
                               "tells them apart.")
                    .arg(sent.size())
                    .arg(clock(last))};
    } else if (named > 0) {
        want = {QStringLiteral("Download ended: ") + qnext,
                QStringLiteral("Its sets hold %1 pictures of the last download, up to %2.")
                    .arg(named)
                    .arg(clock(namedUpTo))};
    } else {
        want = {QStringLiteral("Download complete: ") + qnext};
    }
    if (leftOut > named)
        want.push_back(QStringLiteral("Pictures of the last download left out: %1").arg(leftOut - named));
    EXPECT_EQ(notice, want);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        std::vector<std::uint8_t> f = set.frames[named + i], asSent = sent[i];
        const unsigned camera = f[192 + 8] & 0xF;
        const std::uint32_t time = backup_reader::U32(f, 24);
        const std::uint32_t keys = r.keys[std::min<std::size_t>(camera, 2)];
        EXPECT_NE(span.cameras & (1u << camera), 0u) << "camera " << camera + 1;
        EXPECT_GE(time, at(span.from) - at(span.from) % keys) << "camera " << camera + 1;
        EXPECT_LE(time, at(span.to));
        EXPECT_GE(time, lastTime[camera]) << "camera " << camera + 1 << " went back";
        lastTime[camera] = time;
        // As sent, but the links the writer puts in.
        std::fill_n(f.begin() + 32, 4, 0);
        std::fill_n(f.begin() + 44, 4, 0);
        std::fill_n(asSent.begin() + 32, 4, 0);
        std::fill_n(asSent.begin() + 44, 4, 0);
        EXPECT_TRUE(f == asSent) << "picture " << i;
    }
    EXPECT_EQ(net->TransFramesDamaged(), 0u);
}

// Every next range after a Stop, against every way the recorder ends the
// stopped stream, pressed during its tail, during its pause or after it,
// with key pictures 2, 30 or 60 s apart, and differing by camera.
TEST_F(BackupWaitSim, ANextBackupAfterAStopHoldsItsOwnStreamWhateverTheRecorderDoes)
{
    using A = AfterStop;
    using N = NextRange;
    using P = Press;
    constexpr std::array<std::uint32_t, 3> k2{2, 2, 2}, k30{30, 30, 30}, k60{60, 60, 60}, mixed{2, 60, 30};
    const NextRow rows[] = {
        {A::AtOnce, N::Same, P::DuringTail, k2},
        {A::AtOnce, N::Overlapping, P::After, k30},
        {A::AtOnce, N::HourLater, P::DuringTail, mixed},
        {A::AtOnce, N::Touching, P::After, k60},
        {A::AtOnce, N::BeforeCut, P::DuringTail, k30},
        {A::AtOnce, N::AfterCut, P::After, mixed},
        {A::AtOnce, N::OtherCamera, P::DuringTail, k2},
        {A::AtOnce, N::WholeDay, P::After, k2},
        {A::Late, N::HourLater, P::DuringTail, k2},
        {A::Late, N::Touching, P::DuringPause, k30},
        {A::Late, N::Overlapping, P::DuringTail, mixed},
        {A::Late, N::BeforeCut, P::DuringPause, k2},
        {A::Late, N::AfterCut, P::After, k30},
        {A::Late, N::Same, P::DuringPause, mixed},
        {A::Late, N::OtherCamera, P::DuringPause, k60},
        {A::Late, N::WholeDay, P::DuringTail, k30},
        {A::Never, N::HourLater, P::After, k30},
        {A::Never, N::Touching, P::DuringTail, k2},
        {A::Never, N::Overlapping, P::After, k60},
        {A::Never, N::BeforeCut, P::DuringTail, mixed},
        {A::Never, N::AfterCut, P::DuringTail, k30},
        {A::Never, N::AfterCut, P::After, mixed},
        {A::Never, N::Same, P::After, k2},
        {A::Never, N::OtherCamera, P::After, mixed},
        {A::Never, N::WholeDay, P::DuringTail, k60},
        {A::ToItsEnd, N::HourLater, P::DuringPause, k30},
        {A::ToItsEnd, N::Touching, P::DuringTail, k2},
        {A::ToItsEnd, N::Overlapping, P::DuringPause, mixed},
        {A::ToItsEnd, N::BeforeCut, P::After, k60},
        {A::ToItsEnd, N::AfterCut, P::DuringPause, k2},
        {A::ToItsEnd, N::Same, P::DuringTail, k30},
        {A::ToItsEnd, N::OtherCamera, P::DuringTail, mixed},
        {A::ToItsEnd, N::WholeDay, P::DuringPause, k2},
        // The rest runs into the next stream: held back where it fits
        // both, and left out once the next stream goes back to its start;
        // where the hold has no room for it all, its oldest are written and
        // then named.
        {A::PastTheBound, N::Same, P::DuringTail, k2},
        {A::PastTheBound, N::Same, P::DuringTail, k2, {}, 32u << 10},
        {A::PastTheBound, N::AfterCut, P::DuringTail, k2, {7, 5, 30}},
        {A::PastTheBound, N::Overlapping, P::DuringPause, mixed},
        {A::PastTheBound, N::WholeDay, P::After, k60},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(RunNextRow(rows[i], NextRecordings(), std::to_string(i)));
        dlg->Shutdown();
        dlg.reset();
    }
}

// The rest of a stopped download that no answer ends, paused past the
// answer bound, stops a second before the next stream begins: nothing in
// the pictures tells the two apart, and the end says how many its set may
// hold of the last download and up to when. Beside it the same rest short
// of the next stream, which leaps from it to its beginning. Also run under
// other zones: the times are on the wire and on the screen.
TEST_F(BackupWaitSim, ANextBackupThatNothingTellsFromTheRestSaysHowMuchAndUpToWhen)
{
    const NextRow rows[] = {
        {AfterStop::PastTheBound, NextRange::AfterCut, Press::DuringTail, {30, 30, 30}, {7, 4, 59}},
        {AfterStop::PastTheBound, NextRange::AfterCut, Press::DuringTail, {30, 30, 30}, {7, 4, 57}},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(RunNextRow(rows[i], NextRecordings(), "t" + std::to_string(i)));
        dlg->Shutdown();
        dlg.reset();
    }
}
