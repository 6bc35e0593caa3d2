// The video grid without a window: its fifteen layouts and their geometry,
// paging, the channel-to-cell map, the channel masks, blocked channels, the
// frame-rate counters and the decision of what each cell shows. The window
// (CVideoGridDlg) guards one model with a lock and paints from it; the
// arithmetic is tested here without a display.
#pragma once

#include "platform/Types.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

constexpr int kVideoGridLayouts = 15;
constexpr int kVideoGridCells = 16;
constexpr int kVideoLayoutSingle = 0;
constexpr int kVideoLayout16 = 14;

// A rectangle as the grid stores it: right and bottom exclusive.
struct GridCellRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool Intersects(const GridCellRect& o) const
    {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    friend bool operator==(const GridCellRect&, const GridCellRect&) = default;
};

namespace GridLayout {

// Number of positions of a layout (1 to 16); 0 for an unknown layout.
int PositionCount(int layout);
// The rectangle of a position for a view of width w and height h with a
// border of v pixels.
GridCellRect PositionRect(int layout, int position, int w, int h, int border);
// The position a cell is drawn at on a page (-1 when the cell has none).
int CellPosition(int layout, int page, int cell);
// Page counts of the fifteen layouts for a channel count; false (and the
// table untouched) for more than 16 channels.
bool PageCounts(int channelCount, std::array<int, kVideoGridLayouts>& counts);
// Cells on a page (bit c for cell c).
std::uint16_t VisibleCells(int layout, int page, int channelCount);

// What a page paints: its cells, and the positions that have no cell there
// and show the empty picture.
struct PagePlan
{
    std::uint16_t cells = 0;
    std::uint16_t emptyPositions = 0;
};
PagePlan PlanPage(int layout, int page);

// The split buttons: the layouts they choose (button k selects
// kSplitLayouts[k]) and the button of a layout (-1 for layouts no button
// selects).
constexpr std::array<int, 9> kSplitLayouts = {0, 1, 2, 3, 5, 6, 7, 13, 14};
int SplitButtonOfLayout(int layout);

// Frames drawn around the cells after a rearrangement: the count written
// into out, each the position grown by one pixel left and top and by two
// right and bottom. Layouts no split button selects draw none.
int CellFrameRects(int layout, int w, int h, int border, std::array<GridCellRect, 16>& out);

} // namespace GridLayout

// What a cell shows when its channel has no picture to show.
enum class CellShow
{
    Picture,
    Empty,
    VideoLoss,
    Blocked
};

// What the grid reads of the connection, the local player and the main
// window when it decides and draws (a snapshot; the defaults mean "no
// connection").
struct GridLinkState
{
    bool connected = false;      // a connection object exists
    bool live = false;           // live view is on
    bool remotePlayback = false; // remote playback is on
    // A Play waits for its answer: the recorder has stopped its live
    // streams, so the pictures the cells hold are live no more.
    bool playAsked = false;
    // A Play waits its turn while the recorder owes the answer to an earlier
    // Play: the whole seconds it waits at most (-1: none waits).
    int playWaitsTurn = -1;
    // The setup image's fetch waits for the recorder's answer.
    bool setupAsked = false;
    // Live view waits for a download's drive: the download's queue holds
    // back the session's receive path, live pictures with it.
    bool liveWaitsForDrive = false;
    // How far behind the recorder's clock live view stands meanwhile, in
    // whole seconds as the grid tells it (LiveLagLine); -1 when not known.
    int liveBehindSeconds = -1;
    // The operator confirmed a restart of the recorder: the session is
    // about to end, whatever else it waited for.
    bool restartAsked = false;
    bool subProductOther = false;    // the recorder's sub-product flag
    bool servedModel = false;        // the recorder is of the served model
    std::uint16_t videoLossMask = 0; // channels without a video signal
    std::uint16_t camerasInUse = 0;  // bit c: camera c is in use on the recorder
    bool ptzPanelOpen = false;
    int ptzMode = 0;    // 0 none, 1 or 2
    int ptzChannel = 0; // the PTZ channel
};

// The grid's state. Not thread-safe: the window guards it.
class VideoGridModel
{
public:
    VideoGridModel();

    // --- Layout and paging
    void SetChannelCount(int count);
    int ChannelCount() const { return m_nChannelCount; }
    const std::array<int, kVideoGridLayouts>& PageCounts() const { return m_arrPageCount; }
    void SetPageCounts(const std::array<int, kVideoGridLayouts>& counts) { m_arrPageCount = counts; }

