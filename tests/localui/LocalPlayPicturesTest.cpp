// Local playback in the real main window, read from its painted grid: every
// picture of these downloads names its camera (the camera's band) and its
// moment (a counter), and the real decoder draws it into the cells, so what
// each cell shows is read back picture by picture, with the playback clock
// and the line under the playback buttons, after every press of a control
// as the operator gives it (the step buttons, a click on the position
// slider, a double click on a cell, the channel buttons, Play). The test's
// clock paces play.
//
// Steps across a download of other cameras show the next picture of the
// cameras shown at every press, or say which download comes next; a seek
// stays in the download its slider spans (a target in what a power cut lost
// lands on its last whole second, saying so) and play crosses into another
// only through the pause that names it, with that download's layout; back
// to the grid by a double click while paused, every cell shows its picture
// of the moment the clock shows, or none.
#include "../PatternProbes.h"
#include "LocalPlayWindow.h"

#include "local/LocalPlayer.h"
#include "platform/QueuedCall.h"
#include "streams/LocalSetBuilder.h"
#include "streams/WatermarkPicture.h"

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

namespace {

using namespace mainsim;
using namespace localplay;

constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr int kFps = 2; // pictures a second of each camera
// 2008-07-01 13:00:00 UTC: counters count the moments from here.
const std::uint32_t kBase = At(2008, 7, 1, 13);

// The picture of camera `channel` whose counter reads `counter` (its low
// eight bits), as the recorder records it: one key picture, watermarked.
std::shared_ptr<const std::vector<std::uint8_t>> CountedPicture(int channel, int counter)
{
    static std::mutex lock;
    static std::map<std::pair<int, int>, std::shared_ptr<const std::vector<std::uint8_t>>> made;
    std::lock_guard<std::mutex> hold(lock);
    auto& picture = made[{channel, counter & 0xFF}];
    if (!picture) {
        k5streams::StreamSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.channel = channel;
        picture = std::make_shared<const std::vector<std::uint8_t>>(
            k5streams::EncodeWatermarkedPicture(k5streams::DrawPattern(spec, counter & 0xFF), kWidth, kHeight)
                .bytes);
    }
    return picture;
}

// The counter of the picture `k` of the second `time`.
int CounterAt(std::uint32_t time, int k)
{
    return static_cast<int>((time - kBase) * kFps + static_cast<std::uint32_t>(k)) & 0xFF;
}

// A download of the cameras in `mask`: kFps pictures a second each, for
// `seconds` from `from` seconds after kBase.
struct Download
{
    const char* name;
    int from;
    int seconds;
    std::uint16_t mask;
    int lostFrom = -1; // a power cut's zeros from this picture of each camera on
};

std::vector<k5streams::LocalFrameSpec> CountedRun(const Download& d)
{
    std::vector<k5streams::LocalFrameSpec> out;
    for (int s = 0; s < d.seconds; ++s)
        for (int k = 0; k < kFps; ++k)
            for (int ch = 0; ch < 16; ++ch) {
                if (!(d.mask & (1u << ch)))
                    continue;
                k5streams::LocalFrameSpec f;
                f.time = kBase + static_cast<std::uint32_t>(d.from + s);
                f.msec = static_cast<std::uint16_t>(k * 1000 / kFps);
                f.channel = ch;
                f.key = true;
                f.width = kWidth;
                f.height = kHeight;
                f.check = 2;
                f.payload = CountedPicture(ch, CounterAt(f.time, k));
                out.push_back(f);
            }
    return out;
}

// The downloads written into the Download folder and held in memory as the
// operator's drive holds them, with a power cut's damage where a download
// says so (its index, and so its slider, spanning what it lost; its files'
// stamps giving no reason to look at their ends).
struct Folder
{
    Folder(const Scratch& scratch, const std::vector<Download>& list) : downloads(list)
    {
        const std::string dir = scratch.Location() + "/Download";
        std::filesystem::create_directories(dir);
        std::vector<std::array<std::string, 3>> files;
        for (const Download& d : list) {
            k5streams::LocalSetOptions set;
            set.folder = dir;
            set.name = d.name;
            files.push_back(k5streams::WriteLocalSets(set, CountedRun(d)).at(0));
        }
        held.Load(dir);
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].lostFrom >= 0)
                ZeroPicturesFrom(held, files[i],
                                 static_cast<std::size_t>(list[i].lostFrom) *
                                     static_cast<std::size_t>(std::popcount(list[i].mask)));
            for (const std::string& path : files[i])
                held.SetModified(path, PowerCutFolder::kOldTime);
        }
        SetLocalFileSourceForTesting(&held);
    }
    ~Folder()
    {
        RunUntil([] { return LocalFolderReadsRunning() == 0; });
        SetLocalFileSourceForTesting(nullptr);
    }
    // The download `name`'s moments in play order: their counters.
    std::vector<int> Moments(const Download& d) const
    {
        std::vector<int> out;
        for (int i = 0; i < d.seconds * kFps && (d.lostFrom < 0 || i < d.lostFrom); ++i)
            out.push_back(CounterAt(kBase + static_cast<std::uint32_t>(d.from + i / kFps), i % kFps));
        return out;
    }
    std::vector<Download> downloads;
    OpensByName held;
};

