#include "video/VideoGridPainter.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#define K5_GRID_SSE2 1
#endif

namespace GridPainter {

namespace {

// Source sample and weight (in 1/256) for each target column or row: the
// target pixel's centre mapped into the source, clamped to its edges.
struct Tap
{
    int index;
    int weight; // of the sample after index
};

void MakeTaps(int srcLen, int dstLen, std::vector<Tap>& taps)
{
    taps.resize(static_cast<std::size_t>(dstLen));
    const std::int64_t maxPos = std::int64_t(srcLen - 1) * 256;
    for (int i = 0; i < dstLen; ++i) {
        std::int64_t pos = ((2 * std::int64_t(i) + 1) * srcLen * 256) / (2 * std::int64_t(dstLen)) - 128;
        pos = std::clamp<std::int64_t>(pos, 0, maxPos);
        int index = static_cast<int>(pos >> 8);
        int weight = static_cast<int>(pos & 255);
        if (srcLen > 1 && index >= srcLen - 1) {
            index = srcLen - 2;
            weight = 256;
        }
        if (srcLen == 1) {
            index = 0;
            weight = 0;
        }
        taps[static_cast<std::size_t>(i)] = Tap{index, weight};
    }
}

// out[i] = a[i] x w0 + b[i] x w1 for 8-bit samples and weights summing to 256.
void BlendRows(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, int w0, int w1,
               std::uint16_t* __restrict out, int count)
{
    int i = 0;
#if K5_GRID_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i m0 = _mm_set1_epi16(static_cast<short>(w0));
    const __m128i m1 = _mm_set1_epi16(static_cast<short>(w1));
    for (; i + 16 <= count; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // 255 x 256 fits the unsigned 16 bits; the low half of the products is all of them.
        const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), m0),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), m1));
        const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), m0),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), m1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), hi);
    }
#endif
    for (; i < count; ++i)
        out[i] = static_cast<std::uint16_t>(a[i] * w0 + b[i] * w1);
}

} // namespace

void ScaleBgr24(const std::uint8_t* src, std::ptrdiff_t stride, int width, int height, QImage& dst)
{
    const int dw = dst.width();
    const int dh = dst.height();
    if (!src || width <= 0 || height <= 0 || dw <= 0 || dh <= 0)
        return;
    thread_local std::vector<Tap> xs;
    thread_local std::vector<Tap> ys;
    thread_local std::vector<std::uint16_t> row;
    MakeTaps(width, dw, xs);
    MakeTaps(height, dh, ys);
    const int line = width * 3;
    // One spare pixel so the right tap of the last column stays inside.
    row.resize(static_cast<std::size_t>(line) + 3);
    std::uint16_t* const blended = row.data();
    for (int y = 0; y < dh; ++y) {
        // Vertical pass: the two source rows blended into 16-bit samples
        // (x 256), a plain loop the compiler turns into vector code.
        const Tap ty = ys[static_cast<std::size_t>(y)];
        const std::uint8_t* r0 = src + stride * ty.index;
        const std::uint8_t* r1 = height > 1 ? r0 + stride : r0;
        const int wy1 = ty.weight;
        const int wy0 = 256 - wy1;
        BlendRows(r0, r1, wy0, wy1, blended, line);
        blended[line] = blended[line - 3];
        blended[line + 1] = blended[line - 2];
        blended[line + 2] = blended[line - 1];

        // Horizontal pass: two taps per target pixel.
        auto* out = reinterpret_cast<std::uint32_t*>(dst.scanLine(y));
        for (int x = 0; x < dw; ++x) {
            const Tap tx = xs[static_cast<std::size_t>(x)];
            const int wx1 = tx.weight;
            const int wx0 = 256 - wx1;
            const std::uint16_t* a = blended + 3 * tx.index;
            const std::uint32_t b = (std::uint32_t(a[0] * wx0 + a[3] * wx1) + 32768u) >> 16;
            const std::uint32_t g = (std::uint32_t(a[1] * wx0 + a[4] * wx1) + 32768u) >> 16;
            const std::uint32_t r = (std::uint32_t(a[2] * wx0 + a[5] * wx1) + 32768u) >> 16;
            out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
}

QImage CellImagePool::Take(const QSize& size)
{
    QImage found;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_spare.rbegin(); it != m_spare.rend(); ++it)
            if (it->size() == size) {
                found = std::move(*it);
                m_spare.erase(std::next(it).base());
                break;
            }
    }
    // Spares of other sizes stay: a layout has cells of more than one size.
    if (found.isNull())
        found = QImage(size, QImage::Format_RGB32);
    return found;
}

