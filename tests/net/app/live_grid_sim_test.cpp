// Live view end to end: the real main window connects to the simulator on
// loopback, asks for live view of every channel, and the recorder's H.264
// streams travel through the connection, the decode workers and the real
// decoder library into the video grid. What the operator would see is checked
// on the rendered grid (an offscreen grab of the grid window): every cell of
// the sixteen shows its own channel's test pattern, with the probe points of
// the pattern mapped from picture to cell coordinates through the grid's crop
// and scaling, in both drawing modes. Hidden and signal-less channels show
// their substitute pictures in the same grid.
#include "../../PatternProbes.h"
#include "../../WidgetInput.h"
#include "MainWindowSim.h"
#include "SimLive.h"
#include "SimLiveStreams.h"
#include "SimPtz.h"
#include "SimSearch.h"
#include "app/ClientNetHost.h"
#include "app/LocalSetupPages.h"
#include "app/MainLayout.h"
#include "app/PlaybackHost.h"
#include "app/ResIds2.h"
#include "platform/Paths.h"
#include "platform/ResourceLibrary.h"
#include "search/RemoteSearchDlg.h"
#include "search/SearchPages.h"
#include "streams/TestStreams.h"
#include "video/PictureBuffer.h"
#include "video/ResIds.h"
#include "video/YuvToRgb.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using namespace mainsim;
namespace sid = k5sim::id;

constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr int kFrames = 20;
constexpr int kGop = 10;
// Pictures every channel publishes before the grid is looked at.
constexpr std::uint64_t kSettledPictures = 3;
// The most a rendered probe may differ from the pattern, per colour sample.
constexpr int kProbeTolerance = 8;

// The streams are made once for the whole run (encoding is the slow part).
const k5sim::SimStream& PatternStream(int channel)
{
    static std::mutex m;
    static std::map<int, k5sim::SimStream> cache;
    std::lock_guard<std::mutex> lock(m);
    auto it = cache.find(channel);
    if (it == cache.end())
        it = cache.emplace(channel, k5sim::MakePatternStream(channel, kWidth, kHeight, kFrames, kGop)).first;
    return it->second;
}

k5streams::StreamSpec SpecOf(int channel)
{
    k5streams::StreamSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.gop = kGop;
    spec.frames = kFrames;
    spec.channel = channel;
    return spec;
}

// Why the cell does not show `channel`'s pattern; empty when it does. The
// counter columns must each read clearly set or clear and together name a
// frame of the stream; the channel band must be nearer to this channel's
// colour than to any other channel's.
std::string PatternMismatch(const QImage& grid, const GridCellRect& cell, int channel)
{
    std::ostringstream why;
    const std::vector<k5streams::Probe> probes = k5streams::ExpectedProbes(SpecOf(channel), 0);
    const QRgb set = PatternRgb(235, 128, 128);
    const QRgb clear = PatternRgb(16, 128, 128);
    int index = 0;
    for (std::size_t bit = 0; bit + 1 < probes.size(); ++bit) {
        const QPoint at = PatternPointInCell(cell, kWidth, kHeight, probes[bit].x, probes[bit].y);
        const QRgb seen = MeanAround(grid, at.x(), at.y());
        if (ColourDistance(seen, set) <= kProbeTolerance)
            index |= 1 << bit;
        else if (ColourDistance(seen, clear) > kProbeTolerance)
            why << " counter bit " << bit << " at (" << at.x() << "," << at.y() << ") is #" << std::hex
                << seen << std::dec;
    }
    if (index >= kFrames)
        why << " counter " << index << " names no frame of the stream";

    const k5streams::Probe& band = probes.back();
    const QPoint at = PatternPointInCell(cell, kWidth, kHeight, band.x, band.y);
    const QRgb seen = MeanAround(grid, at.x(), at.y());
    int best = 0;
    const int nearest = NearestBandChannel(seen, band.Y, best);
    if (nearest != channel || best > kProbeTolerance)
        why << " band at (" << at.x() << "," << at.y() << ") is #" << std::hex << seen << std::dec
            << ", nearest channel " << nearest << " off by " << best;
    return why.str();
}

// The largest difference between the cell and a picture of the cell's size.
int CellDifference(const QImage& grid, const GridCellRect& cell, const QImage& expected)
{
    int worst = 0;
    for (int y = 0; y < cell.Height(); ++y)
        for (int x = 0; x < cell.Width(); ++x)
            worst = std::max(worst, ColourDistance(grid.pixel(cell.left + x, cell.top + y), expected.pixel(x, y)));
    return worst;
}

// The main window with the real decoder library; notifications are noted,
// never shown (a box would wait for a click).
class LiveWindow : public MainWindow
{
public:
    explicit LiveWindow(const std::shared_ptr<FakeConnectDialog>& dialog) : MainWindow(DecodingDeps(dialog))
    {
    }
};

