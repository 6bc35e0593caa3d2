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

} // namespace
