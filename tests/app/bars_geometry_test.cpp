// Placement rules of the transfer bar (snapping to the grid) and the split
// bar (centred at the bottom of the monitor).
#include "app/BarGeometry.h"
#include "video/VideoGridModel.h"

#include <gtest/gtest.h>

namespace {

TEST(BarGeometry, TransferBarSnapsToGridEdges)
{
    const BarRect grid{100, 200, 968, 820}; // L, T, R, B
    const QSize bar(354, 40);
    struct Case
    {
        QPoint proposed;
        QPoint expected;
    };
    const Case cases[] = {
        {{400, 500}, {400, 500}},                              // well inside: unchanged
        {{119, 500}, {100, 500}},                              // 19 px from the left edge: snaps
        {{120, 500}, {120, 500}},                              // 20 px: stays
        {{50, 500}, {100, 500}},                               // beyond the left edge
        {{400, 219}, {400, 200}},                              // top
        {{400, 220}, {400, 220}}, {{595, 500}, {614, 500}},    // right edge 19 px away: flush
        {{594, 500}, {594, 500}},                              // 20 px away: stays
        {{900, 500}, {614, 500}},                              // beyond the right edge
        {{400, 761}, {400, 780}},                              // bottom
        {{400, 760}, {400, 760}}, {{-3000, 5000}, {100, 780}}, // far off: the bottom-left corner
    };
    for (const Case& c : cases)
        EXPECT_EQ(SnapTransferBar(c.proposed, bar, grid), c.expected)
            << c.proposed.x() << "," << c.proposed.y();
}

TEST(BarGeometry, SplitBarCentredAtTheBottom)
{
    const QSize bar(350, 44);
    EXPECT_EQ(SplitBarPosition({0, 0, 1280, 1024}, bar), QPoint(465, 980));
    EXPECT_EQ(SplitBarPosition({1280, 0, 2560, 1024}, bar), QPoint(1745, 980));
    EXPECT_EQ(SplitBarPosition({0, 0, 1920, 1080}, bar), QPoint(785, 1036));
    // Odd room: integer division.
    EXPECT_EQ(SplitBarPosition({0, 0, 1025, 768}, bar), QPoint(337, 724));
    // A monitor left of the primary one.
    EXPECT_EQ(SplitBarPosition({-1280, 0, 0, 1024}, bar), QPoint(-815, 980));
}

// The bookmark bar at its start over the grid as the main window places it
// (815 x 548 at (53, 72); the bar at (295, 606), snapped inside) covered the
// second caption of the bottom row's cell under it: cell 14 of 16, cell 3 of
// 4. It moves to the nearest place that covers no caption, and where the
// cells are large enough no watermark warning either.
TEST(BarGeometry, TheBookmarkBarKeepsOffEveryCellsCaptions)
{
    const BarRect area{0, 0, 815, 548};
    const QSize bar(162, 54);
    const QPoint start = SnapTransferBar(QPoint(295 - 53, 606 - 72), bar, area);
    const auto rect = [](const GridCellRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); };
    struct Case
    {
        const char* what;
        int layout;
        int coveredCell;     // the cell whose caption the start covers
        int clearOfWarnings; // 1 a place clear of the warnings too, 0 none, -1 either
    };
    for (const Case& c : {Case{"4 cells", 1, 2, 1}, Case{"8 cells", 6, -1, -1}, Case{"9 cells", 7, -1, -1},
                          Case{"16 cells", kVideoLayout16, 13, 0}}) {
        SCOPED_TRACE(c.what);
        VideoGridModel grid;
        grid.SetViewSize(area.right, area.bottom, 1);
        grid.SetLayout(c.layout);
        std::vector<QRect> captions;
        int covered = -1;
        for (int cell = 0; cell < 16; ++cell) {
            if (!(grid.VisibleCells() & (1u << cell)))
                continue;
            const CellOverlayBands bands = OverlayBandsOf(grid.CellRect(cell), 17);
            for (const GridCellRect& band : {bands.top, bands.bottom}) {
                captions.push_back(rect(band));
                if (rect(band).intersects(QRect(start, bar)) && covered < 0)
                    covered = cell;
            }
        }
        if (c.coveredCell >= 0) {
            EXPECT_EQ(covered, c.coveredCell) << "where the bar started";
        }
        std::vector<QRect> all;
        for (int cell = 0; cell < 16; ++cell)
            if (grid.VisibleCells() & (1u << cell)) {
                const CellOverlayBands bands = OverlayBandsOf(grid.CellRect(cell), 17);
                all.insert(all.end(), {rect(bands.top), rect(bands.bottom), rect(bands.warning)});
            }
        std::optional<QPoint> at = PlaceClearOf(start, bar, area, all);
        if (c.clearOfWarnings >= 0) {
            EXPECT_EQ(at.has_value(), c.clearOfWarnings == 1);
        }
        const bool ofWarnings = at.has_value();
        if (!at)
            at = PlaceClearOf(start, bar, area, captions);
        ASSERT_TRUE(at.has_value());
        const QRect placed(*at, bar);
        EXPECT_TRUE(QRect(0, 0, area.right, area.bottom).contains(placed));
        for (const QRect& zone : ofWarnings ? all : captions)
            EXPECT_FALSE(zone.intersects(placed)) << zone.x() << "," << zone.y();
        if (c.coveredCell >= 0) {
            // Near where it was: over the cell it covered, its left edge kept.
            EXPECT_TRUE(grid.CellRect(c.coveredCell).Intersects(
                GridCellRect{placed.left(), placed.top(), placed.right() + 1, placed.bottom() + 1}));
            EXPECT_EQ(at->x(), start.x());
        }
    }
    // A bar that covers nothing stays; one with no room anywhere is told so.
    EXPECT_EQ(PlaceClearOf(QPoint(10, 10), bar, area, {QRect(300, 300, 20, 20)}), QPoint(10, 10));
    EXPECT_FALSE(PlaceClearOf(QPoint(10, 10), bar, area, {QRect(0, 0, 815, 548)}).has_value());
}