// What the recorder tells about the user's view of the cameras.
struct RecorderSetup
{
    std::array<std::uint8_t, 16> liveAllowed{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::uint16_t videoLoss = 0;
};

class LiveGrid : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!k5streams::HasH264Encoder())
            GTEST_SKIP() << "libavcodec has no libx264 encoder";
    }
    void TearDown() override { dlg.reset(); }

    // Starts the recorder and the main window in drawing mode `drawMode`;
    // the window connects through its dialog and live view starts by itself.
    void Start(int drawMode, const RecorderSetup& setup = RecorderSetup())
    {
        RegKey key;
        ASSERT_TRUE(key.Create(std::string(CLocalSettings::kRegistryRoot) + "DrawMode"));
        ASSERT_TRUE(key.SetDword("DrawMode", static_cast<std::uint32_t>(drawMode)));

        for (int ch = 0; ch < 16; ++ch) {
            ASSERT_FALSE(PatternStream(ch).frames.empty());
            live.SetStream(ch, PatternStream(ch));
        }
        live.Live().videoLoss = setup.videoLoss;
        sim.OnHello([setup](k5sim::RecorderSim& s) {
            s.Send(sid::RIGHT_CHANGE, RightsFor("admin"));
            std::array<std::array<std::uint8_t, 16>, 8> allowed{};
            for (auto& user : allowed)
                user = setup.liveAllowed;
            s.Send(sid::NETLIVE_CH_CHANGE, k5sim::BuildNetliveChChange(allowed));
            // The live permissions take effect with the camera set-up.
            s.Send(sid::DB_CHANGE, k5sim::BuildDbChange(k5sim::DbChangeConfig{}));
        });
        ASSERT_TRUE(sim.Start());
        dialog->script = TypeServer("127.0.0.1", sim.Port(), "admin", "pw", "Yard");
        dlg = std::make_unique<LiveWindow>(dialog);
        if (netTimings)
            dlg->SetNetTimings(*netTimings);
        ASSERT_TRUE(dlg->Create());
        ASSERT_TRUE(dlg->IsConnected());
        ASSERT_TRUE(dlg->m_hDecoderDll) << "the decoder library did not load";
        // The hello's answer asks for live view through the GUI thread.
        ASSERT_TRUE(RunUntil([&] { return sim.Count(sid::LIVE_REQ) >= 1; }));
    }

    CVideoGridDlg& Grid() { return *dlg->m_pVideoWnd; }

    // Waits until the grid knows the `active` channels and every channel in
    // `pictured` has published a few pictures.
    bool WaitForPictures(std::uint16_t active, std::uint16_t pictured)
    {
        return RunUntil(
            [&] {
                if (!dlg->m_pNetClient || !dlg->m_pNetClient->m_bLive || Grid().GetActiveChannels() != active)
                    return false;
                for (int ch = 0; ch < 16; ++ch)
                    if ((pictured >> ch) & 1u && Grid().GetPaintStats(ch).published < kSettledPictures)
                        return false;
                return true;
            },
            std::chrono::seconds(20));
    }

    // The grid as it paints itself now.
    QImage Render()
    {
        QCoreApplication::processEvents();
        return Grid().grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The cells of `image` that show their own channel's live pattern.
    int CellsLive(const QImage& image)
    {
        const VideoGridModel model = Grid().ModelSnapshot();
        int live = 0;
        for (int cell = 0; cell < 16; ++cell)
            live += PatternMismatch(image, model.CellRect(cell), model.GetCellChannel(cell)).empty() ? 1 : 0;
        return live;
    }
    // The grid's line that a Play waits (MainWindowSim's GridSays reads what
    // the grid draws).
    bool WaitingLineShown()
    {
        return GridSays(*dlg) == QStringList{QStringLiteral("Waiting for the recorder...")};
    }
    int LiveButtonState()
    {
        for (CSkinButton* button : dlg->findChildren<CSkinButton*>())
            if (button->GetDlgCtrlID() == kButtonLive)
                return button->m_nState;
        return -1;
    }
    // The main window's line under its Setup button says that a Play waits.
    bool PlayWaitsShown() const
    {
        return dlg->m_lblRecorderWaits.isVisible() &&
               dlg->m_lblRecorderWaits.GetWindowText() == CClientDlg::LoadResString(IDS_MAIN_PLAY_WAITS);
    }

    Scratch scratch;
    k5sim::RecorderSim sim;
    k5sim::SimLive live{sim};
    k5sim::SimPtz ptz{sim};
    std::shared_ptr<FakeConnectDialog> dialog = std::make_shared<FakeConnectDialog>();
    std::optional<NetTimings> netTimings;
    std::unique_ptr<LiveWindow> dlg;
};

class LiveGridSim : public LiveGrid, public ::testing::WithParamInterface<int>
{
};

