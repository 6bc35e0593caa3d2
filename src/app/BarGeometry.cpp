#include "app/BarGeometry.h"

#include <algorithm>
#include <cstdlib>

QPoint SnapTransferBar(QPoint proposed, QSize bar, const BarRect& grid)
{
    int x = proposed.x();
    int y = proposed.y();
    if (x < grid.left + kTransferSnap)
        x = grid.left;
    if (y < grid.top + kTransferSnap)
        y = grid.top;
    if (x + bar.width() + kTransferSnap > grid.right)
        x = grid.right - bar.width();
    if (y + bar.height() + kTransferSnap > grid.bottom)
        y = grid.bottom - bar.height();
    return QPoint(x, y);
}

QPoint SplitBarPosition(const BarRect& monitor, QSize bar)
{
    return QPoint(monitor.left + (monitor.right - monitor.left - bar.width()) / 2,
                  monitor.bottom - bar.height());
}

std::optional<QPoint> PlaceClearOf(QPoint from, QSize bar, const BarRect& area,
                                   const std::vector<QRect>& zones)
{
    const auto clear = [&](QPoint at) {
        const QRect r(at, bar);
        return std::none_of(zones.begin(), zones.end(), [&r](const QRect& z) { return z.intersects(r); });
    };
    const auto inside = [&](QPoint at) {
        return at.x() >= area.left && at.y() >= area.top && at.x() + bar.width() <= area.right &&
               at.y() + bar.height() <= area.bottom;
    };
    if (clear(from))
        return from;
    // The nearest clear place touches a zone's edge or the area's (or keeps
    // the bar's own line): only those are tried.
    std::vector<int> xs{from.x(), area.left, area.right - bar.width()};
    std::vector<int> ys{from.y(), area.top, area.bottom - bar.height()};
    for (const QRect& z : zones) {
        xs.push_back(z.left() - bar.width());
        xs.push_back(z.right() + 1);
        ys.push_back(z.top() - bar.height());
        ys.push_back(z.bottom() + 1);
    }
    std::optional<QPoint> best;
    long bestDistance = 0;
    for (int x : xs)
        for (int y : ys) {
            const QPoint at(x, y);
            if (!inside(at) || !clear(at))
                continue;
            const long d = static_cast<long>(x - from.x()) * (x - from.x()) +
                           static_cast<long>(y - from.y()) * (y - from.y());
            if (!best || d < bestDistance) {
                best = at;
                bestDistance = d;
            }
        }
    return best;
}