// Where the transfer bar stands: where the operator put it within the grid's
// area (fractions of its room there, so a grid that moves or grows takes the
// bar along), snapped to its edges, and there as long as it covers nothing
// the operator must see (the controls and pages of a window over the grid,
// the grid's middle lines); covering one, moved by the least distance to a
// place that covers none, and back where it was put once that is gone.
// Past the grid's area only when the window over it leaves no room there,
// and then within the client's own window; never off the screen.
TEST(BarGeometry, TransferBarStandsClearOfWhatMustBeSeen)
{
    const BarRect grid{100, 200, 968, 820};
    const BarRect screen{0, 0, 1280, 1024};
    const BarRect client{40, 100, 1010, 860}; // the main window around the grid
    const QSize bar(354, 40);
    const QPointF middle(0.5, 0.5);
    const QRect band(100, 470, 868, 60); // the grid's middle lines
    const QRect bottomCaptions(100, 550, 868, 20);
    struct Case
    {
        const char* what;
        QPointF wanted;
        std::vector<QRect> must, rather;
        QPoint expected;
        BarRect grid, client;
    };
    const Case cases[] = {
        {"nothing to keep clear of: the middle", middle, {}, {}, {357, 490}, grid, client},
        {"the top-left corner", {0, 0}, {}, {}, {100, 200}, grid, client},
        {"the bottom-right corner", {1, 1}, {}, {}, {614, 780}, grid, client},
        {"near the left edge: snapped onto it", {0.02, 0.5}, {}, {}, {100, 490}, grid, client},
        {"the middle lines: the nearer side of their band", middle, {band}, {}, {357, 530}, grid, client},
        {"a window's controls with room above them in the grid",
         middle,
         {QRect(225, 250, 618, 546)},
         {},
         {357, 210},
         grid,
         client},
        {"a window over the grid whose controls the bar does not cover: it stays",
         middle,
         {QRect(225, 250, 618, 60), QRect(225, 740, 618, 50), QRect(225, 310, 100, 430)},
         {},
         {357, 490},
         grid,
         client},
        {"a page come under the bar: the least distance, down, though a caption is there",
         middle,
         {QRect(300, 400, 400, 150)},
         {bottomCaptions},
         {357, 550},
         grid,
         client},
        {"as near up as down: the side without a caption",
         middle,
         {QRect(300, 470, 400, 80)},
         {bottomCaptions},
         {357, 430},
         grid,
         client},
        {"a window's controls over all of the grid: beside it in the main window",
         middle,
         {QRect(80, 180, 918, 680)},
         {},
         {357, 140},
         grid,
         client},
        {"the tall file dialog over all of the main window: in the main window, covering least of it",
         middle,
         {QRect(144, 0, 720, 918)},
         {},
         {40, 345},
         {60, 90, 928, 640},
         {40, 30, 968, 728}},
        {"controls all over the screen: where it was put",
         middle,
         {QRect(0, 0, 1280, 1024)},
         {},
         {357, 490},
         grid,
         client},
        {"a caption: the nearest place clear of it",
         middle,
         {},
         {QRect(300, 480, 100, 20)},
         {357, 500},
         grid,
         client},
        {"captions all over the grid: they give way",
         middle,
         {},
         {QRect(100, 200, 868, 620)},
         {357, 490},
         grid,
         client},
        {"captions on both sides of the middle lines: the lines win",
         middle,
         {band},
         {QRect(100, 200, 868, 270), QRect(100, 530, 868, 290)},
         {357, 530},
         grid,
         client},
        {"the main window partly left of the screen: the bar on the screen in the grid",
         middle,
         {},
         {},
         {0, 490},
         {-300, 200, 568, 820},
         {-340, 100, 608, 860}},
        {"the main window partly below the screen",
         {0.5, 1},
         {},
         {},
         {357, 984},
         {100, 500, 968, 1120},
         {40, 400, 1010, 1160}},
        {"the main window almost all off the screen: its Stop on what the screen shows of it",
         middle,
         {},
         {},
         {-246, 490},
         {-800, 200, 68, 820},
         {-840, 100, 108, 860}},
    };
    for (const Case& c : cases) {
        const QPoint at =
            PlaceTransferBar(c.wanted, bar, c.grid, c.client, screen, TransferBarZones{c.must, c.rather});
        EXPECT_EQ(at, c.expected) << c.what;
        // Whatever the case, the Stop (at 320 ... 348 of the bar) is on the
        // screen and in the client's window.
        const QRect stop(at + QPoint(320, 6), QSize(28, 28));
        EXPECT_TRUE(QRect(0, 0, 1280, 1024).contains(stop)) << c.what;
        EXPECT_TRUE(
            QRect(QPoint(c.client.left, c.client.top), QPoint(c.client.right - 1, c.client.bottom - 1))
                .contains(stop))
            << c.what;
    }

    // Back where it was put once what it moved for is gone, however it came
    // there: the place is the operator's, not the last one it moved to.
    const TransferBarZones page{{QRect(300, 400, 400, 150)}, {}};
    EXPECT_EQ(PlaceTransferBar(middle, bar, grid, client, screen, page), QPoint(357, 550));
    EXPECT_EQ(PlaceTransferBar(middle, bar, grid, client, screen, {}), QPoint(357, 490));

    // The place as the operator put it, kept as the grid moves or grows to
    // the full screen.
    const QPointF put = TransferBarWanted(QPoint(357, 490), bar, grid);
    EXPECT_EQ(put, middle);
    EXPECT_EQ(PlaceTransferBar(put, bar, {300, 100, 1168, 720}, {260, 0, 1208, 760}, screen, {}),
              QPoint(557, 390));
    EXPECT_EQ(PlaceTransferBar(put, bar, screen, screen, screen, {}), QPoint(463, 492));
    EXPECT_EQ(TransferBarWanted(QPoint(614, 780), bar, grid), QPointF(1, 1));
    // Out of the grid's area counts as its edge.
    EXPECT_EQ(TransferBarWanted(QPoint(-500, 2000), bar, grid), QPointF(0, 1));
}

