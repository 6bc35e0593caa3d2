#include "app/BarGeometry.h"

#include <algorithm>
#include <cmath>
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

namespace {

// The places a bar at `from` may move to inside `area`: touching a zone's
// edge or the area's, or keeping the bar's own line; the nearest place
// that covers least of the zones is one of them.
std::vector<QPoint> Places(QPoint from, QSize bar, const BarRect& area, const std::vector<QRect>& zones)
{
    std::vector<int> xs{from.x(), area.left, area.right - bar.width()};
    std::vector<int> ys{from.y(), area.top, area.bottom - bar.height()};
    for (const QRect& z : zones) {
        xs.push_back(z.left() - bar.width());
        xs.push_back(z.right() + 1);
        ys.push_back(z.top() - bar.height());
        ys.push_back(z.bottom() + 1);
    }
    std::vector<QPoint> places;
    for (int x : xs)
        for (int y : ys)
            if (x >= area.left && y >= area.top && x + bar.width() <= area.right &&
                y + bar.height() <= area.bottom)
                places.emplace_back(x, y);
    return places;
}

long Covered(const QRect& r, const std::vector<QRect>& zones)
{
    long covered = 0;
    for (const QRect& z : zones) {
        const QRect both = z.intersected(r);
        covered += static_cast<long>(both.width()) * both.height();
    }
    return covered;
}

long Distance(QPoint a, QPoint b)
{
    return static_cast<long>(a.x() - b.x()) * (a.x() - b.x()) +
           static_cast<long>(a.y() - b.y()) * (a.y() - b.y());
}

// The nearest place of those covering least, and how much it covers.
std::optional<std::pair<QPoint, long>> Best(QPoint from, QSize bar, const BarRect& area,
                                            const std::vector<QRect>& zones)
{
    std::optional<std::pair<QPoint, long>> best;
    for (const QPoint& at : Places(from, bar, area, zones)) {
        const long covered = Covered(QRect(at, bar), zones);
        if (!best || covered < best->second ||
            (covered == best->second && Distance(at, from) < Distance(best->first, from)))
            best = std::make_pair(at, covered);
    }
    return best;
}

} // namespace

std::optional<QPoint> PlaceClearOf(QPoint from, QSize bar, const BarRect& area,
                                   const std::vector<QRect>& zones)
{
    if (Covered(QRect(from, bar), zones) == 0)
        return from;
    const auto best = Best(from, bar, area, zones);
    if (!best || best->second != 0)
        return std::nullopt;
    return best->first;
}

QPoint PlaceLeastCovering(QPoint from, QSize bar, const BarRect& area, const std::vector<QRect>& zones)
{
    const auto best = Best(from, bar, area, zones);
    return best ? best->first : from;
}

