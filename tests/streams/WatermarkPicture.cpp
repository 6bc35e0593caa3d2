/*
 * Builds one IDR H.264 picture of Intra 16x16 macroblocks from a planar 4:2:0 source, and
 * alongside it rebuilds, sample for sample, the picture a decoder makes of those levels.
 * Macroblocks are taken in raster order. Each one predicts luma and chroma by DC from the already
 * rebuilt neighbours in the local Planes, picks DC levels that bring each 4x4 block to its source
 * mean, and adds the keyed AC level that carries one key bit. It then runs the decoder's
 * dequantisation and inverse transforms to write its own samples back into the Planes. Since
 * predictions read the rebuilt samples and not the source, the order matters: a macroblock must be
 * rebuilt before its right and lower neighbours are encoded. The level sets go to
 * WriteWatermarkStream as a single slice, and the rebuilt planes become the decoded output.
 */
#include "WatermarkPicture.h"

#include "WatermarkWriter.h"

#include <algorithm>
#include <cmath>

namespace k5streams {

namespace {

// QP 12: fine steps for the flat blocks, levels well inside the CAVLC escape.
constexpr int kQp = 12;
// The slice header carries QP as an offset from the PPS base of 26, so 12 - 26 = -14 here.
constexpr int kSliceQpDelta = kQp - 26;
// Dequantisation at QP 12 (flat scaling): luma DC (f x 160 + 8) >> 4, chroma
// DC (f x 160 << 2) >> 5, an AC level at a position of class v2 x 52 / 13.
constexpr int kLumaDcScale = 160;
// Both DC scales are normAdjust v0 = 10 times the flat weight 16; with QP / 6 = 2 this gives luma
// dcY = (f x 160 + 8) >> 4 and chroma dcC = (f x 640) >> 5 = 20 f.
constexpr int kChromaDcScale = 160;
// At QP 12 an AC level c of class v dequantises to (c x 16v + 2) >> 2 = 4cv exactly, so a level of
// 2 at a v2 position becomes 2 x 13 x 4 = 104.
constexpr int kAcV[3] = {10, 16, 13}; // normAdjust at QP % 6 = 0: v0, v1, v2

// 4x4 scan as (column, row), frame macroblocks.
constexpr int kScan[16][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 0}, {3, 0}, {2, 1},
                              {1, 2}, {0, 3}, {1, 3}, {2, 2}, {3, 1}, {3, 2}, {2, 3}, {3, 3}};
// The matrix is symmetric and kH4 x kH4 = 4I, so applying Hadamard4x4 twice multiplies the input
// by 16.
constexpr int kH4[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};

// kH4 x m x kH4: the 4 x 4 Hadamard transform of both directions, unscaled.
template <typename T>
void Hadamard4x4(const T (&m)[4][4], T (&out)[4][4])
{
    // Each output is a double sum over kH4[i][k] m[k][l] kH4[l][j]; an input of all ones gives 16
    // at [0][0] and 0 everywhere else.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            T sum = 0;
            for (int k = 0; k < 4; ++k)
                for (int l = 0; l < 4; ++l)
                    sum += kH4[i][k] * m[k][l] * kH4[l][j];
            out[i][j] = sum;
        }
}

// Maps a 4x4 block's (column, row) inside the macroblock to the coding order of blocks, 8x8
// quadrant first: (3, 1) gives 0 + 4 + 2 + 1 = 7 and (0, 2) gives 8.
int Blk(int col, int row)
{
    return 8 * (row / 2) + 4 * (col / 2) + 2 * (row % 2) + (col % 2);
}

