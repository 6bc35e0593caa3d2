// Local Play from the date and time page with the real main window as host,
// connected to the recorder simulator: live view is stopped on the recorder
// (LIVE_STOP) before the downloaded set plays, a remote playback keeps the
// local Play off, and the Log tab then lists the local playback's start and end.
// A watermarked set written by the download writer plays checked and pauses
// on its tampered picture. The same window that never connected plays with
// every control; a remote playback before leaves it every button; a
// connection ending during it leaves its clock; Stop leaves an idle grid;
// crossing into a download of other channels, after the pause and the word
// at the first one's end, leaves the old channels idle.
#include "../ShownControls.h"
#include "../net/app/MainWindowSim.h"
#include "LocalPlayWindow.h"
#include "LocalWindowFixture.h"
#include "SimLive.h"
#include "SteppedPlayClock.h"

#include "app/BookmarkDlg.h"
#include "app/ClockWnd.h"
#include "local/LocalCalendarPages.h"
#include "local/LocalDateTimePage.h"
#include "local/LocalListPages.h"
#include "local/LocalLogPages.h"
#include "local/LocalPlayer.h"
#include "net/LiveData.h"
#include "platform/QueuedCall.h"
#include "streams/LocalSetBuilder.h"

#include <QDir>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <mutex>

namespace {

using namespace mainsim;
using namespace localplay;
namespace sid = k5sim::id;

// 2008-07-01 10:00:00 UTC.
constexpr std::uint32_t kSetStart = 1214906400u;

// The recorder: live view and one played-back channel from the set's start,
// every right for the account.
void StartRecorder(k5sim::RecorderSim& sim, k5sim::SimLive& live)
{
    live.SetStream(0, PlainStream(500));
    live.Play().channels = 0x0001;
    live.Play().fps = 25;
    live.Play().startTime = kSetStart;
    sim.OnHello([](k5sim::RecorderSim& s) { s.Send(sid::RIGHT_CHANGE, RightsFor("admin")); });
    ASSERT_TRUE(sim.Start());
}

// The playback buttons the operator can see and press (Record is the recorder's).
std::vector<int> ReachablePlayButtons(CClientDlg& dlg)
{
    std::vector<int> ids;
    for (int id = IDC_PLAY_FIRST; id <= IDC_PLAY_LAST; ++id) {
        CSkinButton* b = dlg.Button(id);
        if (b && id != IDC_RECORD && b->isVisible() && b->m_bEnabled &&
            ControlAt(&dlg, b->mapTo(&dlg, b->rect().center())) == b)
            ids.push_back(id);
    }
    return ids;
}

const std::vector<int> kPlayButtons = {IDC_PLAY_FIRST,     IDC_PLAY_FIRST + 1, IDC_PLAY_FIRST + 2,
                                       IDC_PLAY_FIRST + 3, IDC_STOP,           IDC_PLAY_LAST};

// Bright pixels of the grid's top-left cell (channel 1 in four cells).
int BrightInFirstCell(CClientDlg& dlg)
{
    const QImage shot = dlg.m_pVideoWnd->grab().toImage();
    int bright = 0;
    for (int y = 0; y < shot.height() / 2; y += 2)
        for (int x = 0; x < shot.width() / 2; x += 2) {
            const QColor c = shot.pixelColor(x, y);
            bright += c.green() > 150 || c.blue() > 150;
        }
    return bright;
}

// The operator's Stop: the player ends, the slider and the playback buttons
// go, and the grid looks as it did before the playback.
void StopAndExpectIdle(CClientDlg& dlg, const QImage& idleGrid)
{
    ASSERT_NO_FATAL_FAILURE(Press(dlg, IDC_STOP));
    ASSERT_TRUE(RunUntil([&] { return dlg.RunningPlaylist() == nullptr; }));
    EXPECT_EQ(dlg.m_pLocalPlayer, nullptr);
    EXPECT_FALSE(dlg.m_sliderPosition.isVisible());
    EXPECT_FALSE(dlg.m_lblLocalSet.isVisible());
    EXPECT_EQ(dlg.m_pPlayClockWnd, nullptr);
    EXPECT_TRUE(RunUntil([&] { return ReachablePlayButtons(dlg).empty(); }));
    EXPECT_EQ(dlg.m_pVideoWnd->m_nViewMode.load(), 0);
    EXPECT_EQ(dlg.m_pVideoWnd->GetActiveChannels(), 0);
    EXPECT_TRUE(RunUntil([&] { return dlg.m_pVideoWnd->grab().toImage() == idleGrid; }))
        << "every cell shows the idle picture, no last frame";
}

void WriteYardSet(const Scratch& scratch)
{
    k5streams::LocalSetOptions set;
    set.folder = scratch.Location() + "/Download";
    set.name = "yard";
    std::filesystem::create_directories(set.folder);
    // Watermarked pictures that decode, two channels, four a second.
    ASSERT_FALSE(
        k5streams::WriteLocalSets(set, k5streams::MakeLocalRun(kSetStart, 40, 0x0003, 4, 2, 1, 4)).empty());
}

// A widget of the main window in sight: shown, inside the window, and no
// widget shown above it (made later, or raised) takes any of its pixels.
void ExpectInSight(CClientDlg& dlg, QWidget* w, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(w->parentWidget(), &dlg);
    EXPECT_TRUE(dlg.rect().contains(w->geometry()));
    const QObjectList& siblings = dlg.children();
    const auto self = std::find(siblings.begin(), siblings.end(), w);
    ASSERT_NE(self, siblings.end());
    for (auto it = self + 1; it != siblings.end(); ++it) {
        auto* above = qobject_cast<QWidget*>(*it);
        if (above && above->isVisible() && !above->isWindow()) {
            EXPECT_FALSE(above->geometry().intersects(w->geometry()))
                << above->metaObject()->className() << " at (" << above->x() << ", " << above->y()
                << ") covers it";
        }
    }
}

// Light pixels of the set's name where the window shows it.
int NamePixels(CClientDlg& dlg)
{
    const QImage shot = dlg.grab().toImage();
    const QRect r = dlg.m_lblLocalSet.geometry();
    int light = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            light += qGray(shot.pixel(x, y)) > 150;
    return light;
}

} // namespace

TEST(LocalPlayMainWindow, PlayStopsLiveThenPlaysIsIgnoredInRemotePlaybackAndTheLogListsStartAndEnd)
{
    Scratch scratch;
    k5sim::RecorderSim sim;
    k5sim::SimLive live{sim};
    ASSERT_NO_FATAL_FAILURE(StartRecorder(sim, live));

    k5streams::LocalSetOptions set;
    set.folder = scratch.Location() + "/Download";
    set.name = "yard";
    std::filesystem::create_directories(set.folder);
    ASSERT_FALSE(k5streams::WriteLocalSets(set, k5streams::MakeLocalRun(kSetStart, 30, 0x0001, 4)).empty());

    auto dialog = std::make_shared<FakeConnectDialog>();
    dialog->script = TypeServer("127.0.0.1", sim.Port(), "admin", "pw", "Yard");
    MainWindow dlg(DepsWithLogAndTexts(dialog));
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(RunUntil([&] { return dlg.m_pNetClient && dlg.m_pNetClient->m_bLive.load(); }));
    ASSERT_TRUE(RunUntil([&] { return !dlg.m_pNetClient->m_bLiveReqPending.load(); }));
    EXPECT_EQ(sim.Count(sid::LIVE_STOP), 0u);
    ASSERT_TRUE(dlg.isVisible());
    // The play bar's area of the idle window, to compare after Stop.
    const QRect playBar(250, 630, 428, 15);
    const QImage idleBar = dlg.grab(playBar).toImage();
    EXPECT_FALSE(dlg.m_sliderPosition.isVisible());

    // Live view on: Play stops it on the recorder, then the set plays.
    ASSERT_NO_FATAL_FAILURE(PlayFromDateTimePage(dlg));
    ASSERT_TRUE(sim.WaitForCount(sid::LIVE_STOP, 1));
    ASSERT_NE(dlg.RunningPlaylist(), nullptr) << "the local playback runs";
    EXPECT_FALSE(dlg.m_pNetClient->m_bLive.load());
    EXPECT_EQ(dlg.RunningPlaylist()->front().nEntryStart, static_cast<int>(kSetStart));
    EXPECT_TRUE(dlg.m_sliderPosition.isVisible());
    EXPECT_NE(dlg.grab(playBar).toImage(), idleBar) << "the play bar and its slider are drawn";
    // The operator's Stop: the player goes, and the window looks idle again,
    // without the position slider.
    CSkinButton* stop = dlg.Button(IDC_STOP);
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(stop->isVisible());
    ClickWidget(stop, QPoint(stop->width() / 2, stop->height() / 2));
    ASSERT_TRUE(RunUntil([&] { return dlg.RunningPlaylist() == nullptr; }));
    EXPECT_FALSE(dlg.m_sliderPosition.isVisible());
    EXPECT_EQ(dlg.grab(playBar).toImage(), idleBar) << "the slider's area is repainted idle";

    // The Log tab lists the playback's start (4/1) and end (4/2), newest first.
    {
        CLocalSearchDlg search(&dlg, 255);
        OpenSettled(search);
        search.ShowLogMenu();
        Settle(search);
        auto* page = dynamic_cast<CLocalLogPage*>(search.Page(LocalSlot::Log));
        ASSERT_NE(page, nullptr);
        ASSERT_GE(page->m_lstLog.GetItemCount(), 2);
        EXPECT_EQ(page->m_lstLog.GetItemText(0, 2).toStdString(), " " + search.PageText(5366));
        EXPECT_EQ(page->m_lstLog.GetItemText(1, 2).toStdString(), " " + search.PageText(5365));
        EXPECT_EQ(page->m_lstLog.GetItemText(0, 3), QString())
            << "a local playback record shows only its kind";
    }

    // Remote playback: Play is off, and a Play reaching the page anyway is ignored.
    const std::uint8_t body[24] = {};
    ASSERT_TRUE(dlg.m_pNetClient->Send(sid::PLAY_ON_REQ, body, sizeof body));
    ASSERT_TRUE(RunUntil([&] { return dlg.m_pNetClient->m_bPlay.load(); }));
    {
        CLocalSearchDlg search(&dlg, 255);
        OpenSettled(search);
        auto* page = dynamic_cast<CLocalDateTimePage*>(search.Page(LocalSlot::DateTime));
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(page->m_btnPlay.m_bEnabled);
        page->Model().Row(0) = Usertime{2008, 6, 0, 9, 59, 0};
        SendMessage(page->Handle(), WM_COMMAND, 482, 0);
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        EXPECT_FALSE(search.Ended()) << "the window stays open";
        EXPECT_EQ(dlg.RunningPlaylist(), nullptr) << "no local playback";
    }
    EXPECT_TRUE(dlg.m_pNetClient->m_bPlay.load()) << "the remote playback goes on";
    ASSERT_TRUE(dlg.m_pNetClient->SendRPlayStop());
    dlg.Close();
}

