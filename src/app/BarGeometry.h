// Placement rules of the two floating bars, apart from their windows.
#pragma once

#include "platform/DeskStack.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

// A rectangle as left, top, right, bottom with right and bottom exclusive, the
// way the video grid's view rectangle is kept.
struct BarRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The transfer bar snaps onto an edge of the video grid when it comes within
// 20 pixels of it and cannot leave the grid's area. `proposed` is the top-left
// corner the bar is being moved to, `grid` the grid's area, both in screen
// coordinates.
constexpr int kTransferSnap = 20;
QPoint SnapTransferBar(QPoint proposed, QSize bar, const BarRect& grid);

// The split bar sits centred at the bottom edge of the monitor.
QPoint SplitBarPosition(const BarRect& monitor, QSize bar);

// A bar at `from` inside `area` that covers one of `zones` moves to the
// nearest place inside the area that covers none; one that covers none
// stays. Nothing when no such place exists.
std::optional<QPoint> PlaceClearOf(QPoint from, QSize bar, const BarRect& area,
                                   const std::vector<QRect>& zones);
// Where a bar at `from` covers least of `zones` inside `area`, the nearest
// such place; `from` when the area cannot hold the bar.
QPoint PlaceLeastCovering(QPoint from, QSize bar, const BarRect& area, const std::vector<QRect>& zones);

// Where the transfer bar stands, from where the operator put it. `wanted`
// says where within the grid's area, as fractions of the room the bar has
// there (0, 0 the top-left corner, 1, 1 the bottom-right, 0.5, 0.5 the
// middle), so that it keeps its place as the grid moves or grows to the
// full screen. There it snaps to the grid's edges, and stays as long as it
// covers nothing in `must` (what the operator must see or use: the controls
// and pages of the windows over the grid, the lines across its middle, an
// earlier bar). Covering one, it moves by the least distance to a place in
// the grid's area that covers none (of those as near, one that covers no
// caption); covering only one of `rather` (the cells' captions), to the
// nearest place that covers neither, where the grid's area has one. The
// grid's area counts as far as `screen` shows it. Where it has no place
// clear of `must` (a window over the grid with controls all across it),
// the nearest place in `client` (the client's own window on the screen)
// that covers least of `must`; a client's window that the screen shows
// too little of to hold the bar has the bar's right end, its Stop, on the
// screen inside it.
struct TransferBarZones
{
    std::vector<QRect> must;
    std::vector<QRect> rather;
};
QPoint PlaceTransferBar(QPointF wanted, QSize bar, const BarRect& grid, const BarRect& client,
                        const BarRect& screen, const TransferBarZones& zones);
// The fractions of the grid's area `at` (the bar's top-left corner) stands at.
QPointF TransferBarWanted(QPoint at, QSize bar, const BarRect& grid);

// What a floating bar of the program needs done in the X server's stacking
// (bottom to top) to stand right over `owner`, the program's window it
// belongs to: never under it, and never over another program's window that
// stands over `owner` where the bar is. Without a window manager the bar is
// put right above its owner. Under one it is raised only while nothing of
// another program stands over its owner there: the manager raises it above
// all, and keeps it over its owner from then on.
enum class BarRestack
{
    None,
    RightAboveOwner,
    Raise,
};
BarRestack DecideBarRestack(const std::vector<deskstack::StackedWindow>& stacking, std::uint32_t bar,
                            std::uint32_t owner, bool windowManager);
