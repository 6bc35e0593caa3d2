// Turning a channel's picture into the pixels of its cell. Both drawing
// modes crop the same rows and read every other row for a cell at most half
// as tall: a YUV picture is converted and scaled in one pass by libswscale
// (vector code for both steps), an RGB picture, which the decoder already
// converted, is scaled as it is stored (bottom-up), so the two modes look
// alike.
#pragma once

#include "video/PictureBuffer.h"

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <vector>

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
};

// Bilinear scaling of B, G, R rows (stride in bytes, negative for rows stored
// bottom-up) into a Format_RGB32 image of any size.
void ScaleBgr24(const std::uint8_t* src, std::ptrdiff_t stride, int width, int height, QImage& dst);

// One icon from its skin pair: the mask (black where the icon shows) and the
// image (the icon on black), as a premultiplied image that draws the same as
// the mask ANDed and the image ORed onto the picture.
QImage CombineIconPair(const QImage& mask, const QImage& image);

} // namespace GridPainter