// What the bar needs done in the server's stacking to stand right over the
// program's window it belongs to, and never over another program's window
// there.
TEST(BarGeometry, TheTransferBarRestacksOverItsOwnerAlone)
{
    using deskstack::StackedWindow;
    const StackedWindow owner{1, true, true, QRect(0, 0, 800, 600)};
    const StackedWindow bar{2, true, true, QRect(200, 200, 354, 40)};
    const StackedWindow other{3, true, false, QRect(150, 150, 400, 300)}; // over where the bar is
    const StackedWindow apart{4, true, false, QRect(900, 0, 100, 100)};   // elsewhere
    const StackedWindow ourBox{5, true, true, QRect(150, 150, 400, 300)}; // one of the program's own
    StackedWindow hidden = bar;
    hidden.viewable = false;
    struct Case
    {
        const char* what;
        std::vector<StackedWindow> stacking; // bottom to top
        bool windowManager;
        BarRestack expected;
    };
    const Case cases[] = {
        {"right over its owner", {owner, bar}, false, BarRestack::None},
        {"right over its owner, managed", {owner, bar}, true, BarRestack::None},
        {"under its owner", {bar, owner}, false, BarRestack::RightAboveOwner},
        {"under its owner, managed: raised", {bar, owner}, true, BarRestack::Raise},
        {"under its owner and another program over both, managed: left so",
         {bar, owner, other},
         true,
         BarRestack::None},
        {"under its owner and another program over both",
         {bar, owner, other},
         false,
         BarRestack::RightAboveOwner},
        {"over another program over its owner: back under it",
         {owner, other, bar},
         false,
         BarRestack::RightAboveOwner},
        {"over another program over its owner, managed: the manager's to keep",
         {owner, other, bar},
         true,
         BarRestack::None},
        {"over another program's window elsewhere", {owner, apart, bar}, false, BarRestack::None},
        {"under its owner, another program's window elsewhere, managed",
         {bar, owner, apart},
         true,
         BarRestack::Raise},
        {"over a window of the program's own over its owner", {owner, ourBox, bar}, false, BarRestack::None},
        {"not shown", {hidden, owner}, false, BarRestack::None},
        {"no owner on the server", {bar}, false, BarRestack::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideBarRestack(c.stacking, bar.id, owner.id, c.windowManager), c.expected) << c.what;
}

} // namespace