TEST_P(LiveGridSim, EveryCellShowsItsOwnChannelsLivePictures)
{
    const int drawMode = GetParam();
    Start(drawMode);
    ASSERT_EQ(Grid().IsDirectDraw(), drawMode == 0);
    ASSERT_EQ(Grid().GetPictureFormat(),
              drawMode == 0 ? PictureBuffer::kFormatYuv420 : PictureBuffer::kFormatBgr24);
    ASSERT_TRUE(WaitForPictures(0xFFFF, 0xFFFF));

    EXPECT_EQ(Grid().m_nViewMode.load(), 1);
    const VideoGridModel model = Grid().ModelSnapshot();
    ASSERT_EQ(model.Layout(), kVideoLayout16);
    ASSERT_EQ(model.VisibleCells(), 0xFFFF);
    const QImage image = Render();
    ASSERT_EQ(image.width(), model.ViewWidth());
    ASSERT_EQ(image.height(), model.ViewHeight());
    for (int cell = 0; cell < 16; ++cell) {
        const GridCellRect r = model.CellRect(cell);
        ASSERT_GT(r.Width(), 150);
        ASSERT_GT(r.Height(), 100);
        EXPECT_EQ(PatternMismatch(image, r, model.GetCellChannel(cell)), "") << "cell " << cell;
    }
    EXPECT_TRUE(dlg->notifications.empty());
    const CNetClient& net = *dlg->m_pNetClient;
    EXPECT_EQ(net.FramesDropped(), 0u);

    // The pictures keep coming: a later render shows a later frame.
    const std::uint64_t before = Grid().GetPaintStats(0).published;
    ASSERT_TRUE(RunUntil([&] { return Grid().GetPaintStats(0).published >= before + 5; }));
    // (A worker that fell behind sheds to a key frame, which may be the one
    // shown before: wait for a render that differs.)
    const GridCellRect r = model.CellRect(0);
    const QRect first(r.left, r.top, r.Width(), r.Height());
    QImage later;
    EXPECT_TRUE(RunUntil([&] {
        later = Render();
        return later.copy(first) != image.copy(first);
    }));
    EXPECT_EQ(PatternMismatch(later, r, 0), "");
}

INSTANTIATE_TEST_SUITE_P(DrawModes, LiveGridSim, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("Yuv") : std::string("Rgb");
                         });

// The operator's Play, pressed in the search window opened from the main
// window, against the ways the recorder may answer it, as rows of one table.
// The recorder stops its live streams as it takes a Play. While a Play waits
// no cell shows a still picture as live, and the grid and the main window say
// that it waits. Whenever no playback of the operator's comes of it (given
// up, refused, the newer of two refused), live view is asked for again: all
// sixteen cells show live pictures under the lit live button, the main clock
// runs on their time, and a playback the recorder opened for a Play nobody
// wants is stopped. A second Play pressed while the first is owed waits its
// turn, the grid and the main window saying so with the seconds it waits at
// most; only it plays.
enum class PlayRow
{
    GivenUp,                 // never answered; its answer comes after the word
    RefusedAfterLiveStopped, // PLAY_ON_NACK after the recorder stopped live
    RefusedPicturesOnTheWay, // the same, live pictures still on their way after the Play
    RefusedLiveKept,         // PLAY_ON_NACK, live view left on
    TwoTheNewerRefused,      // a second waits its turn: the first opened, the second refused
    TwoBothAnswered,         // a second waits its turn: both answered in their order
};