    // Takes the layout (page 0) or, for the same layout with the page not
    // held, turns to the next page; then turns pages, at most 17 times, until
    // the page shows an active channel (page 0 when none does). False when no
    // channel is active.
    bool SetLayout(int layout);
    // Single view of a channel; false unless it is active.
    bool ShowSingleChannel(int channel);
    int Layout() const { return m_nLayout; }
    int Page() const { return m_nPage; }
    void SetPage(int layout, int page); // a saved layout and page coming back
    bool HoldPage() const { return m_bHoldPage; }
    void SetHoldPage(bool hold) { m_bHoldPage = hold; }
    // Recomputes the visible cells of the current layout and page.
    void UpdateVisibleCells();
    std::uint16_t VisibleCells() const { return m_wVisibleCells; }

    // --- Geometry
    void SetViewSize(int width, int height, int border);
    int ViewWidth() const { return m_nViewWidth; }
    int ViewHeight() const { return m_nViewHeight; }
    int Border() const { return m_nBorder; }
    // The rectangle of a cell in the current layout and page (client
    // coordinates of the grid window).
    GridCellRect CellRect(int cell) const;
    GridCellRect CellRectIn(int layout, int page, int cell) const;
    GridCellRect PositionRect(int position) const;
    // The cell that contains a point: visible, showing an active channel
    // (cells 0-15 in order); -1 when none does.
    int ActiveCellAt(int x, int y) const;

    // --- Masks, map and blocked channels
    // Active and shown := mask; with reset and mask 0 the map returns to
    // identity. True when the active mask changed.
    bool SetActiveChannels(std::uint16_t mask, bool reset);
    std::uint16_t ActiveChannels() const { return m_wActiveChannels; }
    void SetShownChannels(std::uint16_t mask) { m_wShownChannels = mask; }
    std::uint16_t ShownChannels() const { return m_wShownChannels; }
    std::uint16_t ReceivedChannels() const { return m_wReceivedChannels; }
    void ClearReceivedChannels() { m_wReceivedChannels = 0; }
    // A picture arrived: active, shown and received.
    void MarkChannelVideo(int channel);
    // Cells whose channel is active.
    std::uint16_t ActiveCells() const;
    // Bit c set when the cell showing channel c is visible.
    std::uint16_t VisibleChannels() const;

    int GetCellChannel(int cell) const;
    int FindChannelCell(int channel) const;
    void ResetCellMap();
    // Trades the channels of two cells (a drag that rearranges the grid).
    void SwapCells(int a, int b);

    // In single view: the channel shown when it is in mask, and in index the
    // number of mask bits below it; otherwise -1.
    int GetSingleViewChannel(std::uint16_t mask, int& index) const;
    bool IsSingleViewChannel(int channel, std::uint16_t mask) const;

    bool IsChannelBlocked(int channel) const;
    void SetChannelBlocked(int channel, bool blocked);

    // What a cell shows, from its channel's masks and the connection.
    CellShow DecideCell(int cell, const GridLinkState& link) const;

    // The PTZ channel to ask for after the visible cells changed, or -1 when
    // none is to be asked for. The PTZ channel itself is asked for again when
    // its own cell is visible and it has video; otherwise the channel of the
    // first visible cell with video takes its place.
    int PtzChannelToRequest(const GridLinkState& link) const;

private:
    int NextPage() const;

    std::array<int, kVideoGridLayouts> m_arrPageCount{};
    int m_nChannelCount = 16;
    int m_nLayout = kVideoLayout16;
    int m_nPage = 0;
    bool m_bHoldPage = true;
    int m_nViewWidth = 815;
    int m_nViewHeight = 548;
    int m_nBorder = 1;
    std::uint16_t m_wVisibleCells = 0;
    std::uint16_t m_wActiveChannels = 0;
    std::uint16_t m_wShownChannels = 0;
    std::uint16_t m_wReceivedChannels = 0;
    std::array<int, kVideoGridCells> m_arrCellChannel{};
    std::array<bool, kVideoGridCells> m_arrBlocked{};
};

