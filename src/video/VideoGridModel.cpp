/*
 * Holds the grid's layout tables and the rules that page sixteen cells through them, the
 * VideoGridModel that keeps layout, page, cell-to-channel map and channel masks, and helpers for
 * wait texts, live lag, the drive-wait line, overlay bands and frame rates. A layout's page picks
 * visible cells (VisibleCells), each cell finds its place on the page (CellPosition), and the
 * place is cut into pixels from the view size (PositionRect). DecideCell then combines the masks
 * with the connection's GridLinkState to choose what a cell draws. SetPage changes no masks:
 * UpdateVisibleCells must follow it. FrameRateCounter's Count touches only an atomic when it has
 * no times; its other paths take m_lock.
 */
#include "video/VideoGridModel.h"

#include "video/ResIds.h"
#include "video/VideoGridOsd.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace {

// A position as column and row spans (inclusive) of its layout's grid.
struct Span
{
    // For example {0,1,0,1} on a four-line grid covers the top-left two columns and two rows, a
    // quarter of the view.
    int c0, c1, r0, r1;
};

// One row of kLayouts, indexed by layout number: row 0 is the single view and the last row the
// sixteen-way view.
struct LayoutDef
{
    int grid; // 1, 2, 3 or 4 lines per side
    // How many entries of pos are used; PositionCount returns it, and CellPosition pages by it.
    int count;
    Span pos[16];
};

// clang-format off
const LayoutDef kLayouts[kVideoGridLayouts] = {
    {1, 1, {{0,0,0,0}}},
    {2, 4, {{0,0,0,0},{1,1,0,0},{0,0,1,1},{1,1,1,1}}},
    {3, 6, {{0,1,0,1},{2,2,0,0},{2,2,1,1},{0,0,2,2},{1,1,2,2},{2,2,2,2}}},
    {4, 7, {{0,1,0,1},{2,3,0,1},{0,1,2,3},{2,2,2,2},{3,3,2,2},{2,2,3,3},{3,3,3,3}}},
    {4, 7, {{0,1,0,1},{2,3,0,1},{0,0,2,2},{0,0,3,3},{1,2,2,3},{3,3,2,2},{3,3,3,3}}},
    {4, 8, {{0,2,0,2},{3,3,0,0},{3,3,1,1},{3,3,2,2},{0,0,3,3},{1,1,3,3},{2,2,3,3},{3,3,3,3}}},
    {3, 9, {{0,0,0,0},{1,1,0,0},{2,2,0,0},{0,0,1,1},{1,1,1,1},{2,2,1,1},{0,0,2,2},{1,1,2,2},{2,2,2,2}}},
    {4, 10, {{0,1,0,1},{2,3,0,1},{0,0,2,2},{1,1,2,2},{2,2,2,2},{3,3,2,2},
             {0,0,3,3},{1,1,3,3},{2,2,3,3},{3,3,3,3}}},
    {4, 10, {{0,1,0,1},{2,2,0,0},{3,3,0,0},{2,2,1,1},{3,3,1,1},{0,0,2,2},{1,1,2,2},
             {0,0,3,3},{1,1,3,3},{2,3,2,3}}},
    {4, 10, {{0,0,0,0},{1,1,0,0},{2,2,0,0},{3,3,0,0},{0,1,1,2},{2,3,1,2},
             {0,0,3,3},{1,1,3,3},{2,2,3,3},{3,3,3,3}}},
    {4, 10, {{0,0,0,0},{1,1,0,0},{0,0,1,1},{1,1,1,1},{2,3,0,1},{0,0,2,2},{0,0,3,3},
             {1,2,2,3},{3,3,2,2},{3,3,3,3}}},
    {4, 13, {{0,1,0,1},{2,2,0,0},{3,3,0,0},{2,2,1,1},{3,3,1,1},
             {0,0,2,2},{1,1,2,2},{2,2,2,2},{3,3,2,2},{0,0,3,3},{1,1,3,3},{2,2,3,3},{3,3,3,3}}},
    {4, 13, {{0,0,0,0},{1,1,0,0},{2,2,0,0},{3,3,0,0},{0,1,1,2},{2,2,1,1},{3,3,1,1},
             {2,2,2,2},{3,3,2,2},{0,0,3,3},{1,1,3,3},{2,2,3,3},{3,3,3,3}}},
    {4, 13, {{0,0,0,0},{1,1,0,0},{2,2,0,0},{3,3,0,0},{0,0,1,1},{0,0,2,2},{1,2,1,2},
             {3,3,1,1},{3,3,2,2},{0,0,3,3},{1,1,3,3},{2,2,3,3},{3,3,3,3}}},
    {4, 16, {{0,0,0,0},{1,1,0,0},{2,2,0,0},{3,3,0,0},{0,0,1,1},{1,1,1,1},{2,2,1,1},{3,3,1,1},
             {0,0,2,2},{1,1,2,2},{2,2,2,2},{3,3,2,2},{0,0,3,3},{1,1,3,3},{2,2,3,3},{3,3,3,3}}},
};
// clang-format on