void CellImagePool::Give(QImage image)
{
    if (image.isNull() || !image.isDetached() || image.format() != QImage::Format_RGB32)
        return;
    QImage dropped;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_limit == 0)
        return;
    if (m_spare.size() >= m_limit) {
        dropped = std::move(m_spare.front());
        m_spare.erase(m_spare.begin());
    }
    m_spare.push_back(std::move(image));
}

void CellImagePool::Clear()
{
    std::vector<QImage> dropped;
    std::lock_guard<std::mutex> lock(m_lock);
    dropped.swap(m_spare);
}

std::size_t CellImagePool::Spares() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_spare.size();
}

namespace {

#if K5_GRID_SSE2 && defined(__x86_64__) && defined(__GNUC__)
#define K5_GRID_AVX512 1
// One row with 64-byte stores past the caches: each store writes a whole
// cache line, which this copy's part of painting needs about a quarter less
// time for than 16-byte ones (measured in bench/grid_paint).
__attribute__((target("avx512f"))) void CopyRowAvx512(const std::uint8_t* src, std::uint8_t* dst,
                                                      std::size_t bytes)
{
    std::size_t i = 0;
    while (i < bytes && (reinterpret_cast<std::uintptr_t>(dst + i) & 63) != 0) {
        std::memcpy(dst + i, src + i, 4);
        i += 4;
    }
    for (; i + 64 <= bytes; i += 64)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i), _mm512_loadu_si512(src + i));
    if (i < bytes)
        std::memcpy(dst + i, src + i, bytes - i);
}

bool HasAvx512()
{
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}
#endif

// The copy chosen for this process (-1: the widest the machine runs).
std::atomic<int> g_rowCopy{-1};

RowCopy ChosenRowCopy()
{
    const int chosen = g_rowCopy.load(std::memory_order_relaxed);
    return chosen < 0 ? RunnableRowCopies().front() : static_cast<RowCopy>(chosen);
}

// One row, its stores past the caches where the target allows.
void CopyRow(const std::uint8_t* src, std::uint8_t* dst, std::size_t bytes, RowCopy how)
{
#if K5_GRID_AVX512
    if (how == RowCopy::Avx512) {
        CopyRowAvx512(src, dst, bytes);
        return;
    }
#endif
#if K5_GRID_SSE2
    if (how == RowCopy::Plain) {
        std::memcpy(dst, src, bytes);
        return;
    }
    std::size_t i = 0;
    // Pixels are 4-byte aligned; streaming stores take 16.
    while (i < bytes && (reinterpret_cast<std::uintptr_t>(dst + i) & 15) != 0) {
        std::memcpy(dst + i, src + i, 4);
        i += 4;
    }
    for (; i + 64 <= bytes; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
    }
    for (; i + 16 <= bytes; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    if (i < bytes)
        std::memcpy(dst + i, src + i, bytes - i);
#else
    (void)how;
    std::memcpy(dst, src, bytes);
#endif
}

// Rounded as the painter rounds the edges of a fill: halves up.
int RoundEdge(double v)
{
    return static_cast<int>(std::floor(v + 0.5));
}

} // namespace

std::vector<RowCopy> RunnableRowCopies()
{
    std::vector<RowCopy> out;
#if K5_GRID_AVX512
    if (HasAvx512())
        out.push_back(RowCopy::Avx512);
#endif
#if K5_GRID_SSE2
    out.push_back(RowCopy::Sse2);
#endif
    out.push_back(RowCopy::Plain);
    return out;
}

bool UseRowCopy(RowCopy copy)
{
    const std::vector<RowCopy> runnable = RunnableRowCopies();
    if (std::find(runnable.begin(), runnable.end(), copy) == runnable.end())
        return false;
    g_rowCopy.store(static_cast<int>(copy), std::memory_order_relaxed);
    return true;
}

void UseBestRowCopy()
{
    g_rowCopy.store(-1, std::memory_order_relaxed);
}

bool PainterMapping(const QPainter& p, DeviceMapping& m)
{
    m = DeviceMapping{};
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || t.m11() < 1.0)
        return false;
    m.scale = t.m11();
    m.dx = t.dx();
    m.dy = t.dy();
    return true;
}