namespace {

// The real main window, with the marks the player hands to the grid noted.
class MarkingWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;
    void SetWatermarkState(int channel, int state) override
    {
        {
            std::lock_guard<std::mutex> lock(m_marks);
            if (channel == 0 && (marks.empty() || marks.back() != state))
                marks.push_back(state);
        }
        MainWindow::SetWatermarkState(channel, state);
    }
    std::vector<int> Marks()
    {
        std::lock_guard<std::mutex> lock(m_marks);
        return marks;
    }

private:
    std::mutex m_marks;
    std::vector<int> marks;
};

} // namespace

TEST(LocalPlayMainWindow, ASetFromTheDownloadWriterPlaysCheckedAndPausesOnItsTamperedPicture)
{
    Scratch scratch;
    k5streams::LocalSetOptions set;
    set.folder = scratch.Location() + "/Download";
    set.name = "gate";
    std::filesystem::create_directories(set.folder);
    // Watermarked H.264 pictures, four a second; the third is tampered (500 ms in).
    auto frames = k5streams::MakeLocalRun(kSetStart, 3, 0x0001, 4, 2, 1, 1);
    frames[2].tampered = true;
    ASSERT_FALSE(k5streams::WriteLocalSets(set, frames).empty());

    k5sim::RecorderSim sim;
    k5sim::SimLive live{sim};
    live.SetStream(0, PlainStream(500));
    sim.OnHello([](k5sim::RecorderSim& s) { s.Send(sid::RIGHT_CHANGE, RightsFor("admin")); });
    ASSERT_TRUE(sim.Start());
    auto dialog = std::make_shared<FakeConnectDialog>();
    dialog->script = TypeServer("127.0.0.1", sim.Port(), "admin", "pw", "Yard");
    MarkingWindow dlg(DepsWithLogAndTexts(dialog, true));
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(RunUntil([&] { return dlg.m_pNetClient && dlg.m_pNetClient->m_bLive.load(); }));
    dlg.m_nWatermark = 1;
    ASSERT_NO_FATAL_FAILURE(PlayFromDateTimePage(dlg));
    ASSERT_NE(dlg.m_pLocalPlayer, nullptr);
    ASSERT_NE(dlg.m_pVideoWnd, nullptr);
    ASSERT_TRUE(RunUntil([&] { return dlg.m_pLocalPlayer->m_nPlayState.load() == 4; }, 30s))
        << "the tampered picture pauses playback";
    // No verdict at the start, checked pictures, then the tampered one.
    ASSERT_TRUE(RunUntil([&] { return dlg.Marks().size() >= 3; }, 10s));
    EXPECT_EQ(dlg.Marks(), (std::vector<int>{-1, 1, 2}));
    // Both clocks show the played pictures' time, not the PC's nor 1970.
    ASSERT_NE(dlg.m_pPlayClockWnd, nullptr);
    EXPECT_GE(dlg.m_pPlayClockWnd->m_nTime.load(), static_cast<std::int32_t>(kSetStart));
    EXPECT_LE(dlg.m_pPlayClockWnd->m_nTime.load(), static_cast<std::int32_t>(kSetStart + 3));
    ASSERT_NE(dlg.m_pClockWnd, nullptr);
    EXPECT_GE(dlg.m_pClockWnd->m_nTime.load(), static_cast<std::int32_t>(kSetStart));
    QDir().mkpath(QString(K5_BINARY_DIR) + "/renders");
    const QImage shot = dlg.m_pVideoWnd->grab().toImage();
    shot.save(QString(K5_BINARY_DIR) + "/renders/local-play-tampered.png");
    // The played channel's cell shows the decoded picture under the red
    // warning; an idle cell shows neither.
    auto census = [&shot](const QRect& cell, int& red, int& bright) {
        red = bright = 0;
        for (int y = cell.top(); y <= cell.bottom(); y += 2) {
            for (int x = cell.left(); x <= cell.right(); x += 2) {
                const QColor c = shot.pixelColor(x, y);
                red += c.red() > 190 && c.green() < 70 && c.blue() < 70;
                bright += c.green() > 150 || c.blue() > 150;
            }
        }
    };
    const int w = shot.width() / 2, h = shot.height() / 2;
    int red = 0, bright = 0;
    census(QRect(0, 0, w, h), red, bright);
    EXPECT_GT(red, 100) << "the warning";
    EXPECT_GT(bright, w * h / 40) << "the picture";
    census(QRect(w, h, w, h), red, bright);
    EXPECT_EQ(red, 0);

    dlg.CloseLocalPlayer();
    EXPECT_EQ(dlg.m_pPlayClockWnd, nullptr) << "the playback clock goes with the player";
    dlg.Close();
}

// A new user without a recorder: start, cancel the connect dialog, LSearch,
// Play. The set plays with pictures, both clocks and the slider running and
// every playback button at hand; Stop returns the idle window.
TEST(LocalPlayMainWindow, AWindowThatNeverConnectedPlaysWithEveryControlAndStopsToAnIdleGrid)
{
    Scratch scratch;
    ASSERT_NO_FATAL_FAILURE(WriteYardSet(scratch));
    auto dialog = std::make_shared<FakeConnectDialog>(); // no script: Cancel
    MainWindow dlg(DepsWithLogAndTexts(dialog, true));
    ASSERT_TRUE(dlg.Create());
    ASSERT_EQ(dialog->runs, 1);
    ASSERT_FALSE(dlg.IsConnected());
    ASSERT_EQ(dlg.ConnectionHost(), nullptr) << "no connection was ever tried";
    ASSERT_TRUE(dlg.isVisible());
    QApplication::processEvents();
    const QImage idleGrid = dlg.m_pVideoWnd->grab().toImage();
    const int idleBright = BrightInFirstCell(dlg);

    ASSERT_NO_FATAL_FAILURE(PlayFromDateTimePage(dlg));
    ASSERT_NE(dlg.RunningPlaylist(), nullptr);
    EXPECT_EQ(ReachablePlayButtons(dlg), kPlayButtons);
    ASSERT_NE(dlg.m_pPlayClockWnd, nullptr);
    ASSERT_TRUE(
        RunUntil([&] { return dlg.m_pPlayClockWnd->m_nTime.load() >= std::int32_t(kSetStart + 2); }, 30s))
        << "the playback clock runs";
    ASSERT_NE(dlg.m_pClockWnd, nullptr);
    EXPECT_GE(dlg.m_pClockWnd->m_nTime.load(), static_cast<std::int32_t>(kSetStart))
        << "the main clock follows";
    const int pos = dlg.m_sliderPosition.GetPos();
    EXPECT_TRUE(dlg.m_sliderPosition.isVisible());
    EXPECT_TRUE(RunUntil([&] { return dlg.m_sliderPosition.GetPos() > pos; }, 30s)) << "the slider moves";
    EXPECT_TRUE(RunUntil([&] { return BrightInFirstCell(dlg) > idleBright + 500; }, 30s))
        << "the first cell shows the played picture";

    // The buttons work: Pause holds the picture, Forward plays on.
    ASSERT_NO_FATAL_FAILURE(Press(dlg, IDC_PAUSE));
    EXPECT_TRUE(RunUntil([&] { return dlg.m_pLocalPlayer->m_nPlayState.load() == 4; }));
    ASSERT_NO_FATAL_FAILURE(Press(dlg, IDC_FAST_FORWARD));
    EXPECT_TRUE(RunUntil([&] { return dlg.m_pLocalPlayer->m_nPlayState.load() == 3; }));

    StopAndExpectIdle(dlg, idleGrid);
    dlg.Close();
}

// Two plays in one window, the second after Stop: each names its download
// under the playback buttons and shows the playback clock where the play
// bar has it, neither covering the other, however many clocks came before.
TEST(LocalPlayMainWindow, EveryPlayShowsTheDownloadsNameAndThePlaybackClock)
{
    Scratch scratch;
    ASSERT_NO_FATAL_FAILURE(WriteYardSet(scratch));
    auto dialog = std::make_shared<FakeConnectDialog>(); // no script: Cancel
    MainWindow dlg(DepsWithLogAndTexts(dialog, true));
    ASSERT_TRUE(dlg.Create());
    QApplication::processEvents();
    const QImage idleGrid = dlg.m_pVideoWnd->grab().toImage();
    for (int play = 0; play < 2; ++play) {
        SCOPED_TRACE(play == 0 ? "first play" : "second play");
        ASSERT_NO_FATAL_FAILURE(PlayFromDateTimePage(dlg));
        ASSERT_NE(dlg.m_pPlayClockWnd, nullptr);
        ASSERT_TRUE(RunUntil([&] { return dlg.m_lblLocalSet.ShownText() == "yard"; }, 30s));
        ASSERT_TRUE(
            RunUntil([&] { return dlg.m_pPlayClockWnd->m_nTime.load() >= std::int32_t(kSetStart); }, 30s));
        QApplication::processEvents();
        EXPECT_EQ(dlg.m_pPlayClockWnd->geometry(), ClockArea(1));
        ExpectInSight(dlg, &dlg.m_lblLocalSet, "the download's name");
        ExpectInSight(dlg, dlg.m_pPlayClockWnd.get(), "the playback clock");
        for (int id = IDC_PLAY_FIRST; id <= IDC_PLAY_LAST; ++id)
            if (CSkinButton* b = dlg.Button(id); b && b->isVisible()) {
                EXPECT_FALSE(b->geometry().intersects(dlg.m_lblLocalSet.geometry())) << "button " << id;
            }
        EXPECT_FALSE(dlg.m_sliderPosition.geometry().intersects(dlg.m_lblLocalSet.geometry()));
        EXPECT_GT(NamePixels(dlg), 20) << "the name's letters are painted";
        StopAndExpectIdle(dlg, idleGrid);
    }
    dlg.Close();
}