// The lines the grid draws across its middle while what the operator asked
// for waits (string ids, top to bottom): a Play, the setup image, live view
// behind a download's drive (with how far behind, where that is known). None
// when nothing waits; at most kMaxGridWaitTexts.
constexpr int kMaxGridWaitTexts = 3;
std::vector<int> GridWaitTexts(const GridLinkState& link);

// How far live view stands behind the recorder's clock. A live picture is
// stamped with the recorder's clock when it is taken and never comes before
// that, so the picture that came soonest after its stamp reads the recorder's
// clock nearest: the greatest of stamp less arrival, running on with the
// PC's steady clock (no request asks the recorder its time). Live view is
// behind by that clock now less the newest picture shown's stamp. A
// camera's stamps never go back by themselves (another camera's may lag
// behind its own, behind a busy decoder): one that goes back far (the
// recorder's clock set back) reads the clock afresh. Recorder and steady
// milliseconds; channels 0-15; not thread-safe.
class LiveLag
{
public:
    static constexpr std::int64_t kSetBackMs = 10000;

    void Reset() { *this = LiveLag(); }
    // A live picture of `channel` stamped `stampMs` shown at `shownMs`.
    void Picture(int channel, std::int64_t stampMs, std::int64_t shownMs);
    // How far behind at `nowMs`; -1 before any picture.
    std::int64_t BehindMs(std::int64_t nowMs) const;
    // The stamp of the newest picture shown; -1 before any.
    std::int64_t NewestStampMs() const { return m_bKnown ? m_nNewestStamp : -1; }

private:
    bool m_bKnown = false;
    std::int64_t m_nLead = 0;        // the recorder's clock less the steady clock
    std::int64_t m_nNewestStamp = 0; // the newest picture shown
    std::array<std::int64_t, 16> m_channelStamp{}; // each camera's last, 0 none
};

// Whether the grid says that live view waits for the download's drive, and
// how far behind it then stands: steady, and true of what the cells show.
// Behind a drive just slower than the stream the download's queue holds the
// session back and lets it go at nearly every frame, and live pictures come
// in bursts between: the line follows the cells instead. Live view waits
// for the drive when it runs and either its cells stand still (no live
// picture for kStillMs while the queue held the stream back within that
// time) or its pictures still come but stand kBehindMs or more behind the
// recorder's clock while the queue held the stream back within
// kHeldLatelyMs. The line comes once that has lasted kComeMs, and goes once
// it has not been so for kGoMs (at once when live view ends). How far
// behind is told in steps (LagStepSeconds) and changes only once it differs
// from what is told by a step and more, so bursts do not make it flicker.
// Times in milliseconds of one steady clock; GUI thread.
class DriveWaitLine
{
public:
    static constexpr std::int64_t kStillMs = 500;
    static constexpr std::int64_t kComeMs = 2000;
    static constexpr std::int64_t kGoMs = 3000;
    static constexpr std::int64_t kBehindMs = 5000;
    static constexpr std::int64_t kHeldLatelyMs = 5000;

    // What is so at `nowMs`: live view on, the queue holding the stream back
    // now, the newest live picture's time (0: none yet), how far behind the
    // recorder's clock live view stands (LiveLag; -1 not known). Returns
    // Shown().
    bool Look(bool live, bool held, std::int64_t newestPictureMs, std::int64_t nowMs,
              std::int64_t behindMs = -1);
    bool Shown() const { return m_bShown; }
    // How far behind the line says, in whole seconds; -1 while it is not
    // shown or says no figure.
    int ShownBehindSeconds() const { return m_bShown ? m_nBehindTold : -1; }

private:
    bool m_bShown = false;
    bool m_bWaits = false;         // live view waits for the drive
    std::int64_t m_nSince = 0;     // ... since then, or has not since then
    std::int64_t m_nLastHeld = -1; // when the queue was last seen holding
    int m_nBehindTold = -1;
};

// The step in which a lag of `seconds` is told: seconds under a minute, five
// under ten minutes, then minutes.
int LagStepSeconds(int seconds);

// Bands of a cell where the grid draws over the picture, across the cell's
// width: line 1 at its top, line 2 and the icons at its bottom, and the
// watermark warning across its middle (a font of an eighth of the cell's
// height). A window laid over the cell keeps out of them.
struct CellOverlayBands
{
    GridCellRect top, bottom, warning;
};
CellOverlayBands OverlayBandsOf(const GridCellRect& cell, int fontPixelHeight);