class LiveGridPlay : public LiveGrid, public ::testing::WithParamInterface<PlayRow>
{
protected:
    void SetUp() override
    {
        LiveGrid::SetUp();
        search.AttachPlayback(live);
    }
    // Search, Date/Time, the `day` of March 2008 at `hour`:30, Play, as the
    // operator presses them; the window closes as its Play leaves, or as it
    // waits its turn behind an earlier Play (`waits`).
    void PressPlay(int day, int hour, bool waits = false)
    {
        const std::size_t sent = sim.Count(sid::PLAY_ON_REQ);
        QPointer<CRemoteSearchDlg> frame;
        bool opened = false, pressed = false;
        QTimer drive;
        QObject::connect(&drive, &QTimer::timeout, [&] {
            if (!frame) {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* f = qobject_cast<CRemoteSearchDlg*>(w); f && f->isVisible())
                        frame = f;
                opened = opened || frame;
                return;
            }
            auto* page = static_cast<CSearchDateTimePage*>(frame->Page(SearchSlot::SearchDateTime));
            if (pressed || frame->RequestPending() || !page || !page->m_btnPlay.m_bEnabled)
                return;
            page->Model().Row(0) = Usertime{2008, 2, day - 1, hour, 30, 0};
            pressed = true;
            EXPECT_TRUE(PressControl(page->m_btnPlay));
        });
        drive.start(10);
        QTimer::singleShot(0, dlg.get(), [&] { EXPECT_TRUE(PressControl(*dlg->Button(IDC_REMOTE_SEARCH))); });
        EXPECT_TRUE(RunUntil([&] {
            return opened && !frame &&
                   (waits ? dlg->m_pNetClient->SecondsWaiting(COwedAnswers::Play).has_value()
                          : sim.Count(sid::PLAY_ON_REQ) == sent + 1);
        }));
        if (waits) {
            EXPECT_EQ(sim.Count(sid::PLAY_ON_REQ), sent) << "waits its turn";
        }
        drive.stop();
    }
    // Every cell shows its live pictures under the lit live button, the main
    // clock runs on their time and no playback clock is shown.
    void ExpectLiveBack()
    {
        int shownLive = 0;
        EXPECT_TRUE(RunUntil([&] { return (shownLive = CellsLive(Render())) == 16; }))
            << shownLive << " live";
        EXPECT_EQ(LiveButtonState(), kButtonSelected);
        EXPECT_EQ(Grid().m_nViewMode.load(), 1);
        EXPECT_EQ(dlg->m_pPlayClockWnd, nullptr);
        ASSERT_NE(dlg->m_pClockWnd, nullptr);
        const std::int32_t shown = dlg->m_pClockWnd->m_nTime.load();
        EXPECT_GT(shown, 0);
        EXPECT_TRUE(RunUntil([&] { return dlg->m_pClockWnd->m_nTime.load() > shown; })) << "the clock stands";
        EXPECT_TRUE(GridSays(*dlg).isEmpty());
        EXPECT_TRUE(RunUntil([&] { return !PlayWaitsShown(); }));
    }

    k5sim::SimSearch search{sim, k5sim::SimCatalogue::Standard(2008, 3)};
};