// The bookmark bar of a local playback covers no cell's caption: in the
// four cells the play starts in, and in the sixteen the operator then picks
// (the cells change under the bar, which moves off their captions).
TEST(LocalPlayMainWindow, TheBookmarkBarCoversNoCaption)
{
    Scratch scratch;
    ASSERT_NO_FATAL_FAILURE(WriteYardSet(scratch));
    auto dialog = std::make_shared<FakeConnectDialog>(); // no script: Cancel
    MainWindow dlg(DepsWithLogAndTexts(dialog, true));
    ASSERT_TRUE(dlg.Create());
    QApplication::processEvents();
    const QImage idleGrid = dlg.m_pVideoWnd->grab().toImage();
    ASSERT_NO_FATAL_FAILURE(PlayFromDateTimePage(dlg));
    const int four = LayoutForChannelCount(4).layout;
    ASSERT_TRUE(RunUntil([&] {
        return dlg.m_pBookmarkDlg && dlg.m_pBookmarkDlg->isVisible() &&
               dlg.m_pVideoWnd->ModelSnapshot().Layout() == four;
    }));
    const auto covered = [&dlg] {
        const QRect bar = dlg.m_pBookmarkDlg->frameGeometry();
        const QPoint origin = dlg.m_pVideoWnd->mapToGlobal(QPoint(0, 0));
        const QRect grid(origin, dlg.m_pVideoWnd->size());
        int n = grid.contains(bar) ? 0 : 100;
        for (const QRect& zone : dlg.m_pVideoWnd->OverlayZones(false))
            n += zone.translated(origin).intersects(bar);
        return n;
    };
    QApplication::processEvents();
    EXPECT_EQ(covered(), 0) << "four cells";
    const int sixteen = LayoutForChannelCount(16).layout;
    ASSERT_NO_FATAL_FAILURE(Press(dlg, IDC_SPLIT_FIRST + SplitButtonOfLayout(sixteen)));
    ASSERT_TRUE(RunUntil([&] { return dlg.m_pVideoWnd->ModelSnapshot().Layout() == sixteen; }));
    QApplication::processEvents();
    ASSERT_NE(dlg.m_pBookmarkDlg, nullptr);
    EXPECT_EQ(covered(), 0) << "sixteen cells";
    StopAndExpectIdle(dlg, idleGrid);
    dlg.Close();
}

// Paused in four cells, the split button of the single view shows the first
// camera's picture at the position at once, not the idle cell until a step:
// the pictures sent again start a new stream at their key picture, which
// must not leave the cell blank.
TEST(LocalPlayMainWindow, ALayoutChangeWhilePausedShowsTheNewCellsPicture)
{
    Scratch scratch;
    ASSERT_NO_FATAL_FAILURE(WriteYardSet(scratch));
    auto dialog = std::make_shared<FakeConnectDialog>(); // no script: Cancel
    MainWindow dlg(DepsWithLogAndTexts(dialog, true));
    ASSERT_TRUE(dlg.Create());
    QApplication::processEvents();
    // The idle single view.
    const int single = IDC_SPLIT_FIRST + SplitButtonOfLayout(kVideoLayoutSingle);
    ASSERT_NO_FATAL_FAILURE(Press(dlg, single));
    QApplication::processEvents();
    const int idleSingle = BrightInFirstCell(dlg);
    const int four = LayoutForChannelCount(4).layout;

    ASSERT_NO_FATAL_FAILURE(PlayFromDateTimePage(dlg));
    ASSERT_NE(dlg.m_pPlayClockWnd, nullptr);
    ASSERT_TRUE(RunUntil(
        [&] {
            return dlg.m_pPlayClockWnd->m_nTime.load() >= std::int32_t(kSetStart + 2) &&
                   dlg.m_pVideoWnd->ModelSnapshot().Layout() == four;
        },
        30s));
    ASSERT_NO_FATAL_FAILURE(Press(dlg, IDC_PAUSE));
    ASSERT_TRUE(RunUntil([&] { return dlg.m_pLocalPlayer->m_nPlayState.load() == 4; }));
    const std::int32_t clock = dlg.m_pPlayClockWnd->m_nTime.load();

    ASSERT_NO_FATAL_FAILURE(Press(dlg, single));
    ASSERT_TRUE(RunUntil([&] { return dlg.m_pVideoWnd->ModelSnapshot().Layout() == kVideoLayoutSingle; }));
    EXPECT_TRUE(RunUntil([&] { return BrightInFirstCell(dlg) > idleSingle + 500; }, 20s))
        << "the camera's picture fills the single view";
    EXPECT_EQ(dlg.m_pLocalPlayer->m_nPlayState.load(), 4);
    EXPECT_EQ(dlg.m_pPlayClockWnd->m_nTime.load(), clock) << "the position stays";
    dlg.Close();
}

namespace {

// One cell of a grab of the grid, as the grid lays its cells out now.
QImage CellOf(CClientDlg& dlg, const QImage& shot, int cell)
{
    const GridCellRect r = dlg.m_pVideoWnd->ModelSnapshot().CellRect(cell);
    return shot.copy(r.left, r.top, r.Width(), r.Height());
}

} // namespace

// Two downloads back to back, the second of another channel: once the play
// crosses into it, the first one's channels show the idle cell, not their last
// picture and rate beside the new channel's pictures.
TEST(LocalPlayMainWindow, CrossingIntoADownloadOfAnotherChannelLeavesTheOldChannelsIdle)
{
    Scratch scratch;
    const std::string folder = scratch.Location() + "/Download";
    std::filesystem::create_directories(folder);
    constexpr int kFirstSeconds = 3;
    struct Download
    {
        const char* name;
        std::uint32_t start;
        int seconds;
        std::uint16_t mask;
        int width, height, gop;
    };
    // The first download's key pictures are large, so the decoder is still at
    // its last ones as the play crosses into the second.
    for (const Download& d : {Download{"front", kSetStart, kFirstSeconds, 0x0003, 704, 576, 1},
                              Download{"side", kSetStart + kFirstSeconds, 8, 0x0004, 352, 288, 4}}) {
        k5streams::LocalSetOptions set;
        set.folder = folder;
        set.name = d.name;
        auto frames = k5streams::MakeLocalRun(d.start, d.seconds, d.mask, 4, 2, 1, d.gop);
        for (auto& f : frames)
            f.width = d.width, f.height = d.height;
        ASSERT_FALSE(k5streams::WriteLocalSets(set, frames).empty());
    }
    auto dialog = std::make_shared<FakeConnectDialog>(); // no script: Cancel
    MainWindow dlg(DepsWithLogAndTexts(dialog, true));
    ASSERT_TRUE(dlg.Create());
    ASSERT_EQ(dlg.ConnectionHost(), nullptr) << "no connection was ever tried";
    QApplication::processEvents();
    const QImage idleGrid = dlg.m_pVideoWnd->grab().toImage();
    // The idle look of four cells, the layout both downloads play in.
    const int four = LayoutForChannelCount(4).layout;
    ASSERT_NO_FATAL_FAILURE(Press(dlg, IDC_SPLIT_FIRST + SplitButtonOfLayout(four)));
    ASSERT_TRUE(RunUntil([&] { return dlg.m_pVideoWnd->ModelSnapshot().Layout() == four; }));
    QApplication::processEvents();
    const QImage idleFour = dlg.m_pVideoWnd->grab().toImage();

    ASSERT_NO_FATAL_FAILURE(PlayFromDateTimePage(dlg));
    ASSERT_NE(dlg.m_pPlayClockWnd, nullptr);
    // Channels 1 to 4 in cells 0 to 3.
    auto shot = [&dlg] { return dlg.m_pVideoWnd->grab().toImage(); };
    ASSERT_TRUE(RunUntil(
        [&] {
            const QImage s = shot();
            return CellOf(dlg, s, 0) != CellOf(dlg, idleFour, 0) &&
                   CellOf(dlg, s, 1) != CellOf(dlg, idleFour, 1);
        },
        30s))
        << "the first download's channels show pictures";
    ASSERT_LT(dlg.m_pPlayClockWnd->m_nTime.load(), std::int32_t(kSetStart + kFirstSeconds));
    // The play bar names the download shown.
    EXPECT_TRUE(
        RunUntil([&] { return dlg.m_lblLocalSet.isVisible() && dlg.m_lblLocalSet.ShownText() == "front"; }));

    // Play pauses at the first download's end and its line says which comes
    // next; it goes on into that one only when the operator plays on.
    ASSERT_TRUE(RunUntil(
        [&] {
            return LineOf(dlg) ==
                   "front" + kDot + "Paused at the end of this download; Play goes on into side";
        },
        30s))
        << LineOf(dlg);
    EXPECT_TRUE(RunUntil([&] { return dlg.m_pLocalPlayer->m_nPlayState.load() == 4; }));
    EXPECT_LT(dlg.m_pPlayClockWnd->m_nTime.load(), std::int32_t(kSetStart + kFirstSeconds));
    EXPECT_TRUE(dlg.notifications.empty()) << "no box";
    ASSERT_NO_FATAL_FAILURE(Press(dlg, IDC_FAST_FORWARD));

    ASSERT_TRUE(RunUntil(
        [&] {
            return dlg.m_pPlayClockWnd->m_nTime.load() >= std::int32_t(kSetStart + kFirstSeconds + 2) &&
                   CellOf(dlg, shot(), 2) != CellOf(dlg, idleFour, 2);
        },
        30s))
        << "the play crosses into the second download, whose channel shows pictures";
    EXPECT_TRUE(RunUntil([&] { return LineOf(dlg) == "side"; })) << LineOf(dlg);
    const QImage crossed = shot();
    for (int cell : {0, 1, 3})
        EXPECT_EQ(CellOf(dlg, crossed, cell), CellOf(dlg, idleFour, cell))
            << "channel " << cell + 1 << " shows the idle cell, no picture, no rate";
    EXPECT_EQ(dlg.m_pVideoWnd->GetActiveChannels() & 0x0003, 0);
    QDir().mkpath(QString(K5_BINARY_DIR) + "/renders");
    crossed.save(QString(K5_BINARY_DIR) + "/renders/local-play-chain-crossed.png");
    dlg.grab().toImage().save(QString(K5_BINARY_DIR) + "/renders/local-play-bar-set-name.png");

    StopAndExpectIdle(dlg, idleGrid);
    dlg.Close();
}