namespace {

// Where in [from, to] fraction `f` of the room stands.
int Along(double f, int from, int room)
{
    return from + static_cast<int>(std::lround(std::clamp(f, 0.0, 1.0) * std::max(room, 0)));
}

double Fraction(int at, int from, int room)
{
    return room > 0 ? std::clamp(static_cast<double>(at - from) / room, 0.0, 1.0) : 0.5;
}

std::vector<QRect> Joined(const std::vector<QRect>& a, const std::vector<QRect>& b)
{
    std::vector<QRect> all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

} // namespace

namespace {

BarRect Within(const BarRect& a, const BarRect& b)
{
    return BarRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
}

bool Holds(const BarRect& area, QSize bar)
{
    return area.right - area.left >= bar.width() && area.bottom - area.top >= bar.height();
}

// `at` moved as little as takes to bring the bar into `area`; an area too
// small for it keeps the bar's right end (its Stop) inside, and its top.
QPoint Into(QPoint at, QSize bar, const BarRect& area)
{
    const int x = area.right - area.left >= bar.width()
                      ? std::clamp(at.x(), area.left, area.right - bar.width())
                      : area.right - bar.width();
    const int y = area.bottom - area.top >= bar.height()
                      ? std::clamp(at.y(), area.top, area.bottom - bar.height())
                      : area.top;
    return QPoint(x, y);
}

// The nearest place in `area` that covers none of `must`, of those as near
// the one that covers least of `rather`; nothing when there is none.
std::optional<QPoint> NearestClear(QPoint from, QSize bar, const BarRect& area,
                                   const std::vector<QRect>& must, const std::vector<QRect>& rather)
{
    std::optional<QPoint> best;
    long bestRather = 0;
    for (const QPoint& at : Places(from, bar, area, Joined(must, rather))) {
        if (Covered(QRect(at, bar), must) != 0)
            continue;
        const long covered = Covered(QRect(at, bar), rather);
        const long d = Distance(at, from);
        if (!best || d < Distance(*best, from) || (d == Distance(*best, from) && covered < bestRather)) {
            best = at;
            bestRather = covered;
        }
    }
    return best;
}

} // namespace

QPoint PlaceTransferBar(QPointF wanted, QSize bar, const BarRect& grid, const BarRect& client,
                        const BarRect& screen, const TransferBarZones& zones)
{
    const QPoint at(Along(wanted.x(), grid.left, grid.right - grid.left - bar.width()),
                    Along(wanted.y(), grid.top, grid.bottom - grid.top - bar.height()));
    const QPoint snapped = SnapTransferBar(at, bar, grid);
    const BarRect shown = Within(grid, screen);
    if (Holds(shown, bar)) {
        const QPoint from = Into(snapped, bar, shown);
        if (Covered(QRect(from, bar), zones.must) == 0) {
            // Off a caption only where a place covers no caption either.
            if (Covered(QRect(from, bar), zones.rather) == 0)
                return from;
            return PlaceClearOf(from, bar, shown, Joined(zones.must, zones.rather)).value_or(from);
        }
        if (const std::optional<QPoint> clear = NearestClear(from, bar, shown, zones.must, zones.rather))
            return *clear;
    }
    const BarRect own = Within(client, screen);
    if (Holds(own, bar))
        return PlaceLeastCovering(Into(snapped, bar, own), bar, own, zones.must);
    // The client's window is mostly off the screen: the Stop on what the
    // screen shows of it, the whole bar on the screen from top to bottom.
    QPoint stop = Into(snapped, bar, own.right > own.left && own.bottom > own.top ? own : screen);
    stop.setY(std::clamp(stop.y(), screen.top, std::max(screen.top, screen.bottom - bar.height())));
    return stop;
}

QPointF TransferBarWanted(QPoint at, QSize bar, const BarRect& grid)
{
    return QPointF(Fraction(at.x(), grid.left, grid.right - grid.left - bar.width()),
                   Fraction(at.y(), grid.top, grid.bottom - grid.top - bar.height()));
}

BarRestack DecideBarRestack(const std::vector<deskstack::StackedWindow>& stacking, std::uint32_t bar,
                            std::uint32_t owner, bool windowManager)
{
    int ib = -1, io = -1;
    for (int i = 0; i < static_cast<int>(stacking.size()); ++i) {
        ib = stacking[static_cast<std::size_t>(i)].id == bar ? i : ib;
        io = stacking[static_cast<std::size_t>(i)].id == owner ? i : io;
    }
    if (ib < 0 || io < 0 || ib == io || !stacking[static_cast<std::size_t>(ib)].viewable)
        return BarRestack::None;
    const QRect where = stacking[static_cast<std::size_t>(ib)].rect;
    // Another program's window that shows where the bar is.
    const auto other = [&](int i) {
        const deskstack::StackedWindow& s = stacking[static_cast<std::size_t>(i)];
        return !s.ours && s.viewable && s.rect.intersects(where);
    };
    bool overOther = false;
    for (int i = io + 1; i < ib; ++i)
        overOther = overOther || other(i);
    if (ib > io && !overOther)
        return BarRestack::None;
    if (!windowManager)
        return BarRestack::RightAboveOwner;
    if (ib > io)
        return BarRestack::None; // the manager raises a window only above all
    for (int i = io + 1; i < static_cast<int>(stacking.size()); ++i)
        if (other(i))
            return BarRestack::None;
    return BarRestack::Raise;
}