bool ValidLayout(int layout)
{
    return layout >= 0 && layout < kVideoGridLayouts;
}

bool ValidChannel(int channel)
{
    return channel >= 0 && channel < kVideoGridCells;
}

// Line k of a grid of g parts over a length: halves by shifting, thirds and
// quarters as the grid has always cut them.
int Line(int g, int k, int length)
{
    // The outer lines are exact, so rounding in the cuts below only moves inner lines.
    if (k <= 0)
        return 0;
    if (k >= g)
        return length;
    switch (g) {
    case 2:
        // Only k == 1 reaches here: 801 pixels split at 400.
        return length >> 1;
    case 3:
        // 800 pixels give lines at 266 and 532; the last third takes the remainder (268).
        return (length / 3) * k;
    case 4:
        // 802 pixels give 200, 400 and 600; the last quarter takes 202.
        return (length >> 2) * k;
    default:
        return 0;
    }
}

// Bits first to first+count-1, dropping any at or past limit or past the sixteen cells. Range(12,
// 6, 16) gives cells 12-15 (0xF000); Range(6, 6, 8) gives only cells 6 and 7.
std::uint16_t Range(int first, int count, int limit)
{
    std::uint32_t mask = 0;
    for (int c = first; c < first + count; ++c)
        if (c >= 0 && c < limit && c < kVideoGridCells)
            mask |= 1u << c;
    return static_cast<std::uint16_t>(mask);
}

// Inclusive and unchecked: PositionsFrom(4, 5) is 0x30.
std::uint16_t PositionsFrom(int first, int last)
{
    std::uint32_t mask = 0;
    for (int p = first; p <= last; ++p)
        mask |= 1u << p;
    return static_cast<std::uint16_t>(mask);
}

} // namespace