// The speed pictures are played at, as their own time per time of the
// clock (num / den); num 0 when it is not known. `shown` is false when no
// rate is to be shown at all (a playback paused).
struct RatePace
{
    bool shown = true;
    int num = 1;
    int den = 1;
    friend bool operator==(const RatePace&, const RatePace&) = default;
};
// The pace of a view mode (0 idle, 1 live, 2 remote and 3 local playback)
// at the play-speed code its caption's icon shows: 0 paused (or a command
// on its way), 1 normal; the local player's fast steps halve its waits 1,
// 2, 4, 6 and 8 times over (codes 2 to 6, backward -1 to -5), its slow
// states double them (10, 11). The recorder's own fast speeds are its own.
RatePace RatePaceOf(int viewMode, int speedCode);

// Pictures per channel: every picture shown counts once, and every period
// the counts become the rates: the pictures per second of the time that
// really passed (halves rounded up), a tick that comes late counting over
// its longer window. Never above the stream's rate at the chosen speed:
// pictures that come with their own time (the recorder's milliseconds)
// tell the stream's rate, and pictures handed over in bursts (a playback's
// start, a decode queue drained at once) do not read above it. A playback
// that runs slow reads slow.
// No rate until a whole period has passed since counting began (a start,
// Live, a layout change, another speed): a window cut short says nothing
// true. None while the pace is not shown. After a restart, a channel's
// window begins with the first picture it shows: the pictures lost to the
// change (a decoder waiting for its next whole picture, a window being laid
// out again) are not read as a slow stream; a channel whose first picture
// came too late for half a period counts on into the next. Likewise a
// stream that starts anew later (the recorder's answer to the change
// comes after it, and its decoder waits for the next key frame): the
// channel's window begins again with that stream's first picture.
// Counting is safe from any thread; Restart, SetPace and Tick run on one
// thread.
class FrameRateCounter
{
public:
    static constexpr std::int64_t kPeriodMs = 2000;
    // A timer may fire this much before its period: its window still counts.
    static constexpr std::int64_t kEarlyMs = kPeriodMs / 20;
    // Two pictures further apart in their own times belong to no one run.
    static constexpr std::int64_t kRunGapMs = 5000;

    // `pictureMs`: the picture's own time in milliseconds; negative when it
    // has none (counted by the clock only). `nowMs`: when it was shown, on
    // the clock of Tick; negative when not known (the picture then counts
    // over the whole window). `streamStart`: the first picture of a stream
    // started anew, which begins the channel's window (with `nowMs` known).
    void Count(int channel, std::int64_t pictureMs = -1, std::int64_t nowMs = -1, bool streamStart = false);
    // Counting begins anew at `nowMs` (milliseconds of a steady clock): no
    // rate is known until a window of a whole period has ended.
    void Restart(std::int64_t nowMs);
    void SetPace(const RatePace& pace);
    const RatePace& Pace() const { return m_pace; }
    // A window that has lasted a whole period ends at `nowMs`: rate := count
    // per second of the window (bounded by the stream's rate at the pace),
    // count := 0, and the next window begins. A shorter one counts on. A
    // counter never restarted takes its first window as a whole period.
    void Tick(std::int64_t nowMs);
    // -1: no rate to show (none known yet, or the pace is not shown).
    int Rate(int channel) const;

private:
    // Per channel, under m_lock: the last picture's own time and, in this
    // window, the steps from one picture to the next within a run, and the
    // time they covered.
    struct Run
    {
        std::int64_t lastMs = -1;
        std::int64_t steps = 0;
        std::int64_t spanMs = 0;
        // Two pictures of one instant: times without their milliseconds,
        // too coarse to count over.
        bool coarse = false;
        // Since a restart: waits for its first picture, whose showing
        // (firstMs) begins its window, until the window's tick; and when
        // the last picture of that window was shown.
        bool awaitsFirst = false;
        std::int64_t firstMs = -1;
        std::int64_t lastShownMs = -1;
    };
    std::array<std::atomic<int>, kVideoGridCells> m_count{};
    std::array<std::atomic<int>, kVideoGridCells> m_rate{};
    std::mutex m_lock;
    std::array<Run, kVideoGridCells> m_runs{};
    std::int64_t m_windowStartMs = 0;
    bool m_started = false;
    RatePace m_pace;
    std::atomic<bool> m_bKnown{false};
    std::atomic<bool> m_bShown{true};
};