// A day of fifteen event downloads of the same two cameras, each starting
// where the one before ends (a 3-minute gap before the ninth), played from a
// time with Forward pressed up to 16x: it runs through to the last one's end
// at 16x without a box, the play bar naming each set as it comes and saying
// where play stands at the end.
TEST(LocalPlayMainWindow, PlayFromATimeAt16xRunsThroughADayOfDownloadsWithoutABox)
{
    Scratch scratch;
    const std::string folder = scratch.Location() + "/Download";
    std::filesystem::create_directories(folder);
    constexpr int kDownloads = 15;
    std::uint32_t lastStart = 0;
    for (int i = 0; i < kDownloads; ++i) {
        k5streams::LocalSetOptions set;
        set.folder = folder;
        set.name = "event" + std::to_string(100 + i);
        lastStart = kSetStart + static_cast<std::uint32_t>(4 * i + (i >= 8 ? 180 : 0));
        ASSERT_FALSE(k5streams::WriteLocalSets(set, k5streams::MakeLocalRun(lastStart, 4, 0x0003, 4, 2, 1, 4))
                         .empty());
    }
    auto dialog = std::make_shared<FakeConnectDialog>(); // no script: Cancel
    MainWindow dlg(DepsWithLogAndTexts(dialog, true));
    ASSERT_TRUE(dlg.Create());
    QApplication::processEvents();
    const QImage idleGrid = dlg.m_pVideoWnd->grab().toImage();
    ASSERT_NO_FATAL_FAILURE(PlayFromDateTimePage(dlg));
    ASSERT_NE(dlg.m_pLocalPlayer, nullptr);
    EXPECT_TRUE(RunUntil([&] { return dlg.m_lblLocalSet.ShownText() == "event100"; }));
    for (int press = 0; press < 3; ++press)
        ASSERT_NO_FATAL_FAILURE(Press(dlg, IDC_FAST_FORWARD));
    ASSERT_EQ(dlg.m_pLocalPlayer->m_nSpeed.load(), 4) << "16x";
    bool speedKept = true;
    ASSERT_TRUE(RunUntil(
        [&] {
            // The pause at the end marks its speed (7) before it sets its
            // state: a 7 read while the state still says play is that
            // pause's, and any other speed than 16x is play's.
            const int speed = dlg.m_pLocalPlayer->m_nSpeed.load();
            const int state = dlg.m_pLocalPlayer->m_nPlayState.load();
            if (state == 3 && speed != 4 && speed != 7)
                speedKept = false;
            return state == 4;
        },
        60s));
    EXPECT_TRUE(speedKept);
    EXPECT_TRUE(dlg.notifications.empty()) << "no box between downloads";
    EXPECT_TRUE(RunUntil([&] { return dlg.m_pPlayClockWnd->m_nTime.load() == std::int32_t(lastStart + 3); }))
        << "played to the last download's end";
    EXPECT_TRUE(RunUntil([&] {
        return LineOf(dlg) == "event114" + kDot + "Paused at the end of this download";
    })) << LineOf(dlg);
    StopAndExpectIdle(dlg, idleGrid);
    dlg.Close();
}

// The operator's day: a remote playback, Stop, then a downloaded set played
// in LSearch has every playback button, and its Stop leaves the window idle.
TEST(LocalPlayMainWindow, AfterARemotePlaybackAndStopALocalPlaybackHasEveryButton)
{
    Scratch scratch;
    ASSERT_NO_FATAL_FAILURE(WriteYardSet(scratch));
    k5sim::RecorderSim sim;
    k5sim::SimLive live{sim};
    ASSERT_NO_FATAL_FAILURE(StartRecorder(sim, live));
    auto dialog = std::make_shared<FakeConnectDialog>();
    dialog->script = TypeServer("127.0.0.1", sim.Port(), "admin", "pw", "Yard");
    MainWindow dlg(DepsWithLogAndTexts(dialog, true));
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(RunUntil([&] { return dlg.m_pNetClient && dlg.m_pNetClient->m_bLive.load(); }));

    const std::uint8_t body[24] = {};
    ASSERT_TRUE(dlg.m_pNetClient->Send(sid::PLAY_ON_REQ, body, sizeof body));
    ASSERT_TRUE(RunUntil(
        [&] { return dlg.m_pNetClient->m_bPlay.load() && ReachablePlayButtons(dlg) == kPlayButtons; }));
    ASSERT_NO_FATAL_FAILURE(Press(dlg, IDC_STOP));
    ASSERT_TRUE(
        RunUntil([&] { return !dlg.m_pNetClient->m_bPlay.load() && ReachablePlayButtons(dlg).empty(); }));
    ASSERT_TRUE(sim.WaitForCount(sid::RPLAY_STOP, 1));
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    const QImage idleGrid = dlg.m_pVideoWnd->grab().toImage();

    ASSERT_NO_FATAL_FAILURE(PlayFromDateTimePage(dlg));
    ASSERT_NE(dlg.RunningPlaylist(), nullptr);
    EXPECT_EQ(ReachablePlayButtons(dlg), kPlayButtons) << "shown and enabled, as for a remote playback";
    ASSERT_NO_FATAL_FAILURE(Press(dlg, IDC_PAUSE));
    EXPECT_TRUE(RunUntil([&] { return dlg.m_pLocalPlayer->m_nPlayState.load() == 4; }));
    StopAndExpectIdle(dlg, idleGrid);
    dlg.Close();
}

// A connection that ends during a local playback, by Disconnect or by a
// refused connect, ends what it made: the playback's clock keeps running.
TEST(LocalPlayMainWindow, AConnectionEndingDuringALocalPlaybackLeavesItsClock)
{
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "Disconnect" : "refused connect");
        Scratch scratch;
        ASSERT_NO_FATAL_FAILURE(WriteYardSet(scratch));
        k5sim::RecorderSim sim;
        k5sim::SimLive live{sim};
        live.SetStream(0, PlainStream(500));
        ASSERT_TRUE(sim.Start());
        auto dialog = std::make_shared<FakeConnectDialog>();
        if (connected)
            dialog->script = TypeServer("127.0.0.1", sim.Port(), "admin", "pw", "Yard");
        MainWindow dlg(DepsWithLogAndTexts(dialog, true));
        ASSERT_TRUE(dlg.Create());
        if (connected) {
            ASSERT_TRUE(RunUntil([&] { return dlg.m_pNetClient && dlg.m_pNetClient->m_bLive.load(); }));
        }

        ASSERT_NO_FATAL_FAILURE(PlayFromDateTimePage(dlg));
        ASSERT_NE(dlg.m_pPlayClockWnd, nullptr);
        const CClockWnd* clock = dlg.m_pPlayClockWnd.get();
        ASSERT_TRUE(RunUntil([&] { return clock->m_nTime.load() >= std::int32_t(kSetStart); }, 30s));
        if (connected) {
            dlg.Disconnect();
        } else {
            ASSERT_TRUE(dlg.StartConnection("127.0.0.1", ClosedLoopbackPort(), "admin", "pw"));
            ASSERT_TRUE(RunUntil([&] { return dlg.Notified(MakeNotifyParam(NOTIFY_CONNECT_FAILED, 1)); }));
        }
        ASSERT_FALSE(dlg.IsConnected());
        ASSERT_EQ(dlg.m_pPlayClockWnd.get(), clock) << "the local playback's clock stays";
        const std::int32_t shown = clock->m_nTime.load();
        EXPECT_TRUE(
            RunUntil([&] { return dlg.m_pPlayClockWnd && dlg.m_pPlayClockWnd->m_nTime.load() > shown; }, 30s))
            << "and keeps the played time";
        EXPECT_NE(dlg.RunningPlaylist(), nullptr);
        EXPECT_EQ(ReachablePlayButtons(dlg), kPlayButtons);
        dlg.Close();
    }
}

// The watermark check follows the local setup while a set plays: turned on
// with OK, the next pictures are checked; turned off, they are not.
TEST(LocalPlayMainWindow, TheWatermarkSettingTakesEffectDuringThePlayback)
{
    Scratch scratch;
    ASSERT_NO_FATAL_FAILURE(WriteYardSet(scratch));
    auto dialog = std::make_shared<FakeConnectDialog>();
    MarkingWindow dlg(DepsWithLogAndTexts(dialog, true));
    ASSERT_TRUE(dlg.Create());
    ASSERT_EQ(dlg.m_nWatermark, 0);
    ASSERT_NO_FATAL_FAILURE(PlayFromDateTimePage(dlg));
    ASSERT_NE(dlg.m_pPlayClockWnd, nullptr);
    ASSERT_TRUE(
        RunUntil([&] { return dlg.m_pPlayClockWnd->m_nTime.load() >= std::int32_t(kSetStart + 1); }, 30s));
    EXPECT_EQ(dlg.Marks(), (std::vector<int>{-1})) << "not checked";

    for (const BYTE on : {BYTE(1), BYTE(0)}) {
        SCOPED_TRACE(int(on));
        dlg.ResetLocalSetup();
        dlg.m_LocalSetup.Watermark = on;
        dlg.ApplyLocalSetup();
        ASSERT_TRUE(RunUntil([&] { return dlg.Marks().back() == (on ? 1 : -1); }, 30s));
        EXPECT_EQ(dlg.m_pLocalPlayer->m_nPlayState.load(), 3) << "plays on";
    }
    EXPECT_EQ(dlg.Marks(), (std::vector<int>{-1, 1, -1}));
    dlg.Close();
}

// The file list is remembered, so LSearch reads the folder as it opens, and
// the folder does not answer. The window shows at once with its own line;
// its Close ends it and the client goes on; reopened, it shows again before
// its read ends; the main window's Quit then ends both, and the client quits.
TEST(LocalPlayMainWindow, AFolderThatDoesNotAnswerNeverHoldsLSearchOrTheClient)
{
    Scratch scratch;
    ASSERT_NO_FATAL_FAILURE(WriteYardSet(scratch));
    auto dialog = std::make_shared<FakeConnectDialog>(); // no script: Cancel
    MainWindow dlg(DepsWithLogAndTexts(dialog));
    const std::string folder = scratch.Location() + "/Download";
    auto remember = [&] {
        dlg.m_LastLocalSearch.Clear();
        dlg.m_LastLocalSearch.bValid = 1;
        dlg.m_LastLocalSearch.nPage = 4;
        dlg.m_LastLocalSearch.strFolder = LocalDownloadFolder(dlg.DataLocation(), false, std::string());
    };
    struct Seen
    {
        bool acted = false;
        bool shown = false;
        QString line;
    };
    // While LSearch runs: once its read waits, what it shows, then `act`.
    auto whileHeld = [&dlg](GatedFiles& files, Seen& seen, const std::function<void()>& act) {
        auto* timer = new QTimer(&dlg);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [&dlg, &files, &seen, act, timer] {
            CLocalSearchDlg* search = dlg.m_pLocalSearchDlg;
            if (seen.acted || !search || files.Waiting() == 0)
                return;
            seen.acted = true;
            seen.shown = search->isVisible();
            seen.line = search->ReadLine();
            timer->stop();
            act();
        });
        timer->start();
    };

    ASSERT_TRUE(dlg.Create());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        remember();
        GatedFiles files;
        files.Load(folder);
        SetLocalFileSourceForTesting(&files);
        Seen seen;
        whileHeld(files, seen, [&dlg] { ClickWidget(&dlg.m_pLocalSearchDlg->m_btnClose); });
        dlg.RunLocalSearchDialog();
        EXPECT_TRUE(seen.acted);
        EXPECT_TRUE(seen.shown) << "shown before its read ended";
        EXPECT_TRUE(seen.line.startsWith("Reading the download folder")) << seen.line.toStdString();
        EXPECT_EQ(files.TimedOut(), 0) << "closed while its read was held";
        EXPECT_EQ(dlg.m_pLocalSearchDlg, nullptr);
        ReleaseAndDrain(files);
        QApplication::processEvents();
        EXPECT_EQ(dlg.m_pLocalPlayer, nullptr) << "nothing of the read acted";
    }
    dlg.DestroyWindow();
}