TEST_P(LiveGridPlay, NoPlayOfTheOperatorsKillsLiveViewForNothing)
{
    const PlayRow row = GetParam();
    NetTimings timings;
    // Long enough that the grid is seen while a Play waits; the rows whose
    // Plays are answered or refused never reach it.
    timings.answerLimit = row == PlayRow::GivenUp ? std::chrono::seconds(5) : std::chrono::seconds(120);
    timings.liveAfterRefusal = std::chrono::milliseconds(200);
    netTimings = timings;
    Start(1);
    ASSERT_TRUE(WaitForPictures(0xFFFF, 0xFFFF));
    CNetClient& net = *dlg->m_pNetClient;
    const std::size_t liveAsked = sim.Count(sid::LIVE_REQ);
    const LPARAM noAnswer = NetNotify::Param(NetNotify::NACK, NetNotify::NACK_NO_ANSWER);
    const LPARAM refused = NetNotify::Param(NetNotify::NACK, 4);
    const auto told = [&](LPARAM lParam) {
        return std::count(dlg->notifications.begin(), dlg->notifications.end(), lParam);
    };
    // The operator's `plays` Plays, which the recorder takes and leaves
    // unanswered: it stops its live streams as it takes the first. While
    // they wait nothing is shown as live, and the wait is told.
    const auto pressUnanswered = [&](int plays) {
        sim.LeaveUnanswered(sid::PLAY_ON_REQ);
        ASSERT_NO_FATAL_FAILURE(PressPlay(2, 8));
        live.StopLiveForPlay();
        if (plays == 2) {
            ASSERT_NO_FATAL_FAILURE(PressPlay(5, 10, true));
        }
        ASSERT_TRUE(net.m_bPlayReqPending.load()) << "given up before the grid was seen";
        EXPECT_EQ(CellsLive(Render()), 0) << "a still picture shown as live";
        if (plays == 2) {
            // The second waits its turn, said with its seconds at most.
            EXPECT_EQ(GridSays(*dlg).size(), 1);
            EXPECT_EQ(dlg->m_pVideoWnd->WaitTextsDrawn(), std::vector<int>{IDS_GRID_PLAY_EARLIER_OWED});
            const int seconds = dlg->m_pVideoWnd->PlayTurnDrawn();
            EXPECT_GT(seconds, 0);
            EXPECT_LE(seconds, 240);
            EXPECT_TRUE(RunUntil([&] {
                return dlg->m_lblRecorderWaits.isVisible() &&
                       dlg->m_lblRecorderWaits.GetWindowText() ==
                           CClientDlg::LoadResString(IDS_MAIN_PLAY_EARLIER_OWED).arg(seconds);
            }));
        } else {
            EXPECT_TRUE(WaitingLineShown());
            EXPECT_TRUE(RunUntil([&] { return PlayWaitsShown() || !net.m_bPlayReqPending; }));
        }
        EXPECT_TRUE(net.m_bPlayReqPending.load());
    };

    switch (row) {
    case PlayRow::GivenUp: {
        ASSERT_NO_FATAL_FAILURE(pressUnanswered(1));
        std::array<std::uint64_t, 16> before{};
        for (int ch = 0; ch < 16; ++ch)
            before[static_cast<std::size_t>(ch)] = Grid().GetPaintStats(ch).published;
        ASSERT_TRUE(RunUntil([&] { return dlg->Notified(noAnswer); }));
        EXPECT_FALSE(net.m_bPlayReqPending.load());
        ASSERT_TRUE(RunUntil([&] { return sim.Count(sid::LIVE_REQ) == liveAsked + 1; }));
        ASSERT_TRUE(RunUntil([&] {
            for (int ch = 0; ch < 16; ++ch)
                if (Grid().GetPaintStats(ch).published <
                    before[static_cast<std::size_t>(ch)] + kSettledPictures)
                    return false;
            return net.m_bLive.load();
        }));
        ExpectLiveBack();
        // Its answer, late (the recorder answers in the order asked: before
        // live view asked again): the playback it opened is stopped at once,
        // and live view goes on.
        sim.Send(sid::PLAY_ON_ACK);
        ASSERT_TRUE(sim.WaitForCount(sid::RPLAY_STOP, 1));
        EXPECT_FALSE(net.m_bPlay.load());
        const std::uint64_t shown = Grid().GetPaintStats(0).published;
        ASSERT_TRUE(RunUntil([&] { return Grid().GetPaintStats(0).published >= shown + 5; }));
        EXPECT_EQ(Grid().m_nViewMode.load(), 1);
        EXPECT_EQ(sim.Count(sid::LIVE_REQ), liveAsked + 1);
        break;
    }
    case PlayRow::RefusedAfterLiveStopped:
    case PlayRow::RefusedPicturesOnTheWay:
        sim.SetHandler(sid::PLAY_ON_REQ, [this, row](k5sim::RecorderSim& s, const k5sim::Message&) {
            // Live pictures the recorder sent before it read the Play reach
            // the client after the Play left: a few more of them here.
            const std::size_t sent = live.LiveFramesSent(0);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (row == PlayRow::RefusedPicturesOnTheWay && live.LiveFramesSent(0) < sent + 3 &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
            live.StopLiveForPlay();
            s.SendReason(sid::PLAY_ON_NACK, 53);
        });
        ASSERT_NO_FATAL_FAILURE(PressPlay(2, 8));
        ASSERT_TRUE(RunUntil([&] { return dlg->Notified(refused); }));
        ASSERT_TRUE(RunUntil([&] { return sim.Count(sid::LIVE_REQ) == liveAsked + 1; }));
        EXPECT_FALSE(net.m_bPlayReqPending.load());
        ExpectLiveBack();
        break;
    case PlayRow::RefusedLiveKept: {
        sim.Refuse(sid::PLAY_ON_REQ, sid::PLAY_ON_NACK, 53);
        ASSERT_NO_FATAL_FAILURE(PressPlay(2, 8));
        ASSERT_TRUE(RunUntil([&] { return dlg->Notified(refused); }));
        EXPECT_FALSE(net.m_bPlayReqPending.load());
        // Well past the look for live pictures after the refusal: live view
        // went on, and is not asked for anew.
        const std::size_t sent = live.LiveFramesSent(0);
        ASSERT_TRUE(RunUntil([&] { return live.LiveFramesSent(0) >= sent + 25; }));
        EXPECT_EQ(sim.Count(sid::LIVE_REQ), liveAsked);
        ExpectLiveBack();
        break;
    }
    case PlayRow::TwoTheNewerRefused:
        ASSERT_NO_FATAL_FAILURE(pressUnanswered(2));
        // The recorder opens the first: nobody waits for it now, and its
        // playback is stopped; the second goes, and is refused: live view was
        // stopped for nothing.
        sim.Send(sid::PLAY_ON_ACK);
        ASSERT_TRUE(sim.WaitForCount(sid::RPLAY_STOP, 1));
        ASSERT_TRUE(sim.WaitForCount(sid::PLAY_ON_REQ, 2));
        sim.SendReason(sid::PLAY_ON_NACK, 53);
        ASSERT_TRUE(RunUntil([&] { return sim.Count(sid::LIVE_REQ) == liveAsked + 1; }));
        EXPECT_FALSE(net.m_bPlayReqPending.load());
        ExpectLiveBack();
        EXPECT_FALSE(net.m_bPlay.load());
        break;
    case PlayRow::TwoBothAnswered: {
        ASSERT_NO_FATAL_FAILURE(pressUnanswered(2));
        // The first's answer: its playback is nobody's, stopped; the second
        // goes, and its own answer plays.
        sim.AnswerLeftOut(sid::PLAY_ON_REQ);
        ASSERT_TRUE(sim.WaitForCount(sid::RPLAY_STOP, 1));
        ASSERT_TRUE(sim.WaitForCount(sid::PLAY_ON_REQ, 2));
        sim.AnswerLeftOut(sid::PLAY_ON_REQ);
        // The newer Play's playback runs: its clock shows the pictures of
        // the time picked last, never 1970's first second.
        const std::uint32_t picked = k5sim::RecorderTime(2008, 3, 5, 10, 30);
        ASSERT_TRUE(
            RunUntil([&] { return dlg->m_pPlayClockWnd && dlg->m_pPlayClockWnd->m_nTime.load() > 0; }));
        const std::int64_t shown = dlg->m_pPlayClockWnd->m_nTime.load();
        EXPECT_GE(shown, picked);
        EXPECT_LT(shown, picked + 600);
        EXPECT_TRUE(net.m_bPlay.load());
        EXPECT_FALSE(net.m_bPlayReqPending.load());
        EXPECT_EQ(Grid().m_nViewMode.load(), 2);
        EXPECT_TRUE(RunUntil([&] { return !PlayWaitsShown(); }));
        EXPECT_EQ(dlg->Count(WM_REMOTE_PLAY_STARTED), 1u) << "one start, the newer Play's";
        EXPECT_EQ(sim.Count(sid::LIVE_REQ), liveAsked);
        EXPECT_EQ(sim.Count(sid::RPLAY_STOP), 1u) << "the operator's playback stopped";
        // The operator stops it.
        ASSERT_TRUE(net.SendRPlayStop());
        ASSERT_TRUE(RunUntil([&] { return dlg->m_pPlayClockWnd == nullptr; }));
        break;
    }
    }
    const bool refusedOne = row == PlayRow::RefusedAfterLiveStopped ||
                            row == PlayRow::RefusedPicturesOnTheWay || row == PlayRow::RefusedLiveKept;
    EXPECT_EQ(sim.Count(sid::RPLAY_STOP), refusedOne ? 0u : (row == PlayRow::TwoBothAnswered ? 2u : 1u))
        << "a stop for a playback nobody wants, and the operator's own";
    EXPECT_EQ(told(noAnswer), row == PlayRow::GivenUp ? 1 : 0)
        << "told only of a Play whose answer never came";
    EXPECT_EQ(told(refused), refusedOne || row == PlayRow::TwoTheNewerRefused ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Recorder, LiveGridPlay,
                         ::testing::Values(PlayRow::GivenUp, PlayRow::RefusedAfterLiveStopped,
                                           PlayRow::RefusedPicturesOnTheWay, PlayRow::RefusedLiveKept,
                                           PlayRow::TwoTheNewerRefused, PlayRow::TwoBothAnswered),
                         [](const ::testing::TestParamInfo<PlayRow>& info) {
                             switch (info.param) {
                             case PlayRow::GivenUp:
                                 return std::string("GivenUpThenAnsweredLate");
                             case PlayRow::RefusedAfterLiveStopped:
                                 return std::string("RefusedAfterLiveStopped");
                             case PlayRow::RefusedPicturesOnTheWay:
                                 return std::string("RefusedWithLivePicturesOnTheWay");
                             case PlayRow::RefusedLiveKept:
                                 return std::string("RefusedLiveViewKept");
                             case PlayRow::TwoTheNewerRefused:
                                 return std::string("ASecondWaitsItsTurnAndIsRefused");
                             case PlayRow::TwoBothAnswered:
                                 return std::string("ASecondWaitsItsTurnAndPlays");
                             }
                             return std::string();
                         });

TEST_F(LiveGrid, HiddenAndSignallessChannelsShowTheirPicturesAmongTheLiveOnes)
{
    // Channel 5 is not the user's to watch; channel 9 has no video signal.
    RecorderSetup setup;
    setup.liveAllowed[5] = 0;
    setup.videoLoss = 1u << 9;
    Start(0, setup);
    const std::uint16_t streaming = 0xFFFF & ~(1u << 5) & ~(1u << 9);
    // The recorder lists the signal-less channel among those it streams; the
    // hidden one is taken out.
    ASSERT_TRUE(WaitForPictures(0xFFFF & ~(1u << 5), streaming));
    EXPECT_EQ(dlg->m_pNetClient->m_nLiveMask.load(), 1u << 9);
    EXPECT_TRUE(Grid().IsChannelBlocked(5));
    EXPECT_FALSE(Grid().IsChannelBlocked(9));
    EXPECT_EQ(Grid().GetPaintStats(5).published, 0u);

    const VideoGridModel model = Grid().ModelSnapshot();
    const QImage image = Render();
    for (int cell = 0; cell < 16; ++cell) {
        const int channel = model.GetCellChannel(cell);
        if ((streaming >> channel) & 1u) {
            EXPECT_EQ(PatternMismatch(image, model.CellRect(cell), channel), "") << "cell " << cell;
        }
    }
    // Both substitutes are the video-loss picture stretched over the cell;
    // the signal-less camera, which the recorder reports in use, is named in
    // green across the top.
    const std::string file = Paths::FindProgramFile("VdoLoss.bmp");
    ASSERT_FALSE(file.empty());
    const QImage loss(QString::fromStdString(file));
    constexpr int kTextRows = 24;
    for (int channel : {5, 9}) {
        const GridCellRect r = model.CellRect(model.FindChannelCell(channel));
        const QImage expected =
            loss.scaled(r.Width(), r.Height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32);
        const GridCellRect below{r.left, r.top + kTextRows, r.right, r.bottom};
        EXPECT_LE(
            CellDifference(image, below, expected.copy(0, kTextRows, r.Width(), r.Height() - kTextRows)), 2)
            << "channel " << channel;
        int green = 0;
        for (int y = r.top; y < r.top + kTextRows; ++y)
            for (int x = r.left; x < r.right; ++x)
                green += image.pixel(x, y) == qRgb(0, 255, 0) ? 1 : 0;
        if (channel == 9) {
            EXPECT_GT(green, 50) << "no video-loss text";
        } else {
            EXPECT_EQ(green, 0) << "text on the hidden channel's cell";
        }
    }
}

TEST_F(LiveGrid, WhileThePtzPanelIsOpenTheGridsPageChoosesThePtzChannel)
{
    Start(0);
    ASSERT_TRUE(WaitForPictures(0xFFFF, 0xFFFF));
    auto requests = [&] { return k5sim::PtzChannelRequests(sim); };
    auto waitRequests = [&](std::size_t n) { return sim.WaitForCount(sid::PTZ_CHANNEL_REQ, n); };

    dlg->TogglePtzPan();
    ASSERT_TRUE(dlg->PtzPanels().IsControlOpen());
    ASSERT_TRUE(waitRequests(1));
    ASSERT_TRUE(RunUntil([&] { return dlg->m_pNetClient->m_ptz.m_nPtzMode == kPtzStateHasPtz; }));
    GridLinkState link = dlg->LinkState();
    EXPECT_TRUE(link.connected && link.live && link.ptzPanelOpen);
    EXPECT_EQ(link.ptzMode, kPtzStateHasPtz);
    EXPECT_EQ(link.ptzChannel, 0);

    // Four cells, page 0: the PTZ channel stays in view and is asked again;
    // page 1: the first cell's channel takes its place.
    Grid().SetHoldPage(false);
    ASSERT_TRUE(Grid().SetLayout(1));
    ASSERT_TRUE(waitRequests(2));
    ASSERT_TRUE(Grid().SetLayout(1));
    ASSERT_EQ(Grid().GetPage(), 1);
    ASSERT_TRUE(waitRequests(3));
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].channel, 0);
    EXPECT_EQ(sent[2].channel, 4);
    EXPECT_EQ(sent[2].mode, kPtzModePan);
    EXPECT_EQ(dlg->LinkState().ptzChannel, 4);

    // With the panel closed, paging asks for nothing.
    dlg->TogglePtzPan();
    ASSERT_TRUE(RunUntil([&] { return !dlg->PtzPanels().IsControlOpen(); }));
    EXPECT_FALSE(dlg->LinkState().ptzPanelOpen);
    ASSERT_TRUE(Grid().SetLayout(1));
    // Whatever the GUI thread sent before this message has arrived with it.
    const std::size_t alive = sim.Count(sid::ALIVE_REQ);
    ASSERT_TRUE(dlg->m_pNetClient->Send(sid::ALIVE_REQ));
    ASSERT_TRUE(sim.WaitForCount(sid::ALIVE_REQ, alive + 1));
    EXPECT_EQ(requests().size(), 3u);
}