// What a cell shows: the camera and counter of its picture, or nothing
// that is a picture of these downloads (an idle cell).
struct CellShows
{
    int camera = -1; // 0-15
    int counter = -1;
    bool operator==(const CellShows&) const = default;
};

std::string Text(const CellShows& c)
{
    return c.camera < 0 ? "nothing" : "camera " + std::to_string(c.camera + 1) + " #" + std::to_string(c.counter);
}

// The pattern's probe points as the grid draws the picture's shown rows
// stretched over the cell: the counter's bits and the camera's band, each
// the mean of 3 x 3 pixels.
CellShows ReadCell(const QImage& grid, const GridCellRect& cell)
{
    constexpr int kTolerance = 12;
    auto sample = [&](const k5streams::Probe& p) {
        const QPoint at = PatternPointInCell(cell, kWidth, kHeight, p.x, p.y);
        return MeanAround(grid, at.x(), at.y());
    };
    k5streams::StreamSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    const std::vector<k5streams::Probe> probes = k5streams::ExpectedProbes(spec, 0);
    int off = 0;
    CellShows out;
    out.camera = NearestBandChannel(sample(probes.back()), probes.back().Y, off);
    if (off > kTolerance)
        return {};
    out.counter = 0;
    for (std::size_t bit = 0; bit + 1 < probes.size(); ++bit) {
        const QRgb seen = sample(probes[bit]);
        if (ColourDistance(seen, PatternRgb(235, 128, 128)) <= kTolerance)
            out.counter |= 1 << bit;
        else if (ColourDistance(seen, PatternRgb(16, 128, 128)) > kTolerance)
            return {};
    }
    return out;
}

// The main window whose local playback the test's clock paces, with the
// real decoder.
struct PicturesWindow
{
    PicturesWindow() : dlg(ClockedDeps(clock, true))
    {
        EXPECT_TRUE(dlg.Create());
        QApplication::processEvents();
    }