QRect DeviceRect(const DeviceMapping& m, const QRect& logical)
{
    const int left = RoundEdge(logical.x() * m.scale + m.dx);
    const int top = RoundEdge(logical.y() * m.scale + m.dy);
    const int right = RoundEdge((logical.x() + logical.width()) * m.scale + m.dx);
    const int bottom = RoundEdge((logical.y() + logical.height()) * m.scale + m.dy);
    return QRect(left, top, right - left, bottom - top);
}

QPointF PictureOrigin(const DeviceMapping& m, const QPoint& at)
{
    // The painter maps the origin to within a rounding error of a whole
    // device pixel, far from the halves where its rounding could go either
    // way, so every way it draws an image lands on that pixel.
    const QRect device = DeviceRect(m, QRect(at, QSize(1, 1)));
    return QPointF((device.left() - m.dx) / m.scale, (device.top() - m.dy) / m.scale);
}

bool CopyCellPicture(QPainter& p, const QPoint& at, const QImage& picture)
{
    if (picture.isNull() || picture.format() != QImage::Format_RGB32)
        return false;
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || p.opacity() != 1.0 ||
        (p.compositionMode() != QPainter::CompositionMode_SourceOver &&
         p.compositionMode() != QPainter::CompositionMode_Source) ||
        p.hasClipping())
        return false;
    DeviceMapping m;
    if (!PainterMapping(p, m) || m.scale != picture.devicePixelRatio())
        return false;
    // A smooth transform may blend the edge pixels with what lies outside
    // when the painter scales.
    if (m.scale != 1.0 && p.testRenderHint(QPainter::SmoothPixmapTransform))
        return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format f = image->format();
    if ((f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 &&
         f != QImage::Format_ARGB32_Premultiplied) ||
        !image->isDetached())
        return false;
    const QRect target(DeviceRect(m, QRect(at, QSize(1, 1))).topLeft(), picture.size());
    // What drawing would write: the picture inside the system clip (all of
    // the image when there is none) and the image.
    const QRegion clip = engine->systemClip();
    const QRect bounds = image->rect();
    // Unshared (checked above): bits() makes no copy.
    std::uint8_t* const bits = image->bits();
    const qsizetype line = image->bytesPerLine();
    const RowCopy how = ChosenRowCopy();
    const auto copy = [&](const QRect& area) {
        const QRect part = area & target & bounds;
        if (part.isEmpty())
            return;
        const std::size_t bytes = std::size_t(part.width()) * 4;
        const int sx = part.left() - target.left();
        const int sy = part.top() - target.top();
        for (int y = 0; y < part.height(); ++y)
            CopyRow(picture.constScanLine(sy + y) + std::size_t(sx) * 4,
                    bits + line * (part.top() + y) + std::size_t(part.left()) * 4, bytes, how);
    };
    if (clip.isEmpty())
        copy(bounds);
    else
        for (const QRect& r : clip)
            copy(r);
#if K5_GRID_SSE2
    _mm_sfence();
#endif
    return true;
}

QRect CaptionInk(const QImage& caption)
{
    if (caption.format() != QImage::Format_ARGB32_Premultiplied)
        return caption.rect();
    QRect ink;
    for (int y = 0; y < caption.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(caption.constScanLine(y));
        int first = 0;
        while (first < caption.width() && row[first] == 0)
            ++first;
        if (first == caption.width())
            continue;
        int last = caption.width() - 1;
        while (row[last] == 0)
            --last;
        ink |= QRect(first, y, last - first + 1, 1);
    }
    return ink;
}

void BlendCaption(QImage& picture, const QPoint& at, const QImage& caption, const QRect& part)
{
    if (caption.format() != QImage::Format_ARGB32_Premultiplied || picture.depth() != 32 ||
        !caption.rect().contains(part) || !picture.rect().contains(part.translated(at)))
        return;
    // Each channel times a / 255, rounded as the painter rounds it.
    const auto byteMul = [](std::uint32_t x, std::uint32_t a) {
        std::uint32_t t = (x & 0xFF00FFu) * a;
        t = ((t + ((t >> 8) & 0xFF00FFu) + 0x800080u) >> 8) & 0xFF00FFu;
        x = ((x >> 8) & 0xFF00FFu) * a;
        x = (x + ((x >> 8) & 0xFF00FFu) + 0x800080u) & 0xFF00FF00u;
        return x | t;
    };
    std::uint8_t* const rows = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(caption.constScanLine(y));
        auto* dst = reinterpret_cast<std::uint32_t*>(rows + stride * (at.y() + y)) + at.x();
        for (int x = part.left(); x <= part.right(); ++x) {
            const std::uint32_t s = src[x];
            if (s == 0)
                continue;
            dst[x] = s >= 0xFF000000u ? s : s + byteMul(dst[x], 255u - (s >> 24));
        }
    }
}