TEST_F(LiveGrid, ChangingTheDrawModeDuringLiveViewSwitchesTheGridsPathAndLiveViewGoesOn)
{
    Start(0);
    ASSERT_TRUE(WaitForPictures(0xFFFF, 0xFFFF));

    std::array<std::uint64_t, 16> before{};
    for (int ch = 0; ch < 16; ++ch)
        before[static_cast<std::size_t>(ch)] = Grid().GetPaintStats(ch).published;
    dlg->m_LocalSetup.DrawMode = 1;
    dlg->ApplyLocalSetup();
    // The same grid on the new path; live view stopped and asked again.
    EXPECT_FALSE(Grid().IsDirectDraw());
    EXPECT_EQ(Grid().GetPictureFormat(), PictureBuffer::kFormatBgr24);
    ASSERT_TRUE(sim.WaitForCount(sid::LIVE_STOP, 1));
    ASSERT_TRUE(RunUntil([&] { return sim.Count(sid::LIVE_REQ) >= 2; }));
    // The grid counts on from before the change: a few pictures of the new
    // stream in every channel.
    ASSERT_TRUE(RunUntil(
        [&] {
            if (!dlg->m_pNetClient->m_bLive || Grid().GetActiveChannels() != 0xFFFF)
                return false;
            for (int ch = 0; ch < 16; ++ch)
                if (Grid().GetPaintStats(ch).published <
                    before[static_cast<std::size_t>(ch)] + kSettledPictures)
                    return false;
            return true;
        },
        std::chrono::seconds(20)));

    const VideoGridModel model = Grid().ModelSnapshot();
    ASSERT_EQ(model.Layout(), kVideoLayout16);
    // The old workers may publish a few more of the old stream's pictures
    // before the switch forgets which channels delivered one (a loaded
    // machine's counts may be theirs): the grid shows the new stream's
    // pictures once they come.
    QImage image;
    EXPECT_TRUE(RunUntil([&] {
        image = Render();
        return CellsLive(image) == 16;
    }));
    for (int cell = 0; cell < 16; ++cell)
        EXPECT_EQ(PatternMismatch(image, model.CellRect(cell), model.GetCellChannel(cell)), "")
            << "cell " << cell;
    // Frames in flight at the switch are let go by the workers being
    // restarted; none may have been damaged on the way.
    EXPECT_EQ(dlg->m_pNetClient->FramesDropped() - dlg->m_pNetClient->FramesRefused(), 0u);
}

