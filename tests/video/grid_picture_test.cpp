// The channel picture store between a decode worker and the painter, the
// pool of cell pictures, and the picture preparation done on the picture
// being written.
#include "video/PictureBuffer.h"
#include "video/VideoGridPainter.h"

#include <QPaintEngine>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int kYuv = PictureBuffer::kFormatYuv420;
constexpr int kRgb = PictureBuffer::kFormatBgr24;

TEST(GridPictureBuffer, SizesThatFit)
{
    EXPECT_EQ(PictureBuffer::kCapacity, 1244160u);
    EXPECT_EQ(PictureBuffer::PictureBytes(704, 576, kYuv), 608256u);
    EXPECT_EQ(PictureBuffer::PictureBytes(720, 576, kRgb), 1244160u);
    EXPECT_EQ(PictureBuffer::PictureBytes(720, 577, kRgb), 0u);
    EXPECT_EQ(PictureBuffer::PictureBytes(353, 288, kYuv), 0u) << "odd YUV width";
    EXPECT_EQ(PictureBuffer::PictureBytes(352, 288, 7), 0u);
    EXPECT_EQ(PictureBuffer::PictureBytes(0, 288, kRgb), 0u);
    EXPECT_EQ(PictureBuffer::PictureBytes(1920, 1080, kYuv), 0u);
}

TEST(GridPictureBuffer, PublishedPictureIsWhatWasWritten)
{
    PictureBuffer pb;
    EXPECT_EQ(pb.Acquire().data, nullptr) << "nothing published yet";

    std::memset(pb.WriteBuffer(), 1, 352 * 288 * 3 / 2);
    ASSERT_TRUE(pb.Publish(352, 288, kYuv));
    std::memset(pb.WriteBuffer(), 2, 352 * 288 * 3 / 2);
    ASSERT_TRUE(pb.Publish(352, 240, kYuv));
    EXPECT_FALSE(pb.Publish(351, 240, kYuv));

    PictureBuffer::View v = pb.Acquire();
    ASSERT_NE(v.data, nullptr);
    EXPECT_EQ(v.data[0], 2) << "the latest of two publications";
    EXPECT_EQ(v.width, 352);
    EXPECT_EQ(v.height, 240);
    EXPECT_EQ(v.serial, 2u);
    EXPECT_EQ(pb.PublishCount(), 2u);

    // Writing the next picture never touches the one being painted.
    std::memset(pb.WriteBuffer(), 3, PictureBuffer::kCapacity);
    EXPECT_EQ(v.data[0], 2);
    EXPECT_EQ(pb.Acquire().serial, 2u) << "no new picture: the same one again";
    ASSERT_TRUE(pb.Publish(352, 288, kYuv));
    std::memset(pb.WriteBuffer(), 4, PictureBuffer::kCapacity);
    EXPECT_EQ(v.data[0], 2);

    std::vector<std::uint8_t> copy;
    int w = 0, h = 0, f = 0;
    ASSERT_TRUE(pb.CopyLatest(copy, w, h, f));
    EXPECT_EQ(copy.size(), 352u * 288 * 3 / 2);
    EXPECT_EQ(copy[0], 3);
    EXPECT_EQ(f, kYuv);
    EXPECT_EQ(pb.Acquire().data[0], 3);

    pb.ClearWrite();
    EXPECT_EQ(pb.WriteBuffer()[0], 0);
}

// A worker publishing as fast as it can while the painter reads: every
// picture the painter gets is whole (one value in every byte) and pictures
// only move forward.
TEST(GridPictureBuffer, PainterNeverSeesAHalfWrittenPicture)
{
    PictureBuffer pb;
    constexpr int kW = 176, kH = 144;
    constexpr std::size_t kBytes = kW * kH * 3 / 2;
    constexpr int kPictures = 3000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int k = 1; k <= kPictures; ++k) {
            std::uint8_t* p = pb.WriteBuffer();
            for (std::size_t i = 0; i < kBytes; ++i)
                p[i] = static_cast<std::uint8_t>(k);
            pb.Publish(kW, kH, kYuv);
        }
        done = true;
    });
    std::uint64_t last = 0;
    int torn = 0;
    int reads = 0;
    while (!done || last < kPictures) {
        const PictureBuffer::View v = pb.Acquire();
        if (!v.data)
            continue;
        ASSERT_GE(v.serial, last);
        last = v.serial;
        const std::uint8_t value = v.data[0];
        for (std::size_t i = 0; i < kBytes; ++i)
            if (v.data[i] != value) {
                ++torn;
                break;
            }
        EXPECT_EQ(value, static_cast<std::uint8_t>(v.serial));
        ++reads;
    }
    worker.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(last, std::uint64_t(kPictures));
}