bool DrawCellPicture(QPainter& p, const QPoint& at, const QImage& picture)
{
    if (CopyCellPicture(p, at, picture))
        return true;
    DeviceMapping m;
    if (PainterMapping(p, m))
        p.drawImage(PictureOrigin(m, at), picture);
    else
        p.drawImage(at, picture);
    return false;
}

CellRenderer::~CellRenderer()
{
    sws_freeContext(m_sws);
}

bool CellRenderer::Render(const PictureBuffer::View& picture, QImage& cell)
{
    if (!picture.data || cell.isNull() || cell.format() != QImage::Format_RGB32)
        return false;
    const int w = picture.width;
    const int h = picture.height;
    if (PictureBuffer::PictureBytes(w, h, picture.format) == 0)
        return false;
    int first = 0;
    int rows = 0;
    PictureCropRows(h, first, rows);
    // A cell at most half as tall as the shown rows reads every other row:
    // half the work, and one field of an interlaced picture, free of combing.
    const int step = cell.height() * 2 <= rows ? 2 : 1;
    const int outRows = rows / step;
    if (outRows <= 0)
        return false;

    if (picture.format == PictureBuffer::kFormatBgr24) {
        // Stored bottom-up: picture row r is memory row h - 1 - r.
        const std::ptrdiff_t line = std::ptrdiff_t(w) * 3;
        const std::uint8_t* top = picture.data + line * (h - 1 - first);
        ScaleBgr24(top, -line * step, w, outRows, cell);
        return true;
    }

    // YUV 4:2:0 from the first shown row (even, so the chroma rows line up);
    // the field's rows read every other chroma row as well.
    const std::uint8_t* y = picture.data;
    const std::uint8_t* u = y + std::size_t(w) * h;
    const std::uint8_t* v = u + std::size_t(w / 2) * (h / 2);
    const std::uint8_t* src[4] = {y + std::size_t(w) * first, u + std::size_t(w / 2) * (first / 2),
                                  v + std::size_t(w / 2) * (first / 2), nullptr};
    const int srcStride[4] = {w * step, (w / 2) * step, (w / 2) * step, 0};
    // libswscale's vector code takes even widths only; an odd one runs
    // about three times slower. A cell of odd width gets the picture one
    // column narrower and its last column once more.
    const int width = cell.width() > 1 ? cell.width() & ~1 : cell.width();
    // Asking libswscale whether its context still fits reads back every
    // option it has; the sizes alone tell.
    const std::array<int, 4> sizes{w, outRows, width, cell.height()};
    if (!m_sws || sizes != m_swsSizes) {
        m_sws = sws_getCachedContext(m_sws, w, outRows, AV_PIX_FMT_YUV420P, width, cell.height(),
                                     AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
        m_swsSizes = sizes;
    }
    if (!m_sws)
        return false;
    std::uint8_t* dst[4] = {cell.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(cell.bytesPerLine()), 0, 0, 0};
    if (sws_scale(m_sws, src, srcStride, 0, outRows, dst, dstStride) != cell.height())
        return false;
    if (width != cell.width())
        for (int y = 0; y < cell.height(); ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(cell.scanLine(y));
            line[width] = line[width - 1];
        }
    return true;
}

QImage CombineIconPair(const QImage& mask, const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    const QImage msk = mask.isNull() ? QImage() : mask.convertToFormat(QImage::Format_RGB32);
    QImage out(img.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        const auto* m =
            msk.isNull() || y >= msk.height() ? nullptr : reinterpret_cast<const QRgb*>(msk.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // Where the mask is white the picture stays; where it is black the
            // image replaces it. The image is already dark where it is thin.
            int alpha = 255;
            if (m && x < msk.width())
                alpha = 255 - qGray(m[x]);
            const int r = std::min(qRed(src[x]), alpha);
            const int g = std::min(qGreen(src[x]), alpha);
            const int b = std::min(qBlue(src[x]), alpha);
            dst[x] = qRgba(r, g, b, alpha);
        }
    }
    return out;
}

} // namespace GridPainter