namespace GridLayout {

int PositionCount(int layout)
{
    return ValidLayout(layout) ? kLayouts[layout].count : 0;
}

// Inner edges sit border pixels off the cut line, outer edges twice the border in from the view
// edge. Layout 1, position 1 ({1,1,0,0}), 800x600, border 1: left 400+1 = 401, right 800-2 = 798,
// top 2, bottom 300-1 = 299.
GridCellRect PositionRect(int layout, int position, int w, int h, int border)
{
    // A bad layout or position gives a default-constructed rectangle.
    if (!ValidLayout(layout) || position < 0 || position >= kLayouts[layout].count)
        return {};
    const LayoutDef& def = kLayouts[layout];
    const Span& s = def.pos[position];
    const int g = def.grid;
    const int v = border;
    GridCellRect r;
    r.left = s.c0 == 0 ? 2 * v : Line(g, s.c0, w) + v;
    r.right = s.c1 + 1 == g ? w - 2 * v : Line(g, s.c1 + 1, w) - v;
    r.top = s.r0 == 0 ? 2 * v : Line(g, s.r0, h) + v;
    r.bottom = s.r1 + 1 == g ? h - 2 * v : Line(g, s.r1 + 1, h) - v;
    return r;
}

// The place a cell takes on its layout's page, or -1. Whether the cell is on the page at all is
// VisibleCells' business, so a cell off the page still gets a place.
int CellPosition(int layout, int page, int cell)
{
    if (!ValidLayout(layout) || cell < 0 || cell >= kVideoGridCells)
        return -1;
    // Layout 6 is the nine-way view; on page 1 cell 7 takes place 0 and cell 15 place 8, while on
    // page 0 cells 7 and 8 keep places 7 and 8.
    if (layout == 6) {
        // Nine places for sixteen cells: page 0 shows cells 0-8, every other
        // page cells 7-15.
        if (cell < 7)
            return cell;
        if (cell < 9)
            return page == 0 ? cell : cell - 7;
        return cell - 7;
    }
    // Places repeat page after page: in the six-way layout cell 13 takes place 13 % 6 = 1.
    return cell % kLayouts[layout].count;
}

// Pages per layout for a channel count; above 16 it returns false and leaves counts as they were.
// A layout with 0 pages makes NextPage stay on page 0.
bool PageCounts(int channelCount, std::array<int, kVideoGridLayouts>& counts)
{
    if (channelCount > 16)
        return false;
    if (channelCount <= 4)
        counts = {4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    else if (channelCount <= 8)
        counts = {8, 2, 2, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    else
        counts = {16, 4, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1};
    return true;
}

// Cells on a page. The six-, seven-, ten- and thirteen-way layouts stop at n channels, the others
// use all sixteen cells; pages are not clamped, so the four-way page 5 gives Range(20, 4) = 0.
// Layout 7 page 1 gives cells 10-15 with n = 16 but only 10 and 11 with n = 12.
std::uint16_t VisibleCells(int layout, int page, int n)
{
    const int p = page < 0 ? 0 : page;
    switch (layout) {
    case 0:
        return Range(p, 1, kVideoGridCells);
    case 1:
        return Range(4 * p, 4, kVideoGridCells);
    case 2:
        return Range(6 * p, 6, n);
    case 3:
    case 4:
        return Range(7 * p, 7, n);
    case 5:
        return Range(8 * p, 8, kVideoGridCells);
    case 6:
        // Matches CellPosition's split of the nine-way view: cells 7 and 8 are on both pages.
        return p == 0 ? Range(0, 9, kVideoGridCells) : Range(7, 9, kVideoGridCells);
    case 7:
    case 8:
    case 9:
    case 10:
        return Range(10 * p, 10, n);
    case 11:
    case 12:
    case 13:
        return Range(13 * p, 13, n);
    case 14:
        return 0xFFFF;
    default:
        return 0;
    }
}

// Unlike VisibleCells this clamps pages and ignores the channel count: past the last page it stays
// on it. The second mask holds the places left without a cell there, such as places 4 and 5 when
// the six-way layout's last page has only cells 12-15.
PagePlan PlanPage(int layout, int page)
{
    const int p = page < 0 ? 0 : page;
    switch (layout) {
    case 0:
        return {Range(p, 1, kVideoGridCells), 0};
    case 1:
        return {Range(4 * (p < 3 ? p : 3), 4, kVideoGridCells), 0};
    case 2:
        if (p < 2)
            return {Range(6 * p, 6, kVideoGridCells), 0};
        return {Range(12, 4, kVideoGridCells), PositionsFrom(4, 5)};
    case 3:
    case 4:
        if (p < 2)
            return {Range(7 * p, 7, kVideoGridCells), 0};
        return {Range(14, 2, kVideoGridCells), PositionsFrom(2, 6)};
    case 5:
        return {p == 0 ? Range(0, 8, kVideoGridCells) : Range(8, 8, kVideoGridCells), 0};
    case 6:
        return {p == 0 ? Range(0, 9, kVideoGridCells) : Range(7, 9, kVideoGridCells), 0};
    case 7:
    case 8:
    case 9:
    case 10:
        if (p == 0)
            return {Range(0, 10, kVideoGridCells), 0};
        return {Range(10, 6, kVideoGridCells), PositionsFrom(6, 9)};
    case 11:
    case 12:
    case 13:
        if (p == 0)
            return {Range(0, 13, kVideoGridCells), 0};
        return {Range(13, 3, kVideoGridCells), PositionsFrom(3, 12)};
    case 14:
        return {0xFFFF, 0};
    default:
        return {};
    }
}

// The layout's index in kSplitLayouts, or -1 when no split button chooses it.
int SplitButtonOfLayout(int layout)
{
    for (int k = 0; k < static_cast<int>(kSplitLayouts.size()); ++k)
        if (kSplitLayouts[k] == layout)
            return k;
    return -1;
}

// Frames only for layouts a split button chooses; each is its place's rectangle widened by one
// pixel on the left and top and two on the right and bottom. Returns how many were written, at
// most 16.
int CellFrameRects(int layout, int w, int h, int border, std::array<GridCellRect, 16>& out)
{
    if (SplitButtonOfLayout(layout) < 0)
        return 0;
    int n = 0;
    auto add = [&](int position) {
        GridCellRect r = PositionRect(layout, position, w, h, border);
        // Place {401,2,798,299} becomes frame {400,1,800,301}.
        out[n++] = GridCellRect{r.left - 1, r.top - 1, r.right + 2, r.bottom + 2};
    };
    const int count = PositionCount(layout);
    for (int p = 0; p < count && n < 16; ++p)
        add(p);
    // The thirteen-way layout has always drawn its three first frames twice.
    if (layout == 13)
        for (int p = 0; p < 3 && n < 16; ++p)
            add(p);
    return n;
}

} // namespace GridLayout

// ---------------------------------------------------------------------------

VideoGridModel::VideoGridModel()
{
    // Pages for sixteen channels until SetChannelCount says otherwise; each cell shows its own
    // channel and no channel is blocked.
    GridLayout::PageCounts(16, m_arrPageCount);
    ResetCellMap();
    for (auto& b : m_arrBlocked)
        b = false;
    UpdateVisibleCells();
}

// The count is kept even above 16, where PageCounts leaves the old page counts; the page is not
// reset.
void VideoGridModel::SetChannelCount(int count)
{
    m_nChannelCount = count;
    GridLayout::PageCounts(count, m_arrPageCount);
    UpdateVisibleCells();
}

// Wraps to 0 after the last page: the four-way layout with sixteen channels has 4 pages, so page 3
// goes to 0.
int VideoGridModel::NextPage() const
{
    const int next = m_nPage + 1;
    return next >= m_arrPageCount[m_nLayout] ? 0 : next;
}

// A new layout starts on page 0; the same layout again steps to the next page unless the page is
// held. It returns false for a bad layout or when no channel is active, though in the latter case
// layout and page have already changed.
bool VideoGridModel::SetLayout(int layout)
{
    if (!ValidLayout(layout))
        return false;
    if (layout != m_nLayout) {
        m_nLayout = layout;
        m_nPage = 0;
    } else if (!m_bHoldPage) {
        m_nPage = NextPage();
    }
    UpdateVisibleCells();
    if (m_wActiveChannels == 0)
        return false;
    const std::uint16_t activeCells = ActiveCells();
    int turns = 0;
    // Skips pages whose visible cells carry no active channel.
    while ((m_wVisibleCells & activeCells) == 0) {
        // Seventeen steps pass every page of any layout (at most sixteen), so no page fits and
        // page 0 is taken.
        if (turns == 17) {
            m_nPage = 0;
            UpdateVisibleCells();
            break;
        }
        m_nPage = NextPage();
        UpdateVisibleCells();
        ++turns;
    }
    return true;
}

// The single view's page p shows cell p, so the page is the cell holding the channel, not the
// channel. The shown mask is cleared, so DecideCell uses its not-shown rules until
// SetActiveChannels or MarkChannelVideo sets it again; holding the page stops a repeat SetLayout
// from stepping on.
bool VideoGridModel::ShowSingleChannel(int channel)
{
    if (!ValidChannel(channel) || !(m_wActiveChannels & (1u << channel)))
        return false;
    const int cell = FindChannelCell(channel);
    if (cell < 0)
        return false;
    m_nLayout = kVideoLayoutSingle;
    m_nPage = cell;
    m_wVisibleCells = static_cast<std::uint16_t>(1u << cell);
    m_wShownChannels = 0;
    m_bHoldPage = true;
    return true;
}

// Sets layout and page without checking the page count and without touching the visible mask;
// UpdateVisibleCells must follow.
void VideoGridModel::SetPage(int layout, int page)
{
    if (!ValidLayout(layout))
        return;
    m_nLayout = layout;
    m_nPage = page < 0 ? 0 : page;
}

void VideoGridModel::UpdateVisibleCells()
{
    m_wVisibleCells = GridLayout::VisibleCells(m_nLayout, m_nPage, m_nChannelCount);
}

// Only stored: every rectangle is cut from these on demand.
void VideoGridModel::SetViewSize(int width, int height, int border)
{
    m_nViewWidth = width;
    m_nViewHeight = height;
    m_nBorder = border;
}

// A cell without a place on that page gets the default rectangle.
GridCellRect VideoGridModel::CellRectIn(int layout, int page, int cell) const
{
    const int position = GridLayout::CellPosition(layout, page, cell);
    if (position < 0)
        return {};
    return GridLayout::PositionRect(layout, position, m_nViewWidth, m_nViewHeight, m_nBorder);
}

GridCellRect VideoGridModel::CellRect(int cell) const
{
    return CellRectIn(m_nLayout, m_nPage, cell);
}

GridCellRect VideoGridModel::PositionRect(int position) const
{
    return GridLayout::PositionRect(m_nLayout, position, m_nViewWidth, m_nViewHeight, m_nBorder);
}

// Cells off the page can share a place with cells on it, so only visible cells carrying an active
// channel are tried; the first in cell order that holds the point wins.
int VideoGridModel::ActiveCellAt(int x, int y) const
{
    const std::uint16_t candidates = m_wVisibleCells & ActiveCells();
    for (int cell = 0; cell < kVideoGridCells; ++cell)
        if ((candidates & (1u << cell)) && CellRect(cell).Contains(x, y))
            return cell;
    return -1;
}

// Active and shown become the mask; received is kept. An empty mask with reset puts each channel
// back in its own cell. Returns whether the active mask changed.
bool VideoGridModel::SetActiveChannels(std::uint16_t mask, bool reset)
{
    const bool changed = mask != m_wActiveChannels;
    m_wActiveChannels = mask;
    m_wShownChannels = mask;
    if (reset && mask == 0)
        ResetCellMap();
    return changed;
}

// A picture makes its channel active, shown and received at once.
void VideoGridModel::MarkChannelVideo(int channel)
{
    if (!ValidChannel(channel))
        return;
    const auto bit = static_cast<std::uint16_t>(1u << channel);
    m_wActiveChannels |= bit;
    m_wShownChannels |= bit;
    m_wReceivedChannels |= bit;
}

// Channel mask to cell mask through the map: with channel 5 active and cells 2 and 5 swapped, bit
// 2 is set.
std::uint16_t VideoGridModel::ActiveCells() const
{
    std::uint32_t cells = 0;
    // ResetCellMap and SwapCells keep the map a permutation of 0-15, so the shift stays in range.
    for (int cell = 0; cell < kVideoGridCells; ++cell)
        if (m_wActiveChannels & (1u << m_arrCellChannel[cell]))
            cells |= 1u << cell;
    return static_cast<std::uint16_t>(cells);
}

// Cell mask to channel mask, the reverse of ActiveCells.
std::uint16_t VideoGridModel::VisibleChannels() const
{
    std::uint32_t channels = 0;
    for (int cell = 0; cell < kVideoGridCells; ++cell)
        if (m_wVisibleCells & (1u << cell))
            channels |= 1u << m_arrCellChannel[cell];
    return static_cast<std::uint16_t>(channels);
}

int VideoGridModel::GetCellChannel(int cell) const
{
    return cell >= 0 && cell < kVideoGridCells ? m_arrCellChannel[cell] : -1;
}

// With the map a permutation each channel is found in exactly one cell.
int VideoGridModel::FindChannelCell(int channel) const
{
    for (int cell = 0; cell < kVideoGridCells; ++cell)
        if (m_arrCellChannel[cell] == channel)
            return cell;
    return -1;
}

void VideoGridModel::ResetCellMap()
{
    for (int cell = 0; cell < kVideoGridCells; ++cell)
        m_arrCellChannel[cell] = cell;
}

// Out-of-range cells are ignored and a == b changes nothing; channels move between cells, the
// places and the visible mask stay.
void VideoGridModel::SwapCells(int a, int b)
{
    if (a < 0 || a >= kVideoGridCells || b < 0 || b >= kVideoGridCells)
        return;
    std::swap(m_arrCellChannel[a], m_arrCellChannel[b]);
}

// In the single view, the channel shown and in index the count of mask bits below it: mask
// 0b101101 and channel 3 give index 2. On -1 index is untouched.
int VideoGridModel::GetSingleViewChannel(std::uint16_t mask, int& index) const
{
    if (m_nLayout != kVideoLayoutSingle)
        return -1;
    const int channel = GetCellChannel(m_nPage);
    if (channel < 0 || !(mask & (1u << channel)))
        return -1;
    index = std::popcount(static_cast<unsigned>(mask & ((1u << channel) - 1)));
    return channel;
}

bool VideoGridModel::IsSingleViewChannel(int channel, std::uint16_t mask) const
{
    if (!ValidChannel(channel) || !(mask & (1u << channel)) || m_nLayout != kVideoLayoutSingle)
        return false;
    return GetCellChannel(m_nPage) == channel;
}

bool VideoGridModel::IsChannelBlocked(int channel) const
{
    return ValidChannel(channel) && m_arrBlocked[channel];
}

void VideoGridModel::SetChannelBlocked(int channel, bool blocked)
{
    if (ValidChannel(channel))
        m_arrBlocked[channel] = blocked;
}

// Visible cells whose channel is shown follow the connection's view; any other cell can still show
// loss or blocked in live view.
CellShow VideoGridModel::DecideCell(int cell, const GridLinkState& link) const
{
    const int c = GetCellChannel(cell);
    if (c < 0)
        return CellShow::Empty;
    const unsigned bit = 1u << c;
    const bool visible = (m_wVisibleCells & (1u << cell)) != 0;
    const bool shown = (m_wShownChannels & bit) != 0;
    const bool received = (m_wReceivedChannels & bit) != 0;
    const bool blocked = m_arrBlocked[c];
    const bool loss = (link.videoLossMask & bit) != 0;
    // Live, or remote playback when subProductOther is set; local playback is not a connected
    // view.
    const bool connectedView = link.connected && (link.live || (link.remotePlayback && link.subProductOther));

    if (visible && shown) {
        if (connectedView) {
            if (blocked)
                return CellShow::Blocked;
            // A still picture is never shown under a live caption.
            if (received && !(link.live && link.playAsked))
                return CellShow::Picture;
            if (link.live && loss)
                return CellShow::VideoLoss;
            return CellShow::Empty;
        }
        // Without a connected view, such as local playback, a received picture is enough.
        return received ? CellShow::Picture : CellShow::Empty;
    }
    if (!link.connected)
        return CellShow::Empty;
    if (link.live) {
        if (loss)
            return CellShow::VideoLoss;
        return blocked ? CellShow::Blocked : CellShow::Empty;
    }
    if (link.remotePlayback && link.subProductOther)
        return blocked ? CellShow::Blocked : CellShow::Empty;
    return CellShow::Empty;
}

// Only while connected, live and with the PTZ panel open. The current PTZ channel stays when its
// cell is visible and has video; otherwise the first visible cell in cell order with video gives
// the channel, and -1 when none has.
int VideoGridModel::PtzChannelToRequest(const GridLinkState& link) const
{
    if (!link.connected || !link.ptzPanelOpen || !link.live)
        return -1;
    auto hasVideo = [&](int channel) {
        return ValidChannel(channel) && !(link.videoLossMask & (1u << channel));
    };
    const int ptzCell = FindChannelCell(link.ptzChannel);
    if (ptzCell >= 0 && (m_wVisibleCells & (1u << ptzCell)) && hasVideo(link.ptzChannel))
        return link.ptzChannel;
    for (int cell = 0; cell < kVideoGridCells; ++cell)
        if ((m_wVisibleCells & (1u << cell)) && hasVideo(m_arrCellChannel[cell]))
            return m_arrCellChannel[cell];
    return -1;
}

// ---------------------------------------------------------------------------

std::vector<int> GridWaitTexts(const GridLinkState& link)
{
    // Nothing while disconnected; a restart hides every other text.
    std::vector<int> texts;
    if (!link.connected)
        return texts;
    if (link.restartAsked) {
        texts.push_back(IDS_GRID_RESTARTING);
        return texts;
    }
    // A Play waiting its turn says what it waits for, and how long at most.
    if (link.playWaitsTurn >= 0)
        texts.push_back(IDS_GRID_PLAY_EARLIER_OWED);
    else if (link.playAsked)
        texts.push_back(IDS_GRID_WAITING);
    if (link.setupAsked)
        texts.push_back(IDS_GRID_SETUP_WAITING);
    if (link.live && link.liveWaitsForDrive)
        texts.push_back(link.liveBehindSeconds >= 0 ? IDS_GRID_LIVE_BEHIND_FOR_DRIVE
                                                    : IDS_GRID_LIVE_WAITS_FOR_DRIVE);
    return texts;
}

// Tracks the largest lead of a picture's stamp over the time it was shown, and the newest stamp.
// The first picture, or a channel's stamp falling more than kSetBackMs behind its own last, starts
// over from that channel alone; a last of 0 means the channel has had no picture since.
void LiveLag::Picture(int channel, std::int64_t stampMs, std::int64_t shownMs)
{
    if (channel < 0 || channel >= static_cast<int>(m_channelStamp.size()))
        return;
    std::int64_t& last = m_channelStamp[static_cast<std::size_t>(channel)];
    const std::int64_t lead = stampMs - shownMs;
    if (!m_bKnown || (last != 0 && stampMs < last - kSetBackMs)) {
        m_bKnown = true;
        m_nLead = lead;
        m_nNewestStamp = stampMs;
        m_channelStamp.fill(0);
        m_channelStamp[static_cast<std::size_t>(channel)] = stampMs;
        return;
    }
    last = stampMs;
    m_nLead = std::max(m_nLead, lead);
    m_nNewestStamp = std::max(m_nNewestStamp, stampMs);
}

// Newest stamp in local time is newest minus lead: lead 500, newest 10000, now 12000 gives
// 12000+500-10000 = 2500 ms. -1 until a picture came, never below 0.
std::int64_t LiveLag::BehindMs(std::int64_t nowMs) const
{
    if (!m_bKnown)
        return -1;
    return std::max<std::int64_t>(0, nowMs + m_nLead - m_nNewestStamp);
}

// 59 s steps by 1, 60 s by 5, 600 s and more by 60.
int LagStepSeconds(int seconds)
{
    return seconds < 60 ? 1 : seconds < 600 ? 5 : 60;
}

// Waiting means still (held within kStillMs and no picture for kStillMs) or behind (held within
// kHeldLatelyMs and at least kBehindMs late). m_nSince marks the last change of waiting; the line
// comes after kComeMs of waiting and goes after kGoMs without, and at once when not live.
bool DriveWaitLine::Look(bool live, bool held, std::int64_t newestPictureMs, std::int64_t nowMs,
                         std::int64_t behindMs)
{
    if (held)
        m_nLastHeld = nowMs;
    const auto heldWithin = [&](std::int64_t ms) { return m_nLastHeld >= 0 && nowMs - m_nLastHeld <= ms; };
    const bool still =
        live && heldWithin(kStillMs) && (newestPictureMs <= 0 || nowMs - newestPictureMs >= kStillMs);
    const bool behind = live && heldWithin(kHeldLatelyMs) && behindMs >= kBehindMs;
    const bool waits = still || behind;
    if (waits != m_bWaits) {
        m_bWaits = waits;
        m_nSince = nowMs;
    }
    const bool wasShown = m_bShown;
    if (!live)
        m_bShown = false;
    else if (!m_bShown && m_bWaits && nowMs - m_nSince >= kComeMs)
        m_bShown = true;
    else if (m_bShown && !m_bWaits && nowMs - m_nSince >= kGoMs)
        m_bShown = false;
    // No figure when the line is hidden or the lag is unknown.
    if (!m_bShown || behindMs < 0) {
        m_nBehindTold = -1;
        return m_bShown;
    }
    // Told anew as the line comes, and then only past a step more than the
    // figure told: pictures in bursts move the lag back and forth.
    const int seconds = static_cast<int>(behindMs / 1000);
    const int step = LagStepSeconds(seconds);
    // Told 75 s with step 5, a later 79 stays 75 (off by 4), while 81 is told as 80.
    if (!wasShown || m_nBehindTold < 0 || std::abs(seconds - m_nBehindTold) > step)
        m_nBehindTold = seconds / step * step;
    return m_bShown;
}

// Top band reaches the first caption's baseline area, bottom band starts a pixel above the higher
// of the second caption and the icon row, and the warning band is a quarter of the cell high about
// its middle: ch 200 gives top+75 to top+125.
CellOverlayBands OverlayBandsOf(const GridCellRect& cell, int fontPixelHeight)
{
    CellOverlayBands b;
    const int ch = cell.Height();
    b.top = {cell.left, cell.top, cell.right, cell.top + kCaptionY + fontPixelHeight + 2};
    // The icons beside line 2 sit 18 pixels above the cell's bottom.
    const int bottom = std::min(SecondCaptionTop(ch, fontPixelHeight), ch - OsdIcon::kSize - 2) - 1;
    b.bottom = {cell.left, cell.top + bottom, cell.right, cell.bottom};
    const int half = ch / 8; // a line of the warning's font and its leading
    b.warning = {cell.left, cell.top + ch / 2 - half, cell.right, cell.top + ch / 2 + half};
    return b;
}

// Live, idle and normal speed keep the default pace; speed 0 hides the rate; remote playback at
// other speeds gets num 0, no bound. In local playback codes 2-6 and -1 to -5 step through 2, 4,
// 16, 64 and 256 (-3 gives 16), and 10 and 11 give one half.
RatePace RatePaceOf(int viewMode, int speedCode)
{
    RatePace pace;
    if (viewMode != 2 && viewMode != 3)
        return pace; // live: the recorder's own pace; idle: nothing is counted
    if (speedCode == 1)
        return pace;
    if (speedCode == 0) {
        pace.shown = false;
        return pace;
    }
    pace.num = 0; // the recorder's speeds: not known here
    if (viewMode != 3)
        return pace;
    static constexpr int kFast[5] = {2, 4, 16, 64, 256};
    if (speedCode >= 2 && speedCode <= 6)
        pace.num = kFast[speedCode - 2];
    else if (speedCode >= -5 && speedCode <= -1)
        pace.num = kFast[-speedCode - 1];
    else if (speedCode == 10 || speedCode == 11) {
        pace.num = 1;
        pace.den = 2;
    }
    return pace;
}

void FrameRateCounter::Count(int channel, std::int64_t pictureMs, std::int64_t nowMs, bool streamStart)
{
    if (!ValidChannel(channel))
        return;
    // No times: only the atomic count, without the lock.
    if (pictureMs < 0 && nowMs < 0) {
        m_count[channel].fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    Run& run = m_runs[channel];
    if (streamStart && nowMs >= 0) {
        // What was counted belongs to the stream this one replaces, and the
        // time between them (the wait for a key frame) to neither.
        run = Run{};
        run.firstMs = nowMs;
        m_count[channel].store(0, std::memory_order_relaxed);
    }
    if (nowMs >= 0 && run.awaitsFirst) {
        // The first picture since a restart begins the channel's window.
        run.awaitsFirst = false;
        run.firstMs = nowMs;
    }
    if (run.firstMs >= 0 && nowMs >= 0)
        run.lastShownMs = nowMs;
    // A repeated stamp marks the run coarse, and Tick then leaves out the pace bound; gaps over
    // kRunGapMs are not counted as steps, but lastMs still moves on.
    if (pictureMs >= 0) {
        // Backward runs step back by as much: their steps count the same.
        const std::int64_t step = run.lastMs >= 0 ? std::abs(pictureMs - run.lastMs) : -1;
        if (step == 0) {
            run.coarse = true;
        } else if (step > 0 && step <= kRunGapMs) {
            ++run.steps;
            run.spanMs += step;
        }
        run.lastMs = pictureMs;
    }
    // Under the lock: the picture and its step fall in the same window.
    m_count[channel].fetch_add(1, std::memory_order_relaxed);
}

// Every channel waits for its first picture, and Rate gives -1 until the next Tick completes.
void FrameRateCounter::Restart(std::int64_t nowMs)
{
    m_windowStartMs = nowMs;
    m_started = true;
    m_bKnown = false;
    std::lock_guard<std::mutex> hold(m_lock);
    for (int c = 0; c < kVideoGridCells; ++c) {
        m_count[c].store(0, std::memory_order_relaxed);
        m_rate[c].store(0, std::memory_order_relaxed);
        m_runs[c] = Run{};
        m_runs[c].awaitsFirst = true;
    }
}

void FrameRateCounter::SetPace(const RatePace& pace)
{
    m_pace = pace;
    m_bShown = pace.shown;
}

void FrameRateCounter::Tick(std::int64_t nowMs)
{
    // Before any Restart or Tick, a whole period is taken as having passed.
    const std::int64_t window = m_started ? nowMs - m_windowStartMs : kPeriodMs;
    if (window < kPeriodMs - kEarlyMs)
        return; // not a whole period yet: the window goes on
    m_windowStartMs = nowMs;
    m_started = true;
    std::lock_guard<std::mutex> hold(m_lock);
    for (int c = 0; c < kVideoGridCells; ++c) {
        Run& run = m_runs[c];
        std::int64_t rate = 0;
        if (run.firstMs >= 0) {
            // The window from the channel's first picture since a restart,
            // which it counts with (a window that began half a step earlier),
            // and never above the steps from that picture to the last over
            // the time they took.
            const std::int64_t own = nowMs - run.firstMs;
            // Its count is kept for the next window, and -1 is stored meanwhile.
            if (own < kPeriodMs / 2) {
                m_rate[c].store(-1, std::memory_order_relaxed);
                continue; // too short to say: it counts on
            }
            const std::int64_t count = m_count[c].exchange(0, std::memory_order_relaxed);
            // Rounded: 51 pictures over 2000 ms give (102000+2000)/4000 = 26.
            rate = (count * 1000 * 2 + own) / (2 * own);
            // Bounded by the gaps between pictures over the time from the first to the last shown.
            const std::int64_t steps = count - 1;
            const std::int64_t span = run.lastShownMs - run.firstMs;
            if (steps > 0 && span > 0)
                rate = std::min(rate, (steps * 1000 * 2 + span) / (2 * span));
            run.firstMs = -1;
            run.lastShownMs = -1;
        } else {
            const std::int64_t count = m_count[c].exchange(0, std::memory_order_relaxed);
            rate = (count * 1000 * 2 + window) / (2 * window);
        }
        // A window ended: a channel still without a picture counts as any other.
        run.awaitsFirst = false;
        // The stream's own rate at the pace: its steps over the time they
        // covered, times the pace.
        if (m_pace.num > 0 && run.spanMs > 0 && !run.coarse) {
            // 25 steps over 1000 ms of stamps at pace 2/1 give (25*1000*2*2+1000)/2000 = 50.
            const std::int64_t over = run.spanMs * m_pace.den;
            const std::int64_t bound = (run.steps * 1000 * m_pace.num * 2 + over) / (2 * over);
            rate = std::min(rate, bound);
        }
        run.steps = 0;
        run.spanMs = 0;
        run.coarse = false;
        // Capped at 2^20 so it fits an int.
        m_rate[c].store(static_cast<int>(std::min<std::int64_t>(rate, 1 << 20)), std::memory_order_relaxed);
    }
    m_bKnown = true;
}

// -1 for a bad channel, before a Tick since Restart, while the rate is hidden, or for a window too
// short to say.
int FrameRateCounter::Rate(int channel) const
{
    if (!ValidChannel(channel) || !m_bKnown.load() || !m_bShown.load())
        return -1;
    return std::max(-1, m_rate[channel].load(std::memory_order_relaxed));
}
