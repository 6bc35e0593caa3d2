// Turning a channel's picture into the pixels of its cell. Both drawing
// modes crop the same rows and read every other row for a cell at most half
// as tall: a YUV picture is converted and scaled in one pass by libswscale
// (vector code for both steps), an RGB picture, which the decoder already
// converted, is scaled as it is stored (bottom-up), so the two modes look
// alike.
#pragma once

#include "video/PictureBuffer.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class QPainter;
struct SwsContext;

namespace GridPainter {

// Makes cell pictures, for one thread at a time: a decode worker for its
// channel's cell, or the GUI thread when a cell must be shown before its
// worker made a picture of the cell's size.
class CellRenderer
{
public:
    CellRenderer() = default;
    ~CellRenderer();
    CellRenderer(const CellRenderer&) = delete;
    CellRenderer& operator=(const CellRenderer&) = delete;

    // Draws the picture's shown rows (PictureCropRows) scaled to the whole
    // of `cell`, which must be a Format_RGB32 image. False when the picture
    // is empty or its size does not fit its format.
    bool Render(const PictureBuffer::View& picture, QImage& cell);

private:
    // Kept from picture to picture: its set-up costs more than a small cell.
    SwsContext* m_sws = nullptr;
    std::array<int, 4> m_swsSizes{}; // source width and rows, cell width and height
};

// Cell pictures between uses, shared by every channel's publisher: a
// channel keeps only the picture its cell shows, and takes another only while
// it makes the next, so the pictures held grow with the cells shown, not
// with twice their number. Any thread.
class CellImagePool
{
public:
    // At most `spares` images wait here between uses; more are freed.
    explicit CellImagePool(std::size_t spares) : m_limit(spares) {}
    CellImagePool(const CellImagePool&) = delete;
    CellImagePool& operator=(const CellImagePool&) = delete;

    // An unshared Format_RGB32 image of `size` (its pixels are whatever it
    // held before): a kept one of that size, else a new one.
    QImage Take(const QSize& size);
    // Keeps an image nobody else holds; when the pool is full the oldest
    // kept one goes.
    void Give(QImage image);
    // Lets every spare go: the cells changed size.
    void Clear();
    std::size_t Spares() const;

private:
    mutable std::mutex m_lock;
    std::vector<QImage> m_spare; // oldest first
    std::size_t m_limit;
};

// How a painter maps the grid's (logical) pixels onto the pixels of what it
// paints on: a uniform scale, the device pixel ratio, and a translation.
struct DeviceMapping
{
    double scale = 1.0;
    double dx = 0.0;
    double dy = 0.0;
    bool operator==(const DeviceMapping&) const = default;
};

// The painter's mapping. False where it is not a scale of at least 1 in
// both directions alike plus a translation (then `m` is the plain mapping
// of scale 1, and pictures are made at the logical size and drawn as they
// are).
bool PainterMapping(const QPainter& p, DeviceMapping& m);

// The device pixels of a logical rectangle: each edge rounded as the
// painter rounds the edges of what it fills, so that neighbouring cells
// share their edges on the device too, and a cell picture of this size
// covers its cell's pixels exactly.
QRect DeviceRect(const DeviceMapping& m, const QRect& logical);

// Where to draw a cell picture (whose device pixel ratio is the mapping's
// scale) so that it begins on the device pixel where the logical point `at`
// lies: the painter then copies its pixels one for one, at any scale and
// translation, and never resamples them.
QPointF PictureOrigin(const DeviceMapping& m, const QPoint& at);

// Draws a cell picture whose cell begins at the logical point `at`, one
// picture pixel to one device pixel from the device pixel of `at`
// (DeviceRect): copied straight into the window's raster image where that
// gives what drawing gives, else drawn at PictureOrigin.
// True when it was copied.
bool DrawCellPicture(QPainter& p, const QPoint& at, const QImage& picture);

// The copy of DrawCellPicture: row by row, with stores that bypass the
// caches, as the window's image is written here and read only when it is
// shown, and only the rows and columns inside the painter's system clip
// (what this paint covers, in device pixels), as drawing would. Only where
// nothing is blended or transformed otherwise, the picture's device pixel
// ratio is the painter's scale and the device is a 32-bit image (opaque
// pixels are the same in all three formats). False (nothing done) where the
// copy could differ from drawing.
bool CopyCellPicture(QPainter& p, const QPoint& at, const QImage& picture);

// The ways CopyCellPicture copies a row: 64-byte and 16-byte stores past the
// caches, or a plain copy. It takes the widest the machine runs; a test
// or a benchmark may make it take another, so that each one runs on any
// machine that can run it.
enum class RowCopy
{
    Avx512,
    Sse2,
    Plain,
};
// The ones this build and machine run, the widest first.
std::vector<RowCopy> RunnableRowCopies();
// False (nothing changed) when this machine cannot run `copy`.
bool UseRowCopy(RowCopy copy);
void UseBestRowCopy();

// The part of a premultiplied caption image that is not clear (empty for a
// clear one; the whole image in another format).
QRect CaptionInk(const QImage& caption);

// Blends `part` of a premultiplied caption image over a 32-bit picture where
// the caption's top left lands at `at`, as the painter's source-over blends
// it onto a 32-bit image: to the bit what drawing it there gives, as long as
// the caption is clear outside `part`. Nothing is done unless that part lies
// wholly inside the picture.
void BlendCaption(QImage& picture, const QPoint& at, const QImage& caption, const QRect& part);

// Bilinear scaling of B, G, R rows (stride in bytes, negative for rows stored
// bottom-up) into a Format_RGB32 image of any size.
void ScaleBgr24(const std::uint8_t* src, std::ptrdiff_t stride, int width, int height, QImage& dst);

// One icon from its skin pair: the mask (black where the icon shows) and the
// image (the icon on black), as a premultiplied image that draws the same as
// the mask ANDed and the image ORed onto the picture.
QImage CombineIconPair(const QImage& mask, const QImage& image);

} // namespace GridPainter