std::uint8_t Clip(int v)
{
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

int RoundDiv(double v)
{
    // std::lround rounds to the nearest integer, with halves away from zero, so -2.5 becomes -3.
    return static_cast<int>(std::lround(v));
}

// The inverse 4x4 transform of dequantised coefficients d[row][col], then
// (x + 32) >> 6.
void Inverse4x4(const int d[4][4], int r[4][4])
{
    // Rows first, then columns, with the odd terms halved by >> 1 as the decoder does. With only
    // d[0][0] = D set, every sample comes out as (D + 32) >> 6, so D = 320 gives 5.
    int f[4][4];
    for (int i = 0; i < 4; ++i) {
        const int e0 = d[i][0] + d[i][2], e1 = d[i][0] - d[i][2];
        const int e2 = (d[i][1] >> 1) - d[i][3], e3 = d[i][1] + (d[i][3] >> 1);
        f[i][0] = e0 + e3;
        f[i][1] = e1 + e2;
        f[i][2] = e1 - e2;
        f[i][3] = e0 - e3;
    }
    for (int j = 0; j < 4; ++j) {
        const int g0 = f[0][j] + f[2][j], g1 = f[0][j] - f[2][j];
        const int g2 = (f[1][j] >> 1) - f[3][j], g3 = f[1][j] + (f[3][j] >> 1);
        r[0][j] = (g0 + g3 + 32) >> 6;
        r[1][j] = (g1 + g2 + 32) >> 6;
        r[2][j] = (g1 - g2 + 32) >> 6;
        r[3][j] = (g0 - g3 + 32) >> 6;
    }
}

// Row-major 8-bit samples, zero at the start, written as the picture is rebuilt; At does no bounds
// check.
class Plane
{
public:
    Plane(int w, int h) : m_w(w), m_h(h), m_v(static_cast<std::size_t>(w) * h, 0) {}
    std::uint8_t& At(int x, int y) { return m_v[static_cast<std::size_t>(y) * m_w + x]; }
    std::uint8_t At(int x, int y) const { return m_v[static_cast<std::size_t>(y) * m_w + x]; }
    const std::vector<std::uint8_t>& Values() const { return m_v; }

private:
    int m_w, m_h;
    std::vector<std::uint8_t> m_v;
};

// DC prediction of an n x n area whose top edge samples lie at (xt + i,
// yt - 1) and left edge samples at (xl - 1, yl + i): the macroblock's own
// edges, also for a chroma block inside it (an unavailable edge left out;
// none: 128). `which` names the chroma block's rule: 0 both edges, 1 the top
// edge first, 2 the left edge first.
int DcPrediction(const Plane& p, int xt, int yt, int xl, int yl, int n, bool top, bool left, int which = 0)
{
    // Both sums are always taken, and `which` only chooses which one is used: for n = 16 with both
    // edges the result is (sumTop + sumLeft + 16) >> 5, and for n = 4 it is (sum + 4) >> 3.
    int sumTop = 0, sumLeft = 0;
    for (int i = 0; i < n; ++i) {
        if (top)
            sumTop += p.At(xt + i, yt - 1);
        if (left)
            sumLeft += p.At(xl - 1, yl + i);
    }
    const int shift = n == 16 ? 4 : 2;
    if (which == 1) {
        if (top)
            return (sumTop + n / 2) >> shift;
        if (left)
            return (sumLeft + n / 2) >> shift;
        return 128;
    }
    if (which == 2) {
        if (left)
            return (sumLeft + n / 2) >> shift;
        if (top)
            return (sumTop + n / 2) >> shift;
        return 128;
    }
    if (top && left)
        return (sumTop + sumLeft + n) >> (shift + 1);
    if (top)
        return (sumTop + n / 2) >> shift;
    if (left)
        return (sumLeft + n / 2) >> shift;
    return 128;
}

int BlockMean(const std::uint8_t* plane, int stride, int x0, int y0)
{
    int sum = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            sum += plane[(y0 + y) * stride + x0 + x];
    // The rounded mean of the 16 samples: a sum of 100 gives (100 + 8) >> 4 = 6.
    return (sum + 8) >> 4;
}

} // namespace