// Cell pictures go back to the pool after use and come out again for a cell
// of their size; one that the painter (or a grab) still holds is never handed
// out to be drawn over; the pool keeps a few, dropping the oldest, which after
// a layout change are of sizes no longer shown.
TEST(GridCellImages, ReusedBySizeNeverWhileHeldAndFew)
{
    using GridPainter::CellImagePool;
    const QSize small(200, 134), large(404, 272), full(815, 548);
    CellImagePool pool(2);

    QImage a = pool.Take(small);
    ASSERT_EQ(a.size(), small);
    EXPECT_EQ(a.format(), QImage::Format_RGB32);
    EXPECT_TRUE(a.isDetached());
    const uchar* aBits = a.constBits();
    QImage b = pool.Take(large);
    const uchar* bBits = b.constBits();
    pool.Give(std::move(a));
    pool.Give(std::move(b));
    EXPECT_EQ(pool.Spares(), 2u);
    EXPECT_EQ(pool.Take(small).constBits(), aBits) << "the kept image of that size";
    QImage again = pool.Take(large);
    EXPECT_EQ(again.constBits(), bBits);
    EXPECT_EQ(pool.Spares(), 0u);

    // Shown elsewhere: not kept, and what the holder sees is never drawn over.
    const QImage shown = again;
    pool.Give(again);
    EXPECT_EQ(pool.Spares(), 0u);
    QImage next = pool.Take(large);
    EXPECT_NE(next.constBits(), shown.constBits());
    next.fill(Qt::red);
    EXPECT_NE(shown.pixel(0, 0), QColor(Qt::red).rgb());
    pool.Give(QImage(small, QImage::Format_ARGB32)); // not a cell picture
    EXPECT_EQ(pool.Spares(), 0u);

    // At most two kept; more push out the oldest.
    QImage first(small, QImage::Format_RGB32);
    QImage second(small, QImage::Format_RGB32);
    const uchar* secondBits = second.constBits();
    const uchar* nextBits = next.constBits();
    pool.Give(std::move(first));
    pool.Give(std::move(second));
    pool.Give(std::move(next));
    EXPECT_EQ(pool.Spares(), 2u);
    // A size kept by none: a new image; the spares stay, as a layout has
    // cells of more than one size.
    EXPECT_EQ(pool.Take(full).size(), full);
    EXPECT_EQ(pool.Spares(), 2u);
    EXPECT_EQ(pool.Take(large).constBits(), nextBits);
    EXPECT_EQ(pool.Take(small).constBits(), secondBits);
    EXPECT_EQ(pool.Spares(), 0u) << "the oldest went";

    CellImagePool none(0);
    none.Give(QImage(small, QImage::Format_RGB32));
    EXPECT_EQ(none.Spares(), 0u);
}