TEST_F(LiveGrid, LocalSetupOkReachesTheRunningDecodeWorkersAtOnce)
{
    Start(0);
    ASSERT_TRUE(WaitForPictures(0xFFFF, 0xFFFF));
    ASSERT_NE(dlg->ConnectionHost(), nullptr);
    const DecodeEnv& env = dlg->Playback().DecodeEnvironment();
    ASSERT_EQ(env.LocalCameraName(2), "");
    ASSERT_TRUE(env.DeinterlaceOn(2));

    auto pump = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    // LSetup: camera 3 renamed and its deinterlace switched off, then OK.
    QTimer::singleShot(0, dlg.get(), [&] {
        CLocalSetupDlg* w = dlg->m_pLocalSetupDlg;
        ASSERT_NE(w, nullptr);
        w->ShowCameraNamePage();
        pump();
        CColorEdit& name = w->m_pCameraNamePage->m_editName[2];
        name.setFocus();
        QTest::keyClicks(&name, "Gate");
        w->ShowDeinterlacePage();
        pump();
        QTest::mouseClick(&w->m_pDeinterlacePage->m_btnOff[2], Qt::LeftButton, Qt::NoModifier, QPoint(50, 8));
        pump();
        QTest::mouseClick(&w->m_btnOk, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    });
    dlg->OnButton(IDC_LOCAL_SETUP);
    // The running workers read them with their next frame: no restart.
    EXPECT_EQ(env.LocalCameraName(2), "Gate");
    EXPECT_FALSE(env.DeinterlaceOn(2));
    EXPECT_TRUE(env.DeinterlaceOn(3));
    EXPECT_EQ(sim.Count(sid::LIVE_REQ), 1u);
    EXPECT_EQ(sim.Count(sid::LIVE_STOP), 0u);
    const std::uint64_t before = Grid().GetPaintStats(2).published;
    ASSERT_TRUE(RunUntil([&] { return Grid().GetPaintStats(2).published >= before + 3; }));

    // Cancel forgets: the edit copy goes back to what is in force.
    QTimer::singleShot(0, dlg.get(), [&] {
        CLocalSetupDlg* w = dlg->m_pLocalSetupDlg;
        ASSERT_NE(w, nullptr);
        w->ShowCameraNamePage();
        pump();
        w->m_pCameraNamePage->m_editName[2].setText("Other");
        QTest::mouseClick(&w->m_btnCancel, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    });
    dlg->OnButton(IDC_LOCAL_SETUP);
    EXPECT_STREQ(dlg->m_LocalSetup.CameraName[2], "Gate");
    EXPECT_EQ(env.LocalCameraName(2), "Gate");

    // With live view stopped (idle), an audio buffer set through the page
    // reaches the next live audio player.
    dlg->OnButton(IDC_LIVE);
    ASSERT_TRUE(sim.WaitForCount(sid::LIVE_STOP, 1));
    ASSERT_TRUE(RunUntil([&] { return Grid().m_nViewMode.load() == 0; }));
    QTimer::singleShot(0, dlg.get(), [&] {
        CLocalSetupDlg* w = dlg->m_pLocalSetupDlg;
        ASSERT_NE(w, nullptr);
        w->ShowAudioBufferPage();
        pump();
        ASSERT_NE(w->m_pAudioBufferPage, nullptr) << "idle: the page opens";
        QTest::mouseClick(&w->m_pAudioBufferPage->m_slider[0], Qt::LeftButton, Qt::NoModifier,
                          QPoint(149, 4));
        pump();
        QTest::mouseClick(&w->m_btnOk, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    });
    dlg->OnButton(IDC_LOCAL_SETUP);
    const int buffers = dlg->m_arrAudioBuf[0];
    EXPECT_NE(buffers, 2) << "the default was replaced";
    EXPECT_EQ(dlg->ConnectionHost()->AudioBufferSetting(true), buffers);
}

} // namespace