// The caller must give width and height as multiples of 16 and a yuv of at least width x height x
// 3 / 2 bytes; none of this is checked.
WmEncodedPicture EncodeWatermarkedPicture(const std::vector<std::uint8_t>& yuv, int width, int height,
                                          std::uint32_t key)
{
    const int mbw = width / 16, mbh = height / 16;
    const int cw = width / 2, ch = height / 2;
    const std::uint8_t* srcY = yuv.data();
    const std::uint8_t* srcC[2] = {yuv.data() + width * height, yuv.data() + width * height + cw * ch};
    Plane Y(width, height), C[2] = {Plane(cw, ch), Plane(cw, ch)};

    // Key bits 23 to 26 pick the carrying block (0-15), and bits 21 and 22 pick a position on the
    // anti-diagonal col + row = 3. For example select 1 gives column 2, row 1, which is scan index
    // 7. Scan index 0 is never picked, so keyScan - 1 is a valid AC index.
    const int keyBlock = static_cast<int>((key >> 23) & 15);
    const int select = static_cast<int>((key >> 21) & 3);
    const int keyCol = 3 - select, keyRow = select;
    int keyScan = 0;
    for (int i = 0; i < 16; ++i)
        if (kScan[i][0] == keyCol && kScan[i][1] == keyRow)
            keyScan = i;
    // The class of the keyed position: v0 both even, v1 both odd, else v2.
    const int keyClass = (keyCol % 2 == 0 && keyRow % 2 == 0)   ? 0
                         : (keyCol % 2 == 1 && keyRow % 2 == 1) ? 1
                                                                : 2;

    // The macroblocks hold raw pointers into this vector, so it must not be resized before
    // WriteWatermarkStream has returned.
    std::vector<WmLevels> levels(static_cast<std::size_t>(mbw * mbh));
    WmStream stream;
    stream.mbWidth = mbw;
    stream.mbHeight = mbh;
    stream.key = key;
    WmPicture picture;
    picture.idr = true;
    WmSlice slice;
    slice.type = 2;
    slice.qpDelta = kSliceQpDelta;
    // Key bits are used from bit 31 down, one per macroblock, wrapping after 32. This matches the
    // writer's own per-slice count because the picture has a single slice.
    int bit = 31;

    for (int my = 0; my < mbh; ++my) {
        for (int mx = 0; mx < mbw; ++mx) {
            WmLevels& lv = levels[static_cast<std::size_t>(my * mbw + mx)];
            const int expected = static_cast<int>((key >> bit) & 1);
            bit = bit == 0 ? 31 : bit - 1;
            const bool top = my > 0, left = mx > 0;
            const int x0 = 16 * mx, y0 = 16 * my;

            // Luma: each 4x4 block's DC brings it to its mean.
            const int pred = DcPrediction(Y, x0, y0, x0, y0, 16, top, left);
            // The DC value f such that the decoder's (dcY + 32) >> 6 gives mean - pred: dcY = 64 x
            // diff and f = dcY x 16 / 160. A difference of 5 gives dcY 320 and f 32.
            double want[4][4]; // f wanted, by block row and column
            for (int by = 0; by < 4; ++by)
                for (int bx = 0; bx < 4; ++bx)
                    want[by][bx] =
                        64.0 * (BlockMean(srcY, width, x0 + 4 * bx, y0 + 4 * by) - pred) * 16 / kLumaDcScale;
            // The levels are H f H / 16, because the decoder applies H again and H H f H H = 16 f.
            // Sixteen wanted values of 32 give c[0][0] = 512 / 16 = 32 and every other level 0.
            double transformed[4][4];
            Hadamard4x4(want, transformed);
            int c[4][4];
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    c[i][j] = RoundDiv(transformed[i][j] / 16);
            for (int s = 0; s < 16; ++s)
                lv.dc[s] = c[kScan[s][1]][kScan[s][0]];
            // An odd level (1) stands for a set key bit and an even level (2) for a clear one. The
            // AC array leaves out the DC, hence the index keyScan - 1.
            const int keyLevel = expected ? 1 : 2;
            lv.ac[keyBlock][keyScan - 1] = keyLevel;

            int dcY[4][4];
            // The DC is rebuilt from the rounded levels rather than from `want`, so the planes
            // hold exactly what the decoder computes: a level of 32 gives dcY (5120 + 8) >> 4 =
            // 320 and a sample offset of 5.
            Hadamard4x4(c, dcY);
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    dcY[i][j] = (dcY[i][j] * kLumaDcScale + 8) >> 4;
            for (int by = 0; by < 4; ++by)
                for (int bx = 0; bx < 4; ++bx) {
                    int d[4][4] = {};
                    d[0][0] = dcY[by][bx];
                    if (Blk(bx, by) == keyBlock)
                        d[keyRow][keyCol] = keyLevel * kAcV[keyClass] * 4;
                    int r[4][4];
                    Inverse4x4(d, r);
                    for (int y = 0; y < 4; ++y)
                        for (int x = 0; x < 4; ++x)
                            Y.At(x0 + 4 * bx + x, y0 + 4 * by + y) = Clip(pred + r[y][x]);
                }

            // Chroma: each 4x4 block of the 8x8 by its DC.
            const int cx0 = 8 * mx, cy0 = 8 * my;
            for (int comp = 0; comp < 2; ++comp) {
                int cpred[2][2];
                // The four 4x4 chroma blocks follow the chroma DC rules: the top-left and
                // bottom-right blocks use both edges, the top-right block prefers the top edge and
                // the bottom-left block prefers the left edge.
                cpred[0][0] = DcPrediction(C[comp], cx0, cy0, cx0, cy0, 4, top, left, 0);
                cpred[0][1] = DcPrediction(C[comp], cx0 + 4, cy0, cx0, cy0, 4, top, left, 1);
                cpred[1][0] = DcPrediction(C[comp], cx0, cy0, cx0, cy0 + 4, 4, top, left, 2);
                cpred[1][1] = DcPrediction(C[comp], cx0 + 4, cy0, cx0, cy0 + 4, 4, top, left, 0);
                // From dcC = 20 f and (dcC + 32) >> 6 = diff it follows that f = 64 x diff x 32 /
                // 640 = 3.2 x diff, so a difference of 5 wants f = 16.
                double cw2[2][2];
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j)
                        cw2[i][j] = 64.0 *
                                    (BlockMean(srcC[comp], cw, cx0 + 4 * j, cy0 + 4 * i) - cpred[i][j]) * 32 /
                                    (kChromaDcScale << 2);
                int cc[2][2];
                // A 2x2 Hadamard divided by 4, because applying it twice multiplies by 4; the
                // decoder's inverse at f[][] then gives back the wanted values after rounding.
                cc[0][0] = RoundDiv((cw2[0][0] + cw2[0][1] + cw2[1][0] + cw2[1][1]) / 4);
                cc[0][1] = RoundDiv((cw2[0][0] - cw2[0][1] + cw2[1][0] - cw2[1][1]) / 4);
                cc[1][0] = RoundDiv((cw2[0][0] + cw2[0][1] - cw2[1][0] - cw2[1][1]) / 4);
                cc[1][1] = RoundDiv((cw2[0][0] - cw2[0][1] - cw2[1][0] + cw2[1][1]) / 4);
                lv.chromaDc[comp][0] = cc[0][0];
                lv.chromaDc[comp][1] = cc[0][1];
                lv.chromaDc[comp][2] = cc[1][0];
                lv.chromaDc[comp][3] = cc[1][1];
                int f[2][2];
                f[0][0] = cc[0][0] + cc[0][1] + cc[1][0] + cc[1][1];
                f[0][1] = cc[0][0] - cc[0][1] + cc[1][0] - cc[1][1];
                f[1][0] = cc[0][0] + cc[0][1] - cc[1][0] - cc[1][1];
                f[1][1] = cc[0][0] - cc[0][1] - cc[1][0] + cc[1][1];
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j) {
                        // Only the DC is coded in chroma, so the inverse 4x4 transform reduces to
                        // one offset (dcC + 32) >> 6 over all 16 samples.
                        const int dcC = ((f[i][j] * kChromaDcScale) << 2) >> 5;
                        const int r = (dcC + 32) >> 6;
                        for (int y = 0; y < 4; ++y)
                            for (int x = 0; x < 4; ++x)
                                C[comp].At(cx0 + 4 * j + x, cy0 + 4 * i + y) = Clip(cpred[i][j] + r);
                    }
            }
            // Every macroblock becomes an I16 entry that points at its levels.
            WmMacroblock mb;
            mb.kind = WmKind::I16;
            mb.levels = &lv;
            slice.mbs.push_back(mb);
        }
    }
    picture.slices.push_back(std::move(slice));
    stream.pictures.push_back(std::move(picture));

    WmEncodedPicture out;
    // Only the bytes of the writer's result are kept; its verdict is not looked at here.
    out.bytes = WriteWatermarkStream(stream).bytes;
    // Laid out as Y, then U, then V, the same layout as the source.
    out.decoded = Y.Values();
    out.decoded.insert(out.decoded.end(), C[0].Values().begin(), C[0].Values().end());
    out.decoded.insert(out.decoded.end(), C[1].Values().begin(), C[1].Values().end());
    return out;
}

} // namespace k5streams