// A cell picture, made at its cell's size in device pixels with the device
// pixel ratio, copied into the painter's image lands where drawing it would,
// pixel for pixel, at each device pixel ratio: also through a translation of
// whole or part pixels and inside the system clip (what a widget's paint
// covers) only. Drawing it, in turn, puts each picture pixel on one device
// pixel from where its cell begins, whatever the ratio's fractions. Where a
// copy would not give what drawing gives (a blend, another scale or picture
// ratio, a clip of the painter, another device or format) nothing is copied
// and the caller draws.
TEST(GridCellImages, CopiedWhereDrawingWouldPutItOrNotAtAll)
{
    using GridPainter::DeviceMapping;
    struct Case
    {
        const char* name;
        QImage::Format device;
        std::function<void(QPainter&)> setUp;
        QRegion systemClip; // in device pixels; none when empty
        bool copies;
        bool ownRatio = true; // the picture carries the device's ratio
    };
    const auto none = [](QPainter&) {};
    const Case cases[] = {
        {"plain", QImage::Format_RGB32, none, {}, true},
        {"translated", QImage::Format_RGB32, [](QPainter& p) { p.translate(13, 6); }, {}, true},
        {"translated by part of a pixel",
         QImage::Format_RGB32,
         [](QPainter& p) { p.translate(0.5, 0.3); },
         {},
         true},
        {"premultiplied device", QImage::Format_ARGB32_Premultiplied, none, {}, true},
        {"device with alpha", QImage::Format_ARGB32, none, {}, true},
        {"source composition",
         QImage::Format_RGB32,
         [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Source); },
         {},
         true},
        {"system clip holds it", QImage::Format_RGB32, none, QRegion(0, 0, 400, 200), true},
        {"system clip of rectangles together", QImage::Format_RGB32, none,
         QRegion(0, 0, 24, 200) + QRegion(24, 0, 376, 19) + QRegion(24, 19, 376, 181), true},
        {"system clip cuts it", QImage::Format_RGB32, none, QRegion(0, 0, 30, 200) + QRegion(40, 20, 9, 7),
         true},
        {"half transparent", QImage::Format_RGB32, [](QPainter& p) { p.setOpacity(0.5); }, {}, false},
        {"scaled, the picture made at that scale",
         QImage::Format_RGB32,
         [](QPainter& p) { p.scale(2, 2); },
         {},
         true},
        {"scaled unevenly", QImage::Format_RGB32, [](QPainter& p) { p.scale(2, 1.5); }, {}, false},
        {"rotated", QImage::Format_RGB32, [](QPainter& p) { p.rotate(90); }, {}, false},
        {"picture of another ratio", QImage::Format_RGB32, none, {}, false, false},
        {"clipped", QImage::Format_RGB32, [](QPainter& p) { p.setClipRect(0, 0, 15, 15); }, {}, false},
        {"16-bit device", QImage::Format_RGB16, none, {}, false},
    };
    // Cells whose edges fall on every quarter of a device pixel.
    const QPoint positions[] = {{9, 4}, {10, 5}, {11, 6}, {12, 7}};
    const QSize cellSize(37, 23);
    for (const double ratio : {1.0, 1.25, 1.5, 2.0}) {
        for (const Case& c : cases) {
            for (const QPoint& at : positions) {
                SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", " << c.name << ", cell at "
                                                << at.x() << ", " << at.y());
                QImage copied(int(200 * ratio), int(100 * ratio), c.device);
                copied.setDevicePixelRatio(ratio);
                copied.fill(Qt::darkCyan);
                QImage drawn = copied;
                drawn.detach();

                DeviceMapping m;
                bool mapped = false;
                QImage picture;
                const auto paint = [&](QImage& target, bool copy) {
                    if (!c.systemClip.isEmpty())
                        target.paintEngine()->setSystemClip(c.systemClip);
                    bool result = false;
                    {
                        QPainter p(&target);
                        c.setUp(p);
                        mapped = GridPainter::PainterMapping(p, m);
                        if (picture.isNull()) {
                            const QRect device = GridPainter::DeviceRect(m, QRect(at, cellSize));
                            picture = QImage(device.size(), QImage::Format_RGB32);
                            for (int y = 0; y < picture.height(); ++y)
                                for (int x = 0; x < picture.width(); ++x)
                                    picture.setPixel(x, y, qRgb(x * 6, y * 11, (x * y) & 0xFF));
                            picture.setDevicePixelRatio(c.ownRatio ? m.scale : (ratio == 1.0 ? 2.0 : 1.0));
                        }
                        if (copy)
                            result = GridPainter::CopyCellPicture(p, at, picture);
                        if (!result)
                            p.drawImage(mapped ? GridPainter::PictureOrigin(m, at) : QPointF(at), picture);
                    }
                    target.paintEngine()->setSystemClip(QRegion());
                    return result;
                };
                const bool result = paint(copied, true);
                paint(drawn, false);
                EXPECT_EQ(result, c.copies);
                ASSERT_EQ(copied, drawn);
                if (!c.copies)
                    continue;
                // One picture pixel to one device pixel, from where the cell
                // begins on the device, as far as the system clip lets it.
                const QRect device = GridPainter::DeviceRect(m, QRect(at, cellSize));
                ASSERT_EQ(device.size(), picture.size());
                int apart = 0;
                for (int y = 0; y < drawn.height(); ++y)
                    for (int x = 0; x < drawn.width(); ++x) {
                        const bool shown = device.contains(x, y) &&
                                           (c.systemClip.isEmpty() || c.systemClip.contains(QPoint(x, y)));
                        const QRgb want = shown ? picture.pixel(x - device.left(), y - device.top())
                                                : QColor(Qt::darkCyan).rgb();
                        apart += (drawn.pixel(x, y) | 0xFF000000) != want;
                    }
                EXPECT_EQ(apart, 0) << "pixels away from the picture's own";
            }
        }
    }
    QImage argb(37, 23, QImage::Format_ARGB32);
    argb.fill(Qt::red);
    QImage device(200, 100, QImage::Format_RGB32);
    QPainter p(&device);
    EXPECT_FALSE(GridPainter::CopyCellPicture(p, QPoint(9, 4), argb)) << "a picture with alpha is drawn";
}