TEST(LocalPlayMainWindow, TheMainWindowsQuitEndsLSearchWhileItsReadIsHeld)
{
    Scratch scratch;
    ASSERT_NO_FATAL_FAILURE(WriteYardSet(scratch));
    auto dialog = std::make_shared<FakeConnectDialog>(); // no script: Cancel
    MainWindow dlg(DepsWithLogAndTexts(dialog));
    GatedFiles files;
    files.Load(scratch.Location() + "/Download");
    SetLocalFileSourceForTesting(&files);
    bool opened = false, lsearchReturned = false, quitWhileHeld = false;
    // The LSearch button's run, from within the main window's own loop.
    QTimer open, quit;
    open.setSingleShot(true);
    open.setInterval(0);
    QObject::connect(&open, &QTimer::timeout, [&] {
        opened = true;
        dlg.m_LastLocalSearch.bValid = 1;
        dlg.m_LastLocalSearch.nPage = 4;
        dlg.m_LastLocalSearch.strFolder = LocalDownloadFolder(dlg.DataLocation(), false, std::string());
        dlg.RunLocalSearchDialog();
        lsearchReturned = true;
    });
    quit.setInterval(0);
    int ticks = 0, afterQuit = 0;
    bool outlived = false;
    QObject::connect(&quit, &QTimer::timeout, [&] {
        ++ticks;
        if (quitWhileHeld || ticks > 2000000) {
            // Bounded, so that a window the Quit left open fails the test
            // instead of hanging it.
            if (dlg.m_pLocalSearchDlg && ++afterQuit > 100000) {
                outlived = true;
                quit.stop();
                ClickWidget(&dlg.m_pLocalSearchDlg->m_btnClose);
            }
            return;
        }
        if (!dlg.m_pLocalSearchDlg || files.Waiting() == 0)
            return;
        quitWhileHeld = files.TimedOut() == 0;
        dlg.OnQuit();
    });
    open.start();
    quit.start();
    const int result = dlg.DoModal();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(lsearchReturned);
    EXPECT_TRUE(quitWhileHeld);
    EXPECT_FALSE(outlived) << "LSearch stayed open after Quit";
    EXPECT_EQ(result, 1) << "the client quits";
    EXPECT_EQ(files.TimedOut(), 0);
    dlg.DestroyWindow();
    ReleaseAndDrain(files);
}

// LSearch > Calendar > the 13th > a click on the timeline where it draws a
// download > Play, on the real main window in the machine's own zone (also run
// under TZ=America/New_York, Asia/Tokyo and Asia/Kolkata): the click picks the
// hour the bar is drawn at, and Play plays that download from there.
TEST(LocalPlayMainWindow, ATimelineClickOnADrawnDownloadPlaysIt)
{
    Scratch scratch;
    const std::uint32_t eight = At(2008, 7, 13, 8);
    k5streams::LocalSetOptions set;
    set.folder = scratch.Location() + "/Download";
    set.name = "gate";
    std::filesystem::create_directories(set.folder);
    ASSERT_FALSE(k5streams::WriteLocalSets(set, k5streams::MakeLocalRun(eight, 60, 0x0001, 4)).empty());
    auto dialog = std::make_shared<FakeConnectDialog>(); // no script: Cancel
    MainWindow dlg(DepsWithLogAndTexts(dialog));
    ASSERT_TRUE(dlg.Create());

    CLocalSearchDlg search(&dlg, 255);
    OpenSettled(search);
    search.ShowCalendarPage();
    Settle(search);
    QApplication::processEvents();
    auto* calendar = dynamic_cast<CLocalCalendarPage*>(search.Page(LocalSlot::Calendar));
    ASSERT_NE(calendar, nullptr);
    ASSERT_EQ(calendar->Model().Month(), 6) << "the PC's month, July 2008";
    calendar->OnDayClicked(12);
    QApplication::processEvents();
    auto* timeline = dynamic_cast<CLocalTimelinePage*>(search.Page(LocalSlot::Timeline));
    ASSERT_NE(timeline, nullptr);
    const std::vector<TimelineBar> bars = timeline->Bars();
    ASSERT_EQ(bars.size(), 1u);
    const int x = timeline->View().X(8 * 3600);
    EXPECT_EQ(bars[0].x1, x) << "the download is drawn at 08:00";
    ClickWidget(timeline, QPoint(x, kTimelineTop + 10));
    EXPECT_EQ(timeline->View().Picked(), 8 * 3600);
    ClickWidget(&timeline->m_btnPlay, timeline->m_btnPlay.rect().center());
    ASSERT_TRUE(RunUntil([&] { return search.Ended(); }));
    ASSERT_TRUE(RunUntil([&] { return dlg.RunningPlaylist() != nullptr; })) << "No recorded data found.";
    EXPECT_EQ(dlg.RunningPlaylist()->front().nEntryStart, static_cast<int>(eight));
    ASSERT_NO_FATAL_FAILURE(Press(dlg, IDC_STOP));
    ASSERT_TRUE(RunUntil([&] { return dlg.RunningPlaylist() == nullptr; }));
    dlg.Close();
}

namespace {

using Box = std::vector<std::string>;

// The main window as the operator sees it: every box shown is noted with its
// lines and answered with OK; the playback clock's times and the line under
// the playback buttons are noted as they change.
struct SeenWindow
{
    explicit SeenWindow(const ClientDeps& deps) : dlg(deps)
    {
        QObject::connect(&watch, &QTimer::timeout, [this] {
            if (dlg.m_pPlayClockWnd) {
                const std::int32_t t = dlg.m_pPlayClockWnd->m_nTime.load();
                if (t > 0 && (clock.empty() || clock.back() != t))
                    clock.push_back(t);
            }
            if (dlg.m_pLocalPlayer) {
                const std::string line = LineOf(dlg);
                if (!line.empty() && (lines.empty() || lines.back() != line))
                    lines.push_back(line);
            }
            CSkinMessageDlg* box = dlg.m_pMessageDlg;
            if (!box || !box->isVisible() || box == lastBox)
                return;
            lastBox = box;
            Box lines;
            for (const QString& line : LinesOf(*box))
                lines.push_back(line.toStdString());
            boxes.push_back(lines);
            Click(box->m_btnOk);
        });
        watch.start(5);
    }
    ~SeenWindow() { watch.stop(); }
    static bool FolderBox(const Box& b) { return !b.empty() && b[0].rfind("File sets cut short", 0) == 0; }
    // The boxes shown from `mark` on, of the Play or of the folder.
    std::vector<Box> Shown(std::size_t mark, bool folder) const
    {
        std::vector<Box> out;
        for (std::size_t i = mark; i < boxes.size(); ++i)
            if (FolderBox(boxes[i]) == folder)
                out.push_back(boxes[i]);
        return out;
    }

    OperatorWindow dlg;
    QTimer watch;
    QPointer<CSkinMessageDlg> lastBox;
    std::vector<Box> boxes;
    std::vector<std::int32_t> clock;
    std::vector<std::string> lines;
};

// The clock shows no time the sets do not hold between `reach` and `from`:
// it goes from at most `reach` straight to `from` or later.
void ExpectJump(const std::vector<std::int32_t>& clock, std::uint32_t reach, std::uint32_t from)
{
    const auto after =
        std::find_if(clock.begin(), clock.end(), [&](std::int32_t t) { return t >= std::int32_t(from); });
    ASSERT_NE(after, clock.end()) << "play went on from " << WallTime(from);
    ASSERT_NE(after, clock.begin());
    EXPECT_LE(*std::prev(after), std::int32_t(reach)) << "the last time before the jump is held";
    for (std::int32_t t : clock)
        EXPECT_FALSE(t > std::int32_t(reach) && t < std::int32_t(from)) << WallTime(t);
}

} // namespace

