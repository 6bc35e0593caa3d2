// Reading the test pattern (k5streams::DrawPattern: a counter's bits and the
// channel's band) back from what a window painted: the pattern's colours as
// the screen shows them, how far two colours are apart, and where a point of
// the picture lands in a grid cell.
#pragma once

#include "streams/TestStreams.h"
#include "video/PictureBuffer.h"
#include "video/VideoGridModel.h"
#include "video/YuvToRgb.h"

#include <QImage>
#include <QPoint>
#include <algorithm>
#include <cstdlib>

// A Y'CbCr sample as the screen shows it.
inline QRgb PatternRgb(int y, int u, int v)
{
    std::uint8_t bgr[3];
    YuvPixelToBgr(y, u, v, bgr);
    return qRgb(bgr[2], bgr[1], bgr[0]);
}

// The largest difference of the two colours' components.
inline int ColourDistance(QRgb a, QRgb b)
{
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The mean colour of the (2 radius + 1) squared pixels around (x, y).
inline QRgb MeanAround(const QImage& image, int x, int y, int radius = 1)
{
    int r = 0, g = 0, b = 0, n = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx, ++n) {
            const QRgb p = image.pixel(x + dx, y + dy);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    return qRgb(r / n, g / n, b / n);
}

// Where a point of a width x height picture lands in its cell: the grid
// shows the picture's rows from PictureCropRows stretched over the cell.
inline QPoint PatternPointInCell(const GridCellRect& cell, int width, int height, int px, int py)
{
    int first = 0, rows = 0;
    PictureCropRows(height, first, rows);
    return QPoint(cell.left + static_cast<int>((px + 0.5) * cell.Width() / width),
                  cell.top + static_cast<int>((py - first + 0.5) * cell.Height() / rows));
}

// The channel whose band colour (luma `bandY`) is nearest to `seen`, with
// how far off it is.
inline int NearestBandChannel(QRgb seen, int bandY, int& off)
{
    int nearest = -1;
    off = 1 << 30;
    for (int c = 0; c < 16; ++c) {
        const int d = ColourDistance(seen, PatternRgb(bandY, k5streams::ChannelU(c), k5streams::ChannelV(c)));
        if (d < off) {
            off = d;
            nearest = c;
        }
    }
    return nearest;
}