// Each way of copying a row this machine can run, made to run (the widest
// is otherwise the only one a machine ever takes): rows of every length
// around the 4-, 16- and 64-byte steps, landing at every alignment the
// stores meet, give what drawing gives.
TEST(GridCellImages, EveryRowCopyThisMachineRuns)
{
    using GridPainter::RowCopy;
    struct Restore
    {
        ~Restore() { GridPainter::UseBestRowCopy(); }
    } restore;
    const std::vector<RowCopy> runnable = GridPainter::RunnableRowCopies();
    ASSERT_FALSE(runnable.empty());
    EXPECT_EQ(runnable.back(), RowCopy::Plain);
#if defined(__SSE2__)
    EXPECT_NE(std::find(runnable.begin(), runnable.end(), RowCopy::Sse2), runnable.end())
        << "the 16-byte copy never runs here";
#endif
    if (std::find(runnable.begin(), runnable.end(), RowCopy::Avx512) == runnable.end()) {
        EXPECT_FALSE(GridPainter::UseRowCopy(RowCopy::Avx512));
    }

    for (const RowCopy copy : runnable) {
        SCOPED_TRACE(static_cast<int>(copy));
        ASSERT_TRUE(GridPainter::UseRowCopy(copy));
        for (const int width : {1, 3, 4, 5, 15, 16, 17, 19, 20, 31, 32, 33, 37, 48, 64, 65, 83}) {
            for (const int x : {0, 1, 2, 3, 5, 13, 16}) {
                SCOPED_TRACE(testing::Message() << "width " << width << " at " << x);
                QImage picture(width, 3, QImage::Format_RGB32);
                for (int y = 0; y < picture.height(); ++y)
                    for (int i = 0; i < width; ++i)
                        picture.setPixel(i, y, qRgb(i * 3, y * 70 + i, (i * 29) & 0xFF));
                QImage copied(120, 6, QImage::Format_RGB32);
                copied.fill(Qt::darkCyan);
                QImage drawn = copied;
                drawn.detach();
                {
                    QPainter p(&copied);
                    ASSERT_TRUE(GridPainter::CopyCellPicture(p, QPoint(x, 2), picture));
                }
                {
                    QPainter p(&drawn);
                    p.drawImage(QPoint(x, 2), picture);
                }
                ASSERT_EQ(copied, drawn);
            }
        }
    }
}

// A cell's device pixels as the painter fills them: each edge rounded (the
// halves up), so cells side by side share their edges and a cell picture of
// that size covers the cell exactly.
TEST(GridCellImages, CellsInDevicePixels)
{
    using GridPainter::DeviceMapping;
    EXPECT_EQ(GridPainter::DeviceRect(DeviceMapping{}, QRect(9, 4, 37, 23)), QRect(9, 4, 37, 23));
    EXPECT_EQ(GridPainter::DeviceRect(DeviceMapping{1.0, 13, 6}, QRect(9, 4, 37, 23)), QRect(22, 10, 37, 23));
    EXPECT_EQ(GridPainter::DeviceRect(DeviceMapping{2.0, 0, 0}, QRect(9, 4, 37, 23)), QRect(18, 8, 74, 46));
    // 1.25: 11.25 .. 57.5 and 5 .. 33.75.
    EXPECT_EQ(GridPainter::DeviceRect(DeviceMapping{1.25, 0, 0}, QRect(9, 4, 37, 23)), QRect(11, 5, 47, 29));
    // 1.5 through a translation of 46.25: 59.75 .. 115.25.
    EXPECT_EQ(GridPainter::DeviceRect(DeviceMapping{1.5, 46.25, 0}, QRect(9, 4, 37, 23)).left(), 60);
    EXPECT_EQ(GridPainter::DeviceRect(DeviceMapping{1.5, 46.25, 0}, QRect(9, 4, 37, 23)).width(), 55);
    for (const double ratio : {1.0, 1.25, 1.5, 2.0}) {
        const DeviceMapping m{ratio, 0.5, 0.25};
        for (int x = 0; x < 8; ++x) {
            const QRect a = GridPainter::DeviceRect(m, QRect(x, x, 203, 101));
            const QRect b = GridPainter::DeviceRect(m, QRect(x + 203, x + 101, 201, 99));
            EXPECT_EQ(a.right() + 1, b.left()) << ratio << " at " << x;
            EXPECT_EQ(a.bottom() + 1, b.top()) << ratio << " at " << x;
        }
    }
}