// Nine downloads of a day, seven damaged as a power cut leaves them (the
// last five seconds of the .vih or the .vid lost under a whole index), their
// files stamped in every order an operator's folder shows, played as the
// operator does: from Date/Time before any look, in a whole set and running
// into a cut set later; from the calendar's day at a time a set lists but
// no longer holds; from the timeline at a time inside a cut set; and from
// the File List into a cut set whose download ends there. Each Play tells,
// on the line under the playback buttons and in no box, the set whose end
// it meets, how far that set reaches and where play goes on; the clock goes
// from that end to where play goes on, showing no time in between; the
// folder's notice counts the folder's seven, once, whichever way the folder
// was first read. Then one set is cut short and another made whole again,
// the count and the first name the same: the folder's notice tells the
// newly cut set.
TEST(LocalPlayMainWindow, EveryPlayOfSetsAPowerCutDamagedTellsWhatItPlaysAndTheClockAgrees)
{
    const StampOrder orders[] = {StampOrder::IdxLast, StampOrder::IdxFirst, StampOrder::OneSecond,
                                 StampOrder::Future,  StampOrder::Mixed,    StampOrder::CopyA,
                                 StampOrder::CopyR};
    for (const StampOrder order : orders) {
        SCOPED_TRACE(StampOrderName(order));
        Scratch scratch;
        const std::string folder = scratch.Location() + "/Download";
        PowerCutFolder f;
        ASSERT_TRUE(f.Make(folder, kSetStart));
        f.Stamp(order);
        SetLocalFileSourceForTesting(&f.files);
        auto dialog = std::make_shared<FakeConnectDialog>(); // no script: Cancel
        SeenWindow seen(DepsWithLogAndTexts(dialog));
        CClientDlg& dlg = seen.dlg;
        ASSERT_TRUE(dlg.Create());
        QApplication::processEvents();

        const auto held = [&](const char* name) { return WallTime(f.reached[name]); };
        const auto at = [&](const char* name) { return WallTime(f.first[name]); };
        auto open = [&dlg] {
            auto search = std::make_unique<CLocalSearchDlg>(&dlg, 255);
            search->Create();
            QApplication::processEvents();
            Settle(*search);
            return search;
        };
        auto clickPlay = [&](CLocalSearchDlg& search, CSkinTextButton& play) {
            seen.clock.clear();
            seen.lines.clear();
            ClickWidget(&play, play.rect().center());
            ASSERT_TRUE(RunUntil([&] { return search.Ended(); }));
        };
        // Plays from the timeline of 1 July at `second` of the day.
        auto playDay = [&](std::uint32_t second) {
            auto search = open();
            search->ShowCalendarPage();
            Settle(*search);
            auto* calendar = dynamic_cast<CLocalCalendarPage*>(search->Page(LocalSlot::Calendar));
            ASSERT_NE(calendar, nullptr);
            calendar->OnDayClicked(0);
            QApplication::processEvents();
            auto* timeline = dynamic_cast<CLocalTimelinePage*>(search->Page(LocalSlot::Timeline));
            ASSERT_NE(timeline, nullptr);
            const int s = static_cast<int>(second - At(2008, 7, 1));
            search->OnSliderPicked(timeline, 0, s / 3600, s / 60 % 60, s % 60);
            ASSERT_NO_FATAL_FAILURE(clickPlay(*search, timeline->m_btnPlay));
        };
        // The clock shows the latest time it is handed: a GUI thread kept
        // busy (a box built) past the next picture shows that one first.
        auto firstShown = [&](std::uint32_t t) {
            ASSERT_TRUE(RunUntil([&] { return !seen.clock.empty(); })) << "nothing played";
            EXPECT_GE(seen.clock.front(), std::int32_t(t))
                << WallTime(seen.clock.front()) << ": the time played";
            EXPECT_LE(seen.clock.front(), std::int32_t(t + 1))
                << WallTime(seen.clock.front()) << ": the time played";
        };
        auto faster = [&](int presses) {
            for (int press = 0; press < presses; ++press)
                ASSERT_NO_FATAL_FAILURE(Press(dlg, IDC_FAST_FORWARD));
        };
        // Until the line has said `line` and play has gone on to `until`;
        // no box of the Play's own came meanwhile.
        auto told = [&](std::size_t mark, const std::string& line, std::uint32_t until) {
            const bool shown = RunUntil(
                [&] {
                    return std::find(seen.lines.begin(), seen.lines.end(), line) != seen.lines.end() &&
                           !seen.clock.empty() && seen.clock.back() >= std::int32_t(until);
                },
                30s);
            EXPECT_TRUE(shown) << "the line said:\n  " << ::testing::PrintToString(seen.lines);
            EXPECT_TRUE(seen.Shown(mark, false).empty()) << ::testing::PrintToString(seen.Shown(mark, false));
        };
        const auto cutFrom = [&](const char* next, const char* cut) {
            return std::string(next) + kDot + cut + " holds pictures only up to " + held(cut) +
                   "; playing from " + at(next);
        };
        auto stop = [&] {
            ASSERT_NO_FATAL_FAILURE(Press(dlg, IDC_STOP));
            ASSERT_TRUE(RunUntil([&] { return dlg.RunningPlaylist() == nullptr && !dlg.m_pMessageDlg; }));
        };

        {
            SCOPED_TRACE("Date/Time before any look, in a_w, running into b_h later");
            const std::size_t mark = seen.boxes.size();
            auto search = open();
            auto* page = dynamic_cast<CLocalDateTimePage*>(search->Page(LocalSlot::DateTime));
            ASSERT_NE(page, nullptr);
            page->Model().Row(0) = Usertime{2008, 6, 0, 10, 0, 10};
            ASSERT_NO_FATAL_FAILURE(clickPlay(*search, page->m_btnPlay));
            ASSERT_NO_FATAL_FAILURE(firstShown(f.first["a_w"] + 10));
            ASSERT_NO_FATAL_FAILURE(faster(3));
            told(mark, cutFrom("c_d", "b_h"), f.first["c_d"]);
            ExpectJump(seen.clock, f.reached["b_h"], f.first["c_d"]);
            ASSERT_NO_FATAL_FAILURE(stop());
        }
        {
            SCOPED_TRACE("the calendar's day, at a time c_d lists but no longer holds");
            const std::size_t mark = seen.boxes.size();
            ASSERT_GT(f.first["c_d"] + 16, f.reached["c_d"]);
            ASSERT_NO_FATAL_FAILURE(playDay(f.first["c_d"] + 16));
            ASSERT_NO_FATAL_FAILURE(firstShown(f.first["d_h"]));
            told(mark, cutFrom("d_h", "c_d"), f.first["d_h"]);
            const auto named = std::find_if(seen.lines.begin(), seen.lines.end(),
                                            [](const std::string& l) { return l.rfind("d_h", 0) == 0; });
            ASSERT_NE(named, seen.lines.end());
            EXPECT_EQ(*named, cutFrom("d_h", "c_d")) << "said as the first picture shows";
            ASSERT_NO_FATAL_FAILURE(stop());
        }
        {
            SCOPED_TRACE("the timeline, from a time inside d_h");
            const std::size_t mark = seen.boxes.size();
            const std::uint32_t start = f.reached["d_h"] - 1;
            ASSERT_NO_FATAL_FAILURE(playDay(start));
            ASSERT_NO_FATAL_FAILURE(firstShown(start));
            ASSERT_NO_FATAL_FAILURE(faster(1));
            told(mark, cutFrom("e_w", "d_h"), f.first["e_w"]);
            ExpectJump(seen.clock, f.reached["d_h"], f.first["e_w"]);
            ASSERT_NO_FATAL_FAILURE(stop());
        }
        {
            SCOPED_TRACE("the File List's f_d, whose download ends where its pictures do");
            const std::size_t mark = seen.boxes.size();
            auto search = open();
            search->ShowFileListPage();
            Settle(*search);
            auto* page = dynamic_cast<CLocalFileListPage*>(search->Page(LocalSlot::FileList));
            ASSERT_NE(page, nullptr);
            const auto& sets = page->FileSets();
            const auto it =
                std::find_if(sets.begin(), sets.end(), [](const LocalSetRef& r) { return r.name == "f_d"; });
            ASSERT_NE(it, sets.end());
            page->SelectRow(page->RowOfIndex(static_cast<int>(it - sets.begin())));
            ASSERT_NO_FATAL_FAILURE(clickPlay(*search, page->m_btnPlay));
            ASSERT_NO_FATAL_FAILURE(firstShown(f.first["f_d"]));
            ASSERT_NO_FATAL_FAILURE(faster(3));
            told(mark,
                 "f_d" + kDot + "f_d holds pictures only up to " + held("f_d") + "." + kDot +
                     "Paused at the end of this download",
                 f.first["f_d"]);
            // The step that settles the fast run's last pictures ends paused.
            EXPECT_TRUE(RunUntil([&] { return dlg.m_pLocalPlayer->m_nPlayState.load() == 4; }));
            for (std::int32_t t : seen.clock)
                EXPECT_LE(t, std::int32_t(f.reached["f_d"])) << WallTime(t);
            ASSERT_NO_FATAL_FAILURE(stop());
        }
        const Box folderTold = {"File sets cut short, kept as far as they were written: 7",
                                "The first of them:", "b_h"};
        EXPECT_EQ(seen.Shown(0, true), std::vector<Box>({folderTold})) << "the folder's count, once";

        {
            // e_w cut short where a power cut leaves a .vid, i_d whole again
            // from a good copy: still seven, still b_h first.
            SCOPED_TRACE("a set newly cut short, the count and the first name the same");
            std::string& vid = f.files.File(folder + "/e_w.vid");
            std::fill(vid.end() - static_cast<std::ptrdiff_t>(vid.size() / 4), vid.end(), '\0');
            f.files.SetModified(folder + "/e_w.vid", PowerCutFolder::kCopyTime);
            for (const char* ext : {".idx", ".vih", ".vid"}) {
                std::ifstream whole(folder + "/i_d" + ext, std::ios::binary);
                f.files.File(folder + "/i_d" + ext).assign(std::istreambuf_iterator<char>(whole), {});
            }
            auto search = open();
            search->ShowCalendarPage();
            Settle(*search);
            EXPECT_TRUE(RunUntil([&] { return seen.Shown(0, true).size() >= 2 && !dlg.m_pMessageDlg; }, 10s));
            EXPECT_EQ(seen.Shown(0, true),
                      std::vector<Box>({folderTold,
                                        {"File sets cut short, kept as far as they were written: 7",
                                         "The first cut short since:", "e_w"}}));
            search->Cancel();
        }
        ASSERT_TRUE(RunUntil([] { return LocalFolderReadsRunning() == 0; }));
        SetLocalFileSourceForTesting(nullptr);
    }
}

namespace {

// The test's own steps, run from a timer so that they go on inside any box's
// own event loop (a box runs one until it is answered): each step is called
// again until it says it is done. A step that never ends answers any box
// still open and ends the run, so that the test fails rather than hangs.
class StepRunner
{
public:
    using Step = std::function<bool()>;
    explicit StepRunner(CClientDlg& dlg) : m_dlg(dlg) {}
    void Then(std::string what, Step step) { m_steps.push_back({std::move(what), std::move(step)}); }
    bool Run(std::chrono::seconds bound = 60s)
    {
        m_bound = bound;
        m_started = std::chrono::steady_clock::now();
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
        timer.start(1);
        const bool done = RunUntil([this] { return m_next >= m_steps.size(); }, bound + 10s);
        timer.stop();
        EXPECT_TRUE(done && !m_stuck) << "stuck at: " << m_stuckAt;
        m_steps.clear();
        m_next = 0;
        return done && !m_stuck;
    }

private:
    void Tick()
    {
        while (m_next < m_steps.size()) {
            if (std::chrono::steady_clock::now() - m_started > m_bound) {
                m_stuck = true;
                m_stuckAt = m_steps[m_next].what;
                if (CSkinMessageDlg* box = m_dlg.m_pMessageDlg)
                    ClickWidget(&box->m_btnOk, box->m_btnOk.rect().center());
                m_next = m_steps.size();
                return;
            }
            SCOPED_TRACE(m_steps[m_next].what);
            if (!m_steps[m_next].step())
                return;
            ++m_next;
        }
    }