    // Until play has done all it was given and waits for the clock, every
    // picture handed over is drawn, and the window has taken all that play
    // told: twice over, as what the window took may give play more to do.
    void Settle()
    {
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(RunUntil(
                [&] {
                    if (!dlg.m_pLocalPlayer)
                        return true;
                    if (!clock.Settled(std::chrono::milliseconds(0)))
                        return false;
                    for (int ch = 0; ch < 16; ++ch)
                        if (IDecodeWorker* w = dlg.m_pLocalPlayer->Channel(ch);
                            w && !w->WaitDrained(std::chrono::milliseconds(0)))
                            return false;
                    return true;
                },
                30s))
                << "play never settled";
            bool taken = false;
            PostQueuedCall(&dlg, [&taken] { taken = true; });
            ASSERT_TRUE(RunUntil([&] { return taken; }));
        }
    }
    // The operator's Play from `at` on the date and time page; play waits in
    // its start pause, and then shows the first pictures (all of the first
    // moment, 100 ms being the lead the pace starts with).
    void PlayFrom(const Usertime& at)
    {
        ASSERT_NO_FATAL_FAILURE(PlayFromDateTimePage(dlg, at));
        ASSERT_NO_FATAL_FAILURE(Settle());
        ASSERT_NO_FATAL_FAILURE(Advance(400));
    }
    // Moves the play clock on by `ms` and settles.
    void Advance(std::int64_t ms)
    {
        clock.Advance(ms);
        ASSERT_NO_FATAL_FAILURE(Settle());
    }
    // A press of a playback button, and play settled after it; paused
    // play's waits last until the clock moves, as they do in time.
    void PressAndSettle(int id)
    {
        ASSERT_NO_FATAL_FAILURE(Press(dlg, id));
        ASSERT_NO_FATAL_FAILURE(Advance(50));
    }
    int State() const { return dlg.m_pLocalPlayer ? dlg.m_pLocalPlayer->m_nPlayState.load() : -1; }
    std::uint32_t Clock() const
    {
        return dlg.m_pPlayClockWnd ? static_cast<std::uint32_t>(dlg.m_pPlayClockWnd->m_nTime.load()) : 0;
    }
    // Every shown cell: the camera its channel is, and what it shows.
    std::map<int, CellShows> Cells()
    {
        QApplication::processEvents();
        const QImage shot = dlg.m_pVideoWnd->grab().toImage();
        const VideoGridModel model = dlg.m_pVideoWnd->ModelSnapshot();
        std::map<int, CellShows> out;
        for (int cell = 0; cell < 16; ++cell)
            if (model.VisibleCells() & (1u << cell))
                out[model.GetCellChannel(cell)] = ReadCell(shot, model.CellRect(cell));
        return out;
    }
    // The operator's double click on the cell `cell` of the grid.
    void DoubleClickCell(int cell)
    {
        CVideoGridDlg* grid = dlg.m_pVideoWnd.get();
        const GridCellRect r = grid->ModelSnapshot().CellRect(cell);
        const QPoint p((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            QMouseEvent e(type, p, grid->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(grid, &e);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        send(QEvent::MouseButtonDblClick, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
    }
    // A click on the position slider at `x` of its width (0 its left end,
    // 1 its right end).
    void ClickSlider(double x)
    {
        CSkinSlider& slider = dlg.m_sliderPosition;
        ASSERT_TRUE(slider.isVisible());
        ClickWidget(&slider, QPoint(std::clamp(static_cast<int>(x * slider.width()), 0, slider.width() - 1),
                                    slider.height() / 2));
    }

    SteppedPlayClock clock;
    MainWindow dlg;
};

// One moment of the played downloads: the download, the counter its
// pictures read, and its time.
struct Moment
{
    std::size_t download;
    int counter;
    std::uint32_t time;
};

// Every moment the downloads hold, in play order.
std::vector<Moment> MomentsOf(const std::vector<Download>& downloads)
{
    std::vector<Moment> out;
    for (std::size_t d = 0; d < downloads.size(); ++d) {
        const Download& x = downloads[d];
        for (int i = 0; i < x.seconds * kFps && (x.lostFrom < 0 || i < x.lostFrom); ++i) {
            const std::uint32_t time = kBase + static_cast<std::uint32_t>(x.from + i / kFps);
            out.push_back({d, CounterAt(time, i % kFps), time});
        }
    }
    return out;
}

// What the operator sees is the moment `m`: every shown cell of its
// download's cameras shows that picture, every other shown cell none, and
// the clock its second.
void ExpectMoment(PicturesWindow& w, const std::vector<Download>& downloads, const Moment& m)
{
    const Download& d = downloads[m.download];
    const std::map<int, CellShows> cells = w.Cells();
    std::ostringstream seen;
    for (const auto& [camera, shows] : cells)
        seen << " " << camera + 1 << ": " << Text(shows) << ";";
    bool any = false;
    for (const auto& [camera, shows] : cells) {
        if (d.mask & (1u << camera)) {
            EXPECT_EQ(Text(shows), Text({camera, m.counter})) << "the cells:" << seen.str();
            any = true;
        } else {
            EXPECT_EQ(Text(shows), "nothing") << d.name << " has no camera " << camera + 1 << "; the cells:" << seen.str();
        }
    }
    EXPECT_TRUE(any) << "none of " << d.name << "'s cameras is shown; the cells:" << seen.str();
    EXPECT_EQ(WallTime(w.Clock()), WallTime(m.time)) << "the clock";
}

// The words of a pause at the end (`forward`) or start of the download `d`.
std::string PauseWords(const std::vector<Download>& downloads, std::size_t d, bool forward)
{
    if (forward)
        return d + 1 < downloads.size()
                   ? std::string("Paused at the end of this download; Play goes on into ") + downloads[d + 1].name
                   : "Paused at the end of this download";
    return d > 0 ? std::string("Paused at the start of this download; Play goes back into ") + downloads[d - 1].name
                 : "Paused at the start of this download";
}

// Where step presses take play among the moments, as the operator is to
// meet them: one picture a press either way; at a download's last (first)
// picture the press that reaches it says which download comes next (or that
// none does), unless play runs on into it (the same cameras, later), and
// only the next press that way goes on into it; a press the other way
// leaves that end.
class StepModel
{
public:
    StepModel(const std::vector<Download>& downloads, std::size_t at)
        : m_downloads(downloads), m_moments(MomentsOf(downloads)), m_at(at)
    {
    }
    // One press; whether it says a pause.
    bool Press(bool forward)
    {
        const Told way = forward ? Told::Forward : Told::Backward;
        if (m_told != way)
            m_told = Told::None;
        const std::size_t d = m_moments[m_at].download;
        bool moves = true;
        if (Edge(m_at, forward)) {
            const bool other = forward ? d + 1 < m_downloads.size() : d > 0;
            moves = other && (m_told == way || RunsOn(forward ? d : d - 1));
        }
        if (moves)
            m_at = forward ? m_at + 1 : m_at - 1;
        const std::size_t now = m_moments[m_at].download;
        const bool other = forward ? now + 1 < m_downloads.size() : now > 0;
        const bool tells = Edge(m_at, forward) && !(other && RunsOn(forward ? now : now - 1));
        m_told = tells ? way : Told::None;
        m_words = tells ? PauseWords(m_downloads, now, forward) : std::string();
        return tells;
    }
    const Moment& At() const { return m_moments[m_at]; }
    // The line under the playback buttons.
    std::string Line() const
    {
        const std::string name = m_downloads[At().download].name;
        return m_words.empty() ? name : name + kDot + m_words;
    }

private:
    enum class Told
    {
        None,
        Forward,
        Backward
    };
    bool Edge(std::size_t at, bool forward) const
    {
        const std::size_t d = m_moments[at].download;
        return forward ? at + 1 == m_moments.size() || m_moments[at + 1].download != d
                       : at == 0 || m_moments[at - 1].download != d;
    }
    bool RunsOn(std::size_t d) const { return m_downloads[d].mask == m_downloads[d + 1].mask; }

    const std::vector<Download>& m_downloads;
    std::vector<Moment> m_moments;
    std::size_t m_at;
    Told m_told = Told::None;
    std::string m_words;
};

} // namespace

// Three downloads, of cameras 1-4, 5-8 and 1-4 again, played from a time in
// the first and paused; the operator shows camera 1 alone (its channel
// button), camera 2 alone (a double click on its cell), or keeps the
// download's own cells, and presses the step buttons: forward through to the
// last download's end, back through to the first one's start, turning at a
// join and inside the middle one, then at random (seed printed). After every
// press each shown cell of the download's cameras shows the next picture in
// the press's way (the middle download's in its own cells), the others
// none, the clock that picture's second and the line the download's name;
// at a download's last (first) picture the line also says which download
// comes next, and the next press that way shows its first (last) picture.
TEST(LocalPlayPictures, EveryStepAcrossADownloadOfOtherCamerasShowsTheNextPictureOrSaysWhyNot)
{
    const std::vector<Download> downloads = {
        {"front", 0, 6, 0x000F}, {"side", 20, 5, 0x00F0}, {"back", 40, 6, 0x000F}};
    enum class View
    {
        ChannelButton,
        DoubleClick,
        Own
    };
    const std::uint64_t seed = RowSeed("K5_STEP_SEED");
    SCOPED_TRACE("seed " + std::to_string(seed) + " (K5_STEP_SEED)");
    std::mt19937_64 random(seed);
    for (const View view : {View::ChannelButton, View::DoubleClick, View::Own}) {
        SCOPED_TRACE(view == View::ChannelButton ? "camera 1 by its button"
                     : view == View::DoubleClick ? "camera 2 by a double click"
                                                 : "the downloads' own cells");
        Scratch scratch;
        Folder folder(scratch, downloads);
        PicturesWindow w;
        // The first pictures, Pause, and a click on the slider: every cell
        // shows the first pictures of the second clicked.
        ASSERT_NO_FATAL_FAILURE(w.PlayFrom(Usertime{2008, 6, 0, 13, 0, 1}));
        ASSERT_NO_FATAL_FAILURE(w.PressAndSettle(IDC_PAUSE));
        ASSERT_EQ(w.State(), 4);
        ASSERT_NO_FATAL_FAILURE(w.ClickSlider(0.4));
        ASSERT_NO_FATAL_FAILURE(w.Advance(50));
        const std::vector<Moment> moments = MomentsOf(downloads);
        const auto clicked = std::find_if(moments.begin(), moments.end(),
                                          [&](const Moment& m) { return m.time == w.Clock(); });
        ASSERT_NE(clicked, moments.end()) << WallTime(w.Clock());
        StepModel model(downloads, static_cast<std::size_t>(clicked - moments.begin()));
        ASSERT_NO_FATAL_FAILURE(ExpectMoment(w, downloads, model.At()));
        if (view == View::ChannelButton) {
            ASSERT_NO_FATAL_FAILURE(Press(w.dlg, IDC_CHANNEL_FIRST));
        } else if (view == View::DoubleClick) {
            w.DoubleClickCell(1);
        }
        ASSERT_NO_FATAL_FAILURE(w.Advance(50));
        ASSERT_EQ(w.Cells().size(), view == View::Own ? 4u : 1u);
        ASSERT_NO_FATAL_FAILURE(ExpectMoment(w, downloads, model.At()));
        std::vector<int> presses = {14, -5, 2, 20, -8, 3, -40};
        for (int k = 0; k < 20; ++k)
            presses.push_back(random() % 2 == 0 ? 1 : -1);
        int n = 0;
        for (const int run : presses) {
            for (int k = 0; k < std::abs(run) && !HasFailure(); ++k, ++n) {
                const bool forward = run > 0;
                const Moment from = model.At();
                SCOPED_TRACE("press " + std::to_string(n) + (forward ? ", forward" : ", back") + " from #" +
                             std::to_string(from.counter) + " of " + downloads[from.download].name);
                model.Press(forward);
                ASSERT_NO_FATAL_FAILURE(w.PressAndSettle(forward ? IDC_STEP_FORWARD : IDC_STEP_BACKWARD));
                EXPECT_EQ(w.State(), 4);
                ASSERT_NO_FATAL_FAILURE(ExpectMoment(w, downloads, model.At()));
                EXPECT_EQ(LineOf(w.dlg), model.Line());
            }
        }
        w.dlg.Close();
    }
}

// A download of sixteen cameras that a power cut left short (its pictures
// lost from 13:00:08.5, its index and so its slider reaching 13:00:11),
// then one of cameras 5-6 three minutes later, played in sixteen cells. A
// click at the slider's right end, while playing and again while paused at
// that end, lands on the cut one's last whole second: every cell shows its
// camera's picture of 13:00:08, the clock 13:00:08, and the line says how
// far the download reaches; play pauses at its end naming the next one.
// Thirty clicks at random places (seed printed) while it plays at 16x stay
// in it: no picture of the next download, no other layout, the clock never
// past its last whole second. Only Play at the pause goes on into the next
// download, in that download's layout: cameras 5-6 show its pictures, every
// other cell none.
TEST(LocalPlayPictures, ASeekIntoTheLostTailOfADownloadStaysInItAndCrossesOnlyThroughThePause)
{
    const std::vector<Download> downloads = {{"cut16", 0, 12, 0xFFFF, 17}, {"cam56", 180, 5, 0x0030}};
    const std::vector<Moment> moments = MomentsOf(downloads);
    const Moment lastWhole = moments[16];
    ASSERT_EQ(lastWhole.counter, 16);
    const std::string cutWords = "cut16 holds pictures only up to " + WallTime(lastWhole.time) + ".";
    const std::string atEnd = "cut16" + kDot + cutWords + kDot + PauseWords(downloads, 0, true);
    const std::uint64_t seed = RowSeed("K5_SEEK_SEED");
    SCOPED_TRACE("seed " + std::to_string(seed) + " (K5_SEEK_SEED)");
    std::mt19937_64 random(seed);

    Scratch scratch;
    Folder folder(scratch, downloads);
    PicturesWindow w;
    ASSERT_NO_FATAL_FAILURE(w.PlayFrom(Usertime{2008, 6, 0, 13, 0, 2}));
    ASSERT_NO_FATAL_FAILURE(w.Advance(1000));
    ASSERT_EQ(w.State(), 3);
    ASSERT_EQ(w.Cells().size(), 16u) << "sixteen cells";
    // Paused at the cut download's end, on its last whole second, saying so
    // and naming the next download.
    auto pausedAtTheEnd = [&] {
        EXPECT_EQ(w.State(), 4);
        ASSERT_NO_FATAL_FAILURE(ExpectMoment(w, downloads, lastWhole));
        EXPECT_EQ(LineOf(w.dlg), atEnd);
    };
    {
        SCOPED_TRACE("the slider's right end, playing");
        ASSERT_NO_FATAL_FAILURE(w.ClickSlider(1.0));
        ASSERT_NO_FATAL_FAILURE(w.Advance(50));
        EXPECT_EQ(WallTime(w.Clock()), WallTime(lastWhole.time));
        EXPECT_EQ(LineOf(w.dlg), "cut16" + kDot + cutWords);
        ASSERT_NO_FATAL_FAILURE(w.Advance(1000));
        ASSERT_NO_FATAL_FAILURE(pausedAtTheEnd());
    }
    {
        SCOPED_TRACE("the slider's right end, paused there");
        ASSERT_NO_FATAL_FAILURE(w.ClickSlider(1.0));
        ASSERT_NO_FATAL_FAILURE(w.Advance(50));
        ASSERT_NO_FATAL_FAILURE(pausedAtTheEnd());
    }
    {
        SCOPED_TRACE("thirty clicks at 16x");
        ASSERT_NO_FATAL_FAILURE(w.ClickSlider(0.3));
        ASSERT_NO_FATAL_FAILURE(w.Advance(50));
        for (int k = 0; k < 5; ++k)
            ASSERT_NO_FATAL_FAILURE(Press(w.dlg, IDC_FAST_FORWARD));
        for (int click = 0; click < 30 && !HasFailure(); ++click) {
            const double x = static_cast<double>(random() % 1001) / 1000.0;
            const int ms = static_cast<int>(random() % 400);
            SCOPED_TRACE("click " + std::to_string(click) + " at " + std::to_string(x) + ", then " +
                         std::to_string(ms) + " ms");
            ASSERT_NO_FATAL_FAILURE(w.ClickSlider(x));
            ASSERT_NO_FATAL_FAILURE(w.Advance(ms));
            EXPECT_LE(w.Clock(), lastWhole.time);
            EXPECT_GE(w.Clock(), kBase);
            EXPECT_EQ(LineOf(w.dlg).rfind("cut16", 0), 0u) << LineOf(w.dlg);
            const std::map<int, CellShows> cells = w.Cells();
            ASSERT_EQ(cells.size(), 16u) << "sixteen cells";
            for (const auto& [camera, shows] : cells) {
                EXPECT_TRUE(shows.camera < 0 || (shows.camera == camera && shows.counter <= lastWhole.counter))
                    << "camera " << camera + 1 << " shows " << Text(shows);
            }
        }
    }
    {
        SCOPED_TRACE("Play at the pause that names the next download");
        ASSERT_NO_FATAL_FAILURE(w.PressAndSettle(IDC_PAUSE));
        ASSERT_NO_FATAL_FAILURE(w.ClickSlider(1.0));
        ASSERT_NO_FATAL_FAILURE(w.Advance(50));
        ASSERT_NO_FATAL_FAILURE(pausedAtTheEnd());
        ASSERT_NO_FATAL_FAILURE(w.PressAndSettle(IDC_FAST_FORWARD));
        ASSERT_NO_FATAL_FAILURE(w.Advance(300));
        ASSERT_NO_FATAL_FAILURE(w.PressAndSettle(IDC_PAUSE));
        const Moment& next = moments[17];
        ASSERT_EQ(next.download, 1u);
        EXPECT_EQ(LineOf(w.dlg), "cam56" + kDot + "cut16 holds pictures only up to " + WallTime(lastWhole.time) +
                                     "; playing from " + WallTime(next.time));
        EXPECT_EQ(WallTime(w.Clock()), WallTime(next.time));
        const std::map<int, CellShows> cells = w.Cells();
        EXPECT_EQ(cells.size(), 9u) << "the layout of cameras 5-6";
        for (const auto& [camera, shows] : cells) {
            if (camera == 4 || camera == 5) {
                EXPECT_EQ(shows.camera, camera);
                EXPECT_TRUE(shows.counter == next.counter || shows.counter == moments[18].counter)
                    << Text(shows);
            } else {
                EXPECT_EQ(Text(shows), "nothing") << "camera " << camera + 1;
            }
        }
    }
    w.dlg.Close();
}

// Sixteen cameras, then three minutes later the same sixteen (play runs on
// into them), or only cameras 1-8 and 16 (play pauses at the join and
// names them). In sixteen cells a double click on camera 2's cell shows it
// alone, paused, or while it plays (then paused); steps forward take it
// across the join to the later download's second picture; a double click
// back to the sixteen cells shows every camera's picture of the moment the
// clock shows (the later download's), and nothing in the cells of cameras
// the later download lacks, not their pictures of three minutes before.
TEST(LocalPlayPictures, BackToTheGridByADoubleClickWhilePausedShowsEveryCellAtTheClocksMoment)
{
    struct Row
    {
        const char* name;
        std::uint16_t later;
        bool whilePlaying;
    };
    const Row rows[] = {
        {"the same cameras later, single view while paused", 0xFFFF, false},
        {"fewer cameras later, single view while paused", 0x80FF, false},
        {"the same cameras later, single view while playing", 0xFFFF, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Download> downloads = {{"first", 0, 6, 0xFFFF}, {"later", 180, 6, row.later}};
        const std::vector<Moment> moments = MomentsOf(downloads);
        const Moment& second = moments[13]; // the later download's second picture
        ASSERT_EQ(second.download, 1u);
        Scratch scratch;
        Folder folder(scratch, downloads);
        PicturesWindow w;
        ASSERT_NO_FATAL_FAILURE(w.PlayFrom(Usertime{2008, 6, 0, 13, 0, 2}));
        ASSERT_EQ(w.Cells().size(), 16u);
        if (row.whilePlaying) {
            w.DoubleClickCell(1);
            ASSERT_NO_FATAL_FAILURE(w.Advance(1500));
            ASSERT_EQ(w.State(), 3);
            ASSERT_NO_FATAL_FAILURE(w.PressAndSettle(IDC_PAUSE));
        } else {
            // Paused on a second of its own, every cell at its moment.
            ASSERT_NO_FATAL_FAILURE(w.PressAndSettle(IDC_PAUSE));
            ASSERT_NO_FATAL_FAILURE(w.ClickSlider(0.7));
            ASSERT_NO_FATAL_FAILURE(w.Advance(50));
            w.DoubleClickCell(1);
            ASSERT_NO_FATAL_FAILURE(w.Advance(50));
        }
        ASSERT_EQ(w.State(), 4);
        std::map<int, CellShows> cells = w.Cells();
        ASSERT_EQ(cells.size(), 1u);
        ASSERT_EQ(cells.begin()->first, 1) << "camera 2 alone";
        // Steps to the later download's second picture, across the join.
        for (int step = 0; step < 16 && w.Cells()[1].counter != second.counter; ++step)
            ASSERT_NO_FATAL_FAILURE(w.PressAndSettle(IDC_STEP_FORWARD));
        cells = w.Cells();
        ASSERT_EQ(cells.size(), 1u) << "camera 2 alone still";
        ASSERT_EQ(Text(cells[1]), Text({1, second.counter}));
        EXPECT_EQ(LineOf(w.dlg), "later");
        w.DoubleClickCell(0);
        ASSERT_NO_FATAL_FAILURE(w.Advance(50));
        EXPECT_EQ(w.State(), 4);
        ASSERT_EQ(w.Cells().size(), 16u) << "back to sixteen cells";
        ASSERT_NO_FATAL_FAILURE(ExpectMoment(w, downloads, second));
        w.dlg.Close();
    }
}