// A caption blended into a cell picture gives, bit for bit, what the painter
// gives drawing it over the same picture: every alpha over dark, light and
// mixed pixels, clear pixels untouched, and only the part asked for.
TEST(GridCellImages, CaptionsBlendedAsThePainterDrawsThem)
{
    QImage caption(256, 4, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < caption.height(); ++y)
        for (int a = 0; a < 256; ++a) {
            // Premultiplied: no channel above the alpha.
            const int g = a, r = (a * (y + 1)) / 5, b = (a * (3 - y)) / 4;
            reinterpret_cast<QRgb*>(caption.scanLine(y))[a] = qRgba(r, g, b, a);
        }
    const QRgb grounds[] = {0xFF000000u, 0xFFFFFFFFu, 0xFF12A7F3u, 0xFF808080u};
    for (const QRgb ground : grounds) {
        SCOPED_TRACE(testing::Message() << std::hex << ground);
        QImage picture(300, 10, QImage::Format_RGB32);
        picture.fill(ground);
        QImage drawn = picture.copy();
        {
            QPainter p(&drawn);
            p.drawImage(QPoint(20, 3), caption);
        }
        GridPainter::BlendCaption(picture, QPoint(20, 3), caption, caption.rect());
        int apart = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                apart += picture.pixel(x, y) != drawn.pixel(x, y);
        EXPECT_EQ(apart, 0) << "pixels unlike the painter's";
    }

    // The ink: the part that is not clear, and only that part is blended.
    QImage sparse(40, 20, QImage::Format_ARGB32_Premultiplied);
    sparse.fill(Qt::transparent);
    sparse.setPixel(7, 5, qRgba(0, 200, 0, 200));
    sparse.setPixel(30, 12, qRgba(0, 255, 0, 255));
    EXPECT_EQ(GridPainter::CaptionInk(sparse), QRect(QPoint(7, 5), QPoint(30, 12)));
    QImage clear(8, 8, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    EXPECT_TRUE(GridPainter::CaptionInk(clear).isEmpty());
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(0xFF102030u);
    GridPainter::BlendCaption(picture, QPoint(0, 0), sparse, QRect(0, 0, 20, 20));
    EXPECT_NE(picture.pixel(7, 5), 0xFF102030u);
    EXPECT_EQ(picture.pixel(30, 12), 0xFF102030u) << "outside the part asked for";
    // A part that would reach past the picture writes nothing.
    const QImage before = picture.copy();
    GridPainter::BlendCaption(picture, QPoint(25, 0), sparse, GridPainter::CaptionInk(sparse));
    EXPECT_EQ(picture, before);
}

// Rows of a 2-pixel-wide RGB picture numbered r + 1, in the low and high
// bytes of each pair of bytes.
std::vector<std::uint8_t> NumberedRows(int height, int width = 2)
{
    const std::size_t line = std::size_t(width) * 3;
    std::vector<std::uint8_t> pic(line * height);
    for (int r = 0; r < height; ++r)
        for (std::size_t i = 0; i < line; ++i)
            pic[line * r + i] = static_cast<std::uint8_t>(i % 2 ? (r + 1) >> 8 : (r + 1) & 0xFF);
    return pic;
}

std::vector<int> RowIds(const std::vector<std::uint8_t>& pic, int height, int width = 2)
{
    const std::size_t line = std::size_t(width) * 3;
    std::vector<int> ids;
    for (int r = 0; r < height; ++r)
        ids.push_back((pic[line * r] | pic[line * r + 1] << 8) - 1);
    return ids;
}

TEST(GridPicturePrep, FlipTurnsBottomUpAndWeavesSplitFields)
{
    std::vector<std::uint8_t> scratch;
    auto pic = NumberedRows(6);
    FlipRgbPicture(pic.data(), 2, 6, false, scratch);
    EXPECT_EQ(RowIds(pic, 6), (std::vector<int>{5, 4, 3, 2, 1, 0}));

    // Upper half rows 0-2 are the first field, lower rows 3-5 the second:
    // memory (bottom-up) rows 5, 3, 1 and 4, 2, 0.
    pic = NumberedRows(6);
    FlipRgbPicture(pic.data(), 2, 6, true, scratch);
    EXPECT_EQ(RowIds(pic, 6), (std::vector<int>{5, 2, 4, 1, 3, 0}));
}

TEST(GridPicturePrep, SplitFieldsByHeightViewAndModel)
{
    EXPECT_TRUE(PictureHasSplitFields(576, 0, true));
    EXPECT_TRUE(PictureHasSplitFields(480, 1, false));
    EXPECT_FALSE(PictureHasSplitFields(480, 1, true));
    EXPECT_TRUE(PictureHasSplitFields(576, 2, false));
    EXPECT_FALSE(PictureHasSplitFields(576, 3, false)) << "local playback";
    EXPECT_FALSE(PictureHasSplitFields(288, 1, false));
}

TEST(GridPicturePrep, DeinterlaceDoublesOrAverages)
{
    auto pic = NumberedRows(5);
    DeinterlacePicture(pic.data(), 2, 5, true, 0);
    EXPECT_EQ(RowIds(pic, 5), (std::vector<int>{0, 0, 2, 2, 4}));

    pic = NumberedRows(5);
    DeinterlacePicture(pic.data(), 2, 5, true, 1);
    // Rows 1 and 3 become the mean of their neighbours: (1 + 3) / 2 = 2 ->
    // id 1, (3 + 5) / 2 = 4 -> id 3; so only rounding shows.
    EXPECT_EQ(pic[6], (1 + 3) >> 1);
    EXPECT_EQ(pic[18], (3 + 5) >> 1);

    // A 576-line RGB picture from the decoder: woven while flipped, then line
    // doubled, every odd memory row equals the even row before it.
    std::vector<std::uint8_t> scratch;
    pic = NumberedRows(576);
    FlipRgbPicture(pic.data(), 2, 576, true, scratch);
    auto woven = RowIds(pic, 576);
    EXPECT_EQ(woven[0] - woven[1], 288) << "the fields alternate before deinterlacing";
    DeinterlacePicture(pic.data(), 2, 576, true, 0);
    auto ids = RowIds(pic, 576);
    for (int r = 0; r + 1 < 576; r += 2)
        ASSERT_EQ(ids[r + 1], ids[r]) << r;
}

TEST(GridPicturePrep, YuvFieldsWovenOrDoubled)
{
    // 4 x 8 YUV: Y rows 0-7, U and V 4 rows each; every row tagged.
    const int w = 4, h = 8;
    std::vector<std::uint8_t> pic(w * h * 3 / 2);
    auto tag = [&] {
        for (int r = 0; r < h; ++r)
            std::memset(pic.data() + w * r, 10 + r, w);
        for (int r = 0; r < h / 2; ++r) {
            std::memset(pic.data() + w * h + (w / 2) * r, 50 + r, w / 2);
            std::memset(pic.data() + w * h + (w / 2) * (h / 2) + (w / 2) * r, 90 + r, w / 2);
        }
    };
    auto yRows = [&] {
        std::vector<int> v;
        for (int r = 0; r < h; ++r)
            v.push_back(pic[w * r] - 10);
        return v;
    };
    auto vRows = [&] {
        std::vector<int> v;
        for (int r = 0; r < h / 2; ++r)
            v.push_back(pic[w * h + (w / 2) * (h / 2) + (w / 2) * r] - 90);
        return v;
    };
    std::vector<std::uint8_t> scratch;
    tag();
    WeaveYuvFields(pic.data(), w, h, false, scratch);
    EXPECT_EQ(yRows(), (std::vector<int>{0, 4, 1, 5, 2, 6, 3, 7}));
    EXPECT_EQ(vRows(), (std::vector<int>{0, 2, 1, 3}));
    tag();
    WeaveYuvFields(pic.data(), w, h, true, scratch);
    EXPECT_EQ(yRows(), (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3}));
}

} // namespace