    struct Named
    {
        std::string what;
        Step step;
    };
    CClientDlg& m_dlg;
    std::vector<Named> m_steps;
    std::size_t m_next = 0;
    std::chrono::seconds m_bound{60};
    std::chrono::steady_clock::time_point m_started;
    bool m_stuck = false;
    std::string m_stuckAt;
};

// What the operator sees of a local playback at one moment.
struct Seen
{
    std::int64_t at = 0;    // the play clock's time, ms
    std::int32_t clock = 0; // the playback clock
    std::string line;       // under the playback buttons
    bool lineWhole = false; // ... shown whole, not shortened in its middle
    int state = 0;
    int speed = 0;
    CSkinMessageDlg* box = nullptr;
};

// Moves the play clock on by `ms`, waits until play has done all that was
// due, and once the window has taken all play told up to then, hands what it
// shows to `look`.
StepRunner::Step After(SteppedPlayClock& clock, CClientDlg& dlg, std::int64_t ms,
                       std::function<void(const Seen&)> look)
{
    auto phase = std::make_shared<int>(0);
    auto taken = std::make_shared<bool>(false);
    return [=, &clock, &dlg] {
        if (*phase == 0) {
            clock.Advance(ms);
            *phase = 1;
        }
        if (*phase == 1) {
            if (!clock.Settled(0ms))
                return false;
            // Posted after all play posted before it waited.
            PostQueuedCall(&dlg, [taken] { *taken = true; });
            *phase = 2;
        }
        if (!*taken)
            return false;
        Seen s;
        s.at = clock.NowMs();
        s.clock = dlg.m_pPlayClockWnd ? dlg.m_pPlayClockWnd->m_nTime.load() : 0;
        s.line = LineOf(dlg);
        s.lineWhole = dlg.m_lblLocalSet.ShownText() == dlg.m_lblLocalSet.GetWindowText();
        s.state = dlg.m_pLocalPlayer ? dlg.m_pLocalPlayer->m_nPlayState.load() : -1;
        s.speed = dlg.m_pLocalPlayer ? dlg.m_pLocalPlayer->m_nSpeed.load() : 0;
        s.box = dlg.m_pMessageDlg;
        look(s);
        return true;
    };
}

// Presses a playback button as the operator does: only while no box holds
// the window, on the button as it is shown.
StepRunner::Step Pressing(CClientDlg& dlg, int id)
{
    return [&dlg, id] {
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a box holds the window";
        CSkinButton* b = dlg.Button(id);
        EXPECT_NE(b, nullptr);
        if (b) {
            EXPECT_TRUE(PressControl(*b));
        }
        return true;
    };
}

// The recorded time a picture shown at 1x has, `ms` after a stretch of play
// began at `from` (its first picture shown at once, each next one handed on
// when the one before is due, 100 ms being the lead the pace starts with).
std::int32_t At1x(std::int32_t from, std::int64_t ms)
{
    return from + static_cast<std::int32_t>(ms < 100 ? 0 : (ms - 100) / 1000 + 1);
}

// A download of `seconds` pictures at one a second of the cameras `mask`.
std::vector<std::array<std::string, 3>> WriteDownload(const std::string& folder, const char* name,
                                                      std::uint32_t start, int seconds, std::uint16_t mask)
{
    k5streams::LocalSetOptions set;
    set.folder = folder;
    set.name = name;
    std::filesystem::create_directories(folder);
    return k5streams::WriteLocalSets(set, k5streams::MakeLocalRun(start, seconds, mask, 1, 0, 1));
}

// Steps of `ms` of the play clock, each seen by `look`, until it says play
// is where it waited for (at most `steps`); whether it came there.
std::shared_ptr<bool> StepUntil(StepRunner& run, const std::string& what, SteppedPlayClock& clock,
                                CClientDlg& dlg, std::int64_t ms, int steps,
                                std::function<bool(const Seen&)> look)
{
    auto done = std::make_shared<bool>(false);
    for (int k = 0; k < steps; ++k)
        run.Then(what, [=, &clock, &dlg, next = StepRunner::Step()]() mutable {
            if (*done)
                return true;
            if (!next)
                next = After(clock, dlg, ms, [=](const Seen& s) { *done = look(s); });
            return next();
        });
    return done;
}

// Opens the window and plays from `at` on the date and time page.
void OpenAndPlayFrom(CClientDlg& dlg, const Usertime& at)
{
    ASSERT_TRUE(dlg.Create());
    QApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(PlayFromDateTimePage(dlg, at));
    ASSERT_NE(dlg.m_pLocalPlayer, nullptr);
}

// The operator opens the version box (VerInfo) and leaves it up; `left`
// names it once it shows.
void OpenVersionBox(StepRunner& run, CClientDlg& dlg, CSkinMessageDlg*& left)
{
    run.Then("VerInfo", [&dlg] {
        CSkinButton* verInfo = dlg.Button(IDC_VERINFO);
        EXPECT_TRUE(verInfo && PressControl(*verInfo));
        return true;
    });
    run.Then("its box", [&dlg, &left] {
        left = dlg.m_pMessageDlg;
        return left != nullptr && left->isVisible();
    });
}

} // namespace

// cutA (its pictures lost after 13:00:11), b (whole, the same camera, from
// 13:05:00) and cam56 (other cameras, from 13:10:00), played from 13:00:05 at
// 1x against the test's clock, read at every quarter second: the clock keeps
// the recorded pace; as play leaves cutA's last picture the line says how far
// cutA reaches and where play goes on, with the clock going straight there;
// with a box the operator left open (VerInfo), play pauses at b's end and the
// line says so and names cam56, while the box stays the only one; after OK
// no box comes, Play is taken and goes on into cam56; Rewind is taken and
// pauses at cam56's start, the line naming b behind it.
TEST(LocalPlayMainWindow, APlayTellsEveryEndAndPauseOnItsLineAsPlayReachesItWithABoxLeftOpen)
{
    Scratch scratch;
    const std::string folder = scratch.Location() + "/Download";
    const std::uint32_t t = At(2008, 7, 1, 13);
    const auto cutA = WriteDownload(folder, "cutA", t, 20, 0x0001);
    ASSERT_EQ(cutA.size(), 1u);
    ASSERT_FALSE(WriteDownload(folder, "b", t + 300, 20, 0x0001).empty());
    ASSERT_FALSE(WriteDownload(folder, "cam56", t + 600, 20, 0x0030).empty());
    {
        // A power cut took the pictures from 13:00:12 on: the .vid ends in
        // the middle of that picture.
        std::ifstream vih(cutA[0][1], std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(vih)), {});
        const std::size_t lost = 64 + 192 * 12;
        ASSERT_GT(bytes.size(), lost + 192);
        ASSERT_EQ(ReadLE32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + lost + 24), t + 12);
        const std::uint32_t vid = ReadLE32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + lost + 44);
        ASSERT_TRUE(k5streams::TruncateFile(cutA[0][2], vid + 50));
    }
    SteppedPlayClock clock;
    OperatorWindow dlg(ClockedDeps(clock));
    ASSERT_NO_FATAL_FAILURE(OpenAndPlayFrom(dlg, Usertime{2008, 6, 0, 13, 0, 5}));

    const std::string cutWords = "cutA holds pictures only up to 13:00:11; playing from 13:05:00";
    const std::string pausedNext = "Paused at the end of this download; Play goes on into cam56";
    std::int64_t a = 0;              // when the first picture showed
    CSkinMessageDlg* left = nullptr; // the box the operator left open
    StepRunner run(dlg);
    run.Then("the first picture", After(clock, dlg, 0, [&](const Seen& s) {
                 EXPECT_EQ(s.clock, std::int32_t(t + 5));
                 EXPECT_EQ(s.line, "cutA");
                 EXPECT_EQ(s.box, nullptr);
                 a = clock.Deadline() - 100;
             }));
    // cutA from 13:00:05 until its last picture is due, 6.1 s; b from the
    // step play goes on in (its first picture shown at once, the pace set
    // afresh there), and the pause at its end once its last picture is due.
    constexpr std::int64_t kStep = 250;
    const std::int64_t crossing = (6100 + kStep - 1) / kStep * kStep, bEnd = crossing + 19100;
    auto expectAt1x = [&](const Seen& s) {
        const std::int64_t e = s.at - a;
        if (e < crossing) {
            EXPECT_EQ(s.clock, At1x(std::int32_t(t + 5), e)) << e << " ms";
            EXPECT_EQ(s.line, "cutA") << e << " ms";
        } else if (e < bEnd) {
            EXPECT_EQ(s.clock, std::min(At1x(std::int32_t(t + 300), e - crossing), std::int32_t(t + 319)))
                << e << " ms";
            EXPECT_EQ(s.line, "b" + kDot + cutWords) << e << " ms";
            EXPECT_TRUE(s.lineWhole);
            EXPECT_EQ(s.state, 3);
        } else {
            EXPECT_EQ(s.clock, std::int32_t(t + 319)) << e << " ms";
            EXPECT_EQ(s.line, "b" + kDot + pausedNext) << e << " ms";
            EXPECT_EQ(s.state, 4) << e << " ms";
        }
    };
    for (int step = 0; step < 40; ++step)
        run.Then("1x, " + std::to_string(step * kStep + kStep) + " ms",
                 After(clock, dlg, kStep, [&](const Seen& s) {
                     expectAt1x(s);
                     EXPECT_EQ(s.box, nullptr);
                 }));
    ASSERT_TRUE(run.Run());

    // The operator opens the version box and leaves it up while b plays on.
    OpenVersionBox(run, dlg, left);
    for (int step = 0; step < 72; ++step)
        run.Then("1x under the box", After(clock, dlg, 250, [&](const Seen& s) {
                     expectAt1x(s);
                     EXPECT_EQ(s.box, left) << "the box left open, and no other";
                 }));
    run.Then("paused, said", After(clock, dlg, 0, [&](const Seen& s) {
                 EXPECT_GE(s.at - a, bEnd + 2000) << "two seconds paused under the box";
                 EXPECT_EQ(s.state, 4);
                 EXPECT_EQ(s.line, "b" + kDot + pausedNext);
             }));
    run.Then("OK", [&] {
        EXPECT_TRUE(PressControl(left->m_btnOk));
        return true;
    });
    for (int step = 0; step < 8; ++step)
        run.Then("after OK", After(clock, dlg, 250, [&](const Seen& s) {
                     EXPECT_EQ(s.box, nullptr) << "no box waited behind it";
                     EXPECT_EQ(s.state, 4);
                     EXPECT_EQ(s.line, "b" + kDot + pausedNext) << "still paused, still said";
                 }));
    run.Then("the line as it shows", [&] {
        QDir().mkpath(QString(K5_BINARY_DIR) + "/renders");
        dlg.grab().toImage().save(QString(K5_BINARY_DIR) + "/renders/local-play-line-paused.png");
        return true;
    });
    run.Then("Play", Pressing(dlg, IDC_FAST_FORWARD));
    std::int64_t a2 = 0;
    run.Then("into cam56", After(clock, dlg, 0, [&](const Seen& s) {
                 EXPECT_EQ(s.state, 3);
                 EXPECT_EQ(s.speed, 1);
                 EXPECT_EQ(s.clock, std::int32_t(t + 600));
                 EXPECT_EQ(s.line, "cam56");
                 a2 = clock.Deadline() - 100;
             }));
    for (int step = 0; step < 12; ++step)
        run.Then("cam56 at 1x", After(clock, dlg, 250, [&](const Seen& s) {
                     EXPECT_EQ(s.clock, At1x(std::int32_t(t + 600), s.at - a2)) << s.at - a2 << " ms";
                     EXPECT_EQ(s.line, "cam56");
                     EXPECT_EQ(s.box, nullptr);
                 }));
    run.Then("Rewind", Pressing(dlg, IDC_FAST_BACKWARD));
    run.Then("going back", After(clock, dlg, 0, [&](const Seen& s) {
                 EXPECT_EQ(s.state, 2);
                 EXPECT_EQ(s.line, "cam56");
             }));
    const auto backAtStart = StepUntil(run, "back to cam56's start", clock, dlg, 250, 40, [&](const Seen& s) {
        EXPECT_EQ(s.box, nullptr);
        if (s.state != 4)
            return false;
        EXPECT_EQ(s.clock, std::int32_t(t + 600));
        EXPECT_EQ(s.line, "cam56" + kDot + "Paused at the start of this download; Play goes back into b");
        return true;
    });
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(*backAtStart) << "paused at cam56's start";
    ASSERT_NO_FATAL_FAILURE(Press(dlg, IDC_STOP));
    ASSERT_TRUE(RunUntil([&] { return dlg.RunningPlaylist() == nullptr; }));
}

// The day of nine downloads a power cut left seven of cut short, played from
// its first picture against the test's clock: Rewind pressed at once is taken
// (no box comes with the Play) and pauses at the start, said; Forward up to
// 16x, then a box the operator leaves open; read at every step of a
// fortieth of a second, each cut set's end is said on the line as the clock
// goes from the last picture it holds straight to where play goes on, and
// the pause at the last one's end is said, the box left open the only one
// throughout; after OK, Rewind to 16x back is taken at once, and going back
// each cut set's end is said as play enters it, and the pause at the start.
TEST(LocalPlayMainWindow, ADayOfCutSetsAt16xAndBackTellsEveryEndOnTheLineWithABoxLeftOpen)
{
    Scratch scratch;
    const std::string folder = scratch.Location() + "/Download";
    PowerCutFolder f;
    ASSERT_TRUE(f.Make(folder, kSetStart));
    f.Stamp(StampOrder::IdxLast);
    SetLocalFileSourceForTesting(&f.files);
    SteppedPlayClock clock;
    OperatorWindow dlg(ClockedDeps(clock));
    ASSERT_NO_FATAL_FAILURE(OpenAndPlayFrom(dlg, Usertime{2008, 6, 0, 10, 0, 0}));

    const std::vector<std::string> names = {"a_w", "b_h", "c_d", "d_h", "e_w", "f_d", "g_d", "h_h", "i_d"};
    const auto held = [&](const std::string& name) { return WallTime(f.reached[name]); };
    const auto isCut = [&](const std::string& name) { return name[2] != 'w'; };
    std::vector<Seen> seen;
    const auto note = [&](const Seen& s) {
        seen.push_back(s);
        EXPECT_EQ(s.box, nullptr) << "no box of the Play's";
    };
    StepRunner run(dlg);
    run.Then("the first picture", After(clock, dlg, 0, [&](const Seen& s) {
                 note(s);
                 EXPECT_EQ(s.clock, std::int32_t(f.first["a_w"]));
                 EXPECT_EQ(s.line, "a_w");
             }));
    run.Then("Rewind at once", Pressing(dlg, IDC_FAST_BACKWARD));
    for (int step = 0; step < 8; ++step)
        run.Then("back to the start", After(clock, dlg, 50, note));
    run.Then("paused there, said", After(clock, dlg, 0, [&](const Seen& s) {
                 note(s);
                 EXPECT_EQ(s.state, 4);
                 EXPECT_EQ(s.clock, std::int32_t(f.first["a_w"]));
                 EXPECT_EQ(s.line, "a_w" + kDot + "Paused at the start of this download");
             }));
    for (int press = 0; press < 4; ++press)
        run.Then("Forward", Pressing(dlg, IDC_FAST_FORWARD));
    run.Then("16x", After(clock, dlg, 0, [&](const Seen& s) {
                 note(s);
                 EXPECT_EQ(s.state, 3);
                 EXPECT_EQ(s.speed, 4);
                 EXPECT_EQ(s.line, "a_w") << "play moves: the pause's words are gone";
             }));
    ASSERT_TRUE(run.Run());

    CSkinMessageDlg* left = nullptr;
    OpenVersionBox(run, dlg, left);
    const auto forwardDone = StepUntil(run, "16x under the box", clock, dlg, 25, 2400, [&](const Seen& s) {
        seen.push_back(s);
        EXPECT_EQ(s.box, left) << "the box left open, and no other";
        return s.state == 4;
    });
    run.Then("OK", [&] {
        EXPECT_TRUE(PressControl(left->m_btnOk));
        return true;
    });
    ASSERT_TRUE(run.Run(120s));
    ASSERT_TRUE(*forwardDone) << "play paused at the last set's end";
    // Each crossing out of a set: at the first step the clock shows the next
    // set, the line names it and, after a cut set, says how far that reaches
    // and where play goes on, the clock having gone there from no later than
    // that reach.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string& next = names[i + 1];
        const auto in = std::find_if(seen.begin(), seen.end(),
                                     [&](const Seen& s) { return s.clock >= std::int32_t(f.first[next]); });
        ASSERT_NE(in, seen.end());
        ASSERT_NE(in, seen.begin());
        EXPECT_LE(std::prev(in)->clock,
                  std::int32_t(isCut(names[i]) ? f.reached[names[i]] : f.first[names[i]] + 19));
        EXPECT_EQ(in->line, isCut(names[i]) ? next + kDot + names[i] + " holds pictures only up to " +
                                                  held(names[i]) + "; playing from " + WallTime(f.first[next])
                                            : next);
    }
    EXPECT_EQ(seen.back().line, "i_d" + kDot + "i_d holds pictures only up to " + held("i_d") + "." + kDot +
                                    "Paused at the end of this download");
    EXPECT_TRUE(seen.back().lineWhole);
    EXPECT_LE(seen.back().clock, std::int32_t(f.reached["i_d"]));

    seen.clear();
    run.Then("after OK", After(clock, dlg, 0, [&](const Seen& s) {
                 EXPECT_EQ(s.box, nullptr) << "no box waited behind it";
                 EXPECT_EQ(s.state, 4);
             }));
    for (int press = 0; press < 3; ++press)
        run.Then("Rewind", Pressing(dlg, IDC_FAST_BACKWARD));
    run.Then("16x back", After(clock, dlg, 0, [&](const Seen& s) {
                 EXPECT_EQ(s.state, 2);
                 EXPECT_EQ(s.speed, -4);
             }));
    const auto backDone = StepUntil(run, "16x back", clock, dlg, 25, 2400, [&](const Seen& s) {
        note(s);
        return s.state == 4;
    });
    ASSERT_TRUE(run.Run(120s));
    ASSERT_TRUE(*backDone) << "play paused at the first set's start";
    // Going back into each cut set but the last: at the first step the clock
    // shows it, the line names it and says how far it reaches.
    for (std::size_t i = names.size() - 1; i-- > 0;) {
        SCOPED_TRACE(names[i]);
        const auto in = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) {
            return s.clock <= std::int32_t(f.first[names[i]] + 19);
        });
        ASSERT_NE(in, seen.end());
        EXPECT_EQ(in->line, isCut(names[i]) ? names[i] + kDot + names[i] + " holds pictures only up to " +
                                                  held(names[i]) + "."
                                            : names[i]);
    }
    EXPECT_EQ(seen.back().line, "a_w" + kDot + "Paused at the start of this download");
    EXPECT_EQ(seen.back().clock, std::int32_t(f.first["a_w"]));
    ASSERT_NO_FATAL_FAILURE(Press(dlg, IDC_STOP));
    ASSERT_TRUE(RunUntil([&] { return dlg.RunningPlaylist() == nullptr; }));
    ASSERT_TRUE(RunUntil([] { return LocalFolderReadsRunning() == 0; }));
    SetLocalFileSourceForTesting(nullptr);
}

// Three sets whose every picture is there but whose index a power cut
// damaged (an .idx of 0 bytes, none at all, a count past its table) and a
// whole one after them: the File List marks each as what it is, no notice
// calls them cut short, and a Play through them at 16x names each set as it
// comes and says nothing was lost, pausing only at the last one's end.
TEST(LocalPlayMainWindow, SetsWhoseIndexAloneIsDamagedAreToldAsSuchAndPlayThrough)
{
    Scratch scratch;
    const std::string folder = scratch.Location() + "/Download";
    const std::uint32_t t = At(2008, 7, 1, 13, 25);
    const auto idx0 = WriteDownload(folder, "idx0", t, 20, 0x0001);
    const auto noidx = WriteDownload(folder, "noidx", t + 60, 20, 0x0001);
    const auto count = WriteDownload(folder, "count", t + 120, 20, 0x0001);
    ASSERT_FALSE(WriteDownload(folder, "after", t + 180, 20, 0x0001).empty());
    ASSERT_TRUE(k5streams::TruncateFile(idx0.at(0)[0], 0));
    ASSERT_TRUE(std::filesystem::remove(noidx.at(0)[0]));
    ASSERT_TRUE(k5streams::PatchFile(count.at(0)[0], BackupFormat::kSummaryCountAt, LE(1024)));
    SteppedPlayClock clock;
    MainWindow dlg(ClockedDeps(clock));
    ASSERT_TRUE(dlg.Create());
    QApplication::processEvents();
    {
        CLocalSearchDlg search(&dlg, 255);
        OpenSettled(search);
        search.ShowFileListPage();
        Settle(search);
        auto* page = dynamic_cast<CLocalFileListPage*>(search.Page(LocalSlot::FileList));
        ASSERT_NE(page, nullptr);
        QStringList rows;
        for (int r = 0; r < page->m_list.GetItemCount(); ++r)
            rows << page->m_list.GetItemText(r, 0);
        EXPECT_EQ(rows, QStringList({"after", "count (whole, bad index)", "noidx (whole, bad index)",
                                     "idx0 (whole, bad index)"}));
        QApplication::processEvents();
        EXPECT_TRUE(dlg.notifications.empty()) << "no notice of sets cut short";
        search.Cancel();
    }
    ASSERT_NO_FATAL_FAILURE(PlayFromDateTimePage(dlg, Usertime{2008, 6, 0, 13, 25, 0}));
    ASSERT_NE(dlg.m_pLocalPlayer, nullptr);
    std::vector<std::string> lines;
    StepRunner run(dlg);
    run.Then("the first picture", After(clock, dlg, 0, [&](const Seen& s) {
                 EXPECT_EQ(s.clock, std::int32_t(t));
                 lines.push_back(s.line);
             }));
    for (int press = 0; press < 3; ++press)
        run.Then("Forward", Pressing(dlg, IDC_FAST_FORWARD));
    run.Then("16x", After(clock, dlg, 0, [&](const Seen& s) { EXPECT_EQ(s.speed, 4); }));
    const auto done = StepUntil(run, "16x", clock, dlg, 50, 2400, [&](const Seen& s) {
        if (lines.empty() || lines.back() != s.line)
            lines.push_back(s.line);
        return s.state == 4;
    });
    ASSERT_TRUE(run.Run(120s));
    EXPECT_EQ(lines, (std::vector<std::string>{"idx0", "noidx", "count", "after",
                                               "after" + kDot + "Paused at the end of this download"}));
    // 16x shows key pictures, every other one here.
    EXPECT_GE(dlg.m_pPlayClockWnd->m_nTime.load(), std::int32_t(t + 198)) << "played to the last set's end";
    EXPECT_TRUE(dlg.notifications.empty()) << "no box";
    ASSERT_NO_FATAL_FAILURE(Press(dlg, IDC_STOP));
    ASSERT_TRUE(RunUntil([&] { return dlg.RunningPlaylist() == nullptr; }));
}
