// The grid window drawn offscreen: published pictures in both drawing
// modes, the substitute pictures, captions and icons, and what the grid asks
// of its host. Every render is also written as a PNG under the build tree.
#include "../ZoneScope.h"
#include "platform/ResourceLibrary.h"
#include "platform/Skin.h"
#include "video/ResIds.h"
#include "video/VideoGridDlg.h"
#include "video/YuvToRgb.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QStaticText>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace {

struct FakeHost : VideoGridHost
{
    GridLinkState link;
    bool sound = false;
    int speed = 0;
    std::vector<int> ptzRequests;
    std::map<int, int> buttons;
    int ticks = 0;

    GridLinkState LinkState() const override { return link; }
    bool HasSoundDevice() const override { return sound; }
    bool GetPlaySpeed(int, int& code) override
    {
        code = speed;
        return true;
    }
    void RequestPtzChannel(int channel) override { ptzRequests.push_back(channel); }
    void SetGridButton(int index, int state) override { buttons[index] = state; }
    void OnVideoTick() override { ++ticks; }
};

struct Yuv
{
    std::uint8_t y, u, v;
};
constexpr Yuv kRed{81, 90, 240};
constexpr Yuv kGreen{145, 54, 34};
constexpr Yuv kBlue{41, 240, 110};
constexpr Yuv kWhite{235, 128, 128};
constexpr Yuv kMagenta{105, 212, 234};
constexpr Yuv kDark{40, 128, 128};

QRgb ToRgb(Yuv c)
{
    std::uint8_t bgr[3];
    YuvPixelToBgr(c.y, c.u, c.v, bgr);
    return qRgb(bgr[2], bgr[1], bgr[0]);
}

// Four quadrants in the rows the grid shows, magenta in the rows it cuts.
Yuv Quadrants(int x, int y, int w, int h)
{
    int first = 0, rows = 0;
    PictureCropRows(h, first, rows);
    if (y < first || y >= first + rows)
        return kMagenta;
    const bool right = x >= w / 2;
    const bool bottom = y >= h / 2;
    return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
}

// Writes a picture into the buffer in the grid's format: planar YUV, or the
// same colours as bottom-up B, G, R.
void WritePicture(PictureBuffer& pb, int w, int h, int format, const std::function<Yuv(int, int)>& colour)
{
    std::uint8_t* p = pb.WriteBuffer();
    if (format == PictureBuffer::kFormatYuv420) {
        std::uint8_t* u = p + w * h;
        std::uint8_t* v = u + (w / 2) * (h / 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Yuv c = colour(x, y);
                p[y * w + x] = c.y;
                if (!(x & 1) && !(y & 1)) {
                    u[(y / 2) * (w / 2) + x / 2] = c.u;
                    v[(y / 2) * (w / 2) + x / 2] = c.v;
                }
            }
        return;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The chroma of the pixel's 2 x 2 block, as the YUV picture has it.
            const Yuv c = colour(x, y);
            const Yuv block = colour(x & ~1, y & ~1);
            YuvPixelToBgr(c.y, block.u, block.v, p + (std::size_t(h - 1 - y) * w + x) * 3);
        }
}

bool Near(QRgb a, QRgb b, int tolerance = 3)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

::testing::AssertionResult PixelIs(const QImage& img, int x, int y, QRgb expected, int tolerance = 3)
{
    const QRgb got = img.pixel(x, y);
    if (Near(got, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex
                                         << (got & 0xFFFFFF) << ", expected " << (expected & 0xFFFFFF);
}

// Pixels of a rectangle that pass a test.
int Count(const QImage& img, const QRect& r, const std::function<bool(QRgb)>& test)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (test(img.pixel(x, y)))
                ++n;
    return n;
}

QRect Bounds(const QImage& img, const QRect& r, const std::function<bool(QRgb)>& test)
{
    QRect b;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (test(img.pixel(x, y)))
                b |= QRect(x, y, 1, 1);
    return b;
}

// Runs the event loop until the channel's painted count passes `before`: a
// publication's repaint comes after a short wait that gathers the requests of
// other channels. The deadline only ends a wait that would never end.
bool WaitForPaint(const CVideoGridDlg& grid, int channel, std::uint64_t before)
{
    QTimer wake; // so that waiting for events always returns now and then
    wake.start(50);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (grid.GetPaintStats(channel).painted <= before) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool IsGreenText(QRgb c)
{
    return qGreen(c) > 180 && qRed(c) < 90 && qBlue(c) < 90;
}
bool IsCyanText(QRgb c)
{
    return qGreen(c) > 180 && qBlue(c) > 180 && qRed(c) < 90;
}
bool IsAccent(QRgb c) // the skin's accent, #2f9bff
{
    return qBlue(c) > 180 && qGreen(c) > 100 && qRed(c) < 110;
}

constexpr QRgb kEmptyColour = 0xFF304050;
constexpr QRgb kLossColour = 0xFF705030;

QRect Cell(const CVideoGridDlg& grid, int cell)
{
    const GridCellRect r = grid.ModelSnapshot().CellRect(cell);
    return QRect(r.left, r.top, r.Width(), r.Height());
}

class GridRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The program pictures, in colours the probes know, in the folder
        // the grid looks in first.
        ASSERT_TRUE(m_dir.isValid());
        QImage empty(64, 48, QImage::Format_RGB32);
        empty.fill(kEmptyColour);
        ASSERT_TRUE(empty.save(m_dir.filePath("ComMark.bmp"), "BMP"));
        QImage loss(64, 48, QImage::Format_RGB32);
        loss.fill(kLossColour);
        ASSERT_TRUE(loss.save(m_dir.filePath("VdoLoss.bmp"), "BMP"));
        m_oldDir = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
    }
    void TearDown() override
    {
        QDir::setCurrent(m_oldDir);
        if (m_bundleSet)
            ResourceLibrary::SetCurrent(nullptr);
    }

    std::unique_ptr<CVideoGridDlg> MakeGrid(int drawMode, bool withHost = true)
    {
        auto grid = std::make_unique<CVideoGridDlg>();
        if (withHost)
            grid->SetHost(&host);
        grid->InitCells(16);
        grid->SetOsdFont(13, 700, "Arial Bold");
        grid->MoveView(0, 0, 815, 548, 1, 0x969696);
        grid->SetDirectDraw(drawMode == 0);
        grid->SetLayout(kVideoLayout16);
        return grid;
    }

    // The real bundle's icons and texts.
    bool UseBundle()
    {
        if (!m_bundle.Load(K5_BINARY_DIR "/bin/MiraRes.rcc"))
            return false;
        ResourceLibrary::SetCurrent(&m_bundle);
        m_bundleSet = true;
        return true;
    }

    static bool Publish(CVideoGridDlg& grid, int channel, int w, int h,
                        const std::function<Yuv(int, int)>& colour, GridFrame frame = {})
    {
        WritePicture(*grid.GetPicture(channel), w, h, grid.GetPictureFormat(), colour);
        frame.width = w;
        frame.height = h;
        return grid.PublishPicture(channel, frame);
    }

    static QImage Render(CVideoGridDlg& grid, const char* name)
    {
        const QImage img = grid.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QDir().mkpath(K5_BINARY_DIR "/testtmp/grid");
        img.save(QString(K5_BINARY_DIR "/testtmp/grid/") + name + ".png");
        return img;
    }

    // Paints the grid as the screen gets it: shown as a window of its own
    // and painted into the window's image, where it copies its cell
    // pictures straight in (a grab() draws them instead, so the copy would
    // never meet a publishing worker). That image of the grid; null when
    // the window paints into anything else.
    static QImage PaintShown(CVideoGridDlg& grid)
    {
        if (!grid.isVisible())
            grid.show();
        QCoreApplication::processEvents();
        grid.repaint();
        QBackingStore* store = grid.backingStore();
        const QPaintDevice* device = store ? store->paintDevice() : nullptr;
        if (!device || device->devType() != QInternal::Image)
            return {};
        const auto* image = static_cast<const QImage*>(device);
        const QRect area = GridPainter::DeviceRect(GridPainter::DeviceMapping{image->devicePixelRatio(), 0, 0},
                                                          QRect(QPoint(), grid.size()));
        QImage shown = image->copy(area).convertToFormat(QImage::Format_RGB32);
        shown.setDevicePixelRatio(1.0);
        return shown;
    }

    FakeHost host;

private:
    QTemporaryDir m_dir;
    QString m_oldDir;
    ResourceLibrary m_bundle;
    bool m_bundleSet = false;
};

// The same picture, published as YUV and as RGB, draws alike: same crop,
// same colours; the quadrants land where they belong and the cut rows never
// show.
TEST_F(GridRender, BothDrawModesShowThePublishedPictureAlike)
{
    struct Case
    {
        const char* name;
        int w, h, layout;
    };
    const Case cases[] = {{"d1_16", 704, 576, kVideoLayout16},
                          {"cif_16", 352, 288, kVideoLayout16},
                          {"d1_single", 704, 576, 0},
                          {"cif_single", 352, 288, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage cells[2];
        for (int mode = 0; mode < 2; ++mode) {
            auto grid = MakeGrid(mode, false);
            ASSERT_EQ(grid->IsDirectDraw(), mode == 0);
            ASSERT_TRUE(Publish(*grid, 0, c.w, c.h, [&](int x, int y) { return Quadrants(x, y, c.w, c.h); }));
            grid->SetLayout(c.layout);
            const QImage img = Render(*grid, (std::string(c.name) + (mode == 0 ? "_yuv" : "_rgb")).c_str());
            const QRect r = Cell(*grid, 0);
            cells[mode] = img.copy(r);
            const int qx = r.width() / 4, qy = r.height() / 4;
            EXPECT_TRUE(PixelIs(img, r.left() + qx, r.top() + qy, ToRgb(kRed)));
            EXPECT_TRUE(PixelIs(img, r.right() - qx, r.top() + qy, ToRgb(kGreen)));
            EXPECT_TRUE(PixelIs(img, r.left() + qx, r.bottom() - qy, ToRgb(kBlue)));
            EXPECT_TRUE(PixelIs(img, r.right() - qx, r.bottom() - qy, ToRgb(kWhite)));
            // The first and last rows of the cell are the first and last
            // shown rows, never the cut magenta.
            EXPECT_TRUE(PixelIs(img, r.left() + qx, r.top(), ToRgb(kRed)));
            EXPECT_TRUE(PixelIs(img, r.left() + qx, r.bottom(), ToRgb(kBlue)));
            EXPECT_TRUE(PixelIs(img, r.right() - qx, r.bottom(), ToRgb(kWhite)));
            // The other cells show the empty picture, the gaps the background.
            if (c.layout == kVideoLayout16) {
                EXPECT_TRUE(
                    PixelIs(img, Cell(*grid, 1).center().x(), Cell(*grid, 1).center().y(), kEmptyColour));
            }
            EXPECT_TRUE(PixelIs(img, r.right() + 1, r.top() + 10, 0xFF969696));
        }
        ASSERT_EQ(cells[0].size(), cells[1].size());
        // The same colours within a few levels, except along the borders
        // between the quadrants, where the YUV and the RGB scaler's filters
        // differ in width.
        int first = 0, rows = 0;
        PictureCropRows(c.h, first, rows);
        const int borderX = cells[0].width() / 2;
        const int borderY = (c.h / 2 - first) * cells[0].height() / rows;
        int apart = 0;
        for (int y = 0; y < cells[0].height(); ++y)
            for (int x = 0; x < cells[0].width(); ++x)
                if (std::abs(x - borderX) > 4 && std::abs(y - borderY) > 4 &&
                    !Near(cells[0].pixel(x, y), cells[1].pixel(x, y)))
                    ++apart;
        EXPECT_EQ(apart, 0) << "YUV and RGB pictures must draw the same colours";
    }
}

// A picture with no edge sharper than a cell's scaling keeps: gradients
// and slow waves in brightness and colour.
Yuv Soft(int x, int y, int w, int h)
{
    const double fx = double(x) / w;
    const double fy = double(y) / h;
    const double wave = 0.5 + 0.5 * std::sin(6.2832 * (2.0 * fx + 1.5 * fy));
    return Yuv{static_cast<std::uint8_t>(24 + 180 * (0.6 * wave + 0.4 * fx)),
               static_cast<std::uint8_t>(70 + 110 * fy), static_cast<std::uint8_t>(180 - 100 * fx * fy)};
}

// The cells of a few layouts against how they were drawn when the GUI thread
// still made every cell picture itself (PNGs kept beside this test): the same
// pictures within a few levels per pixel. K5_WRITE_CELL_FIXTURES=1 writes
// the references anew instead of comparing.
TEST_F(GridRender, CellsLookAsBeforeWithinAFewLevels)
{
    struct Case
    {
        const char* name;
        int w, h, layout, mode;
    };
    const Case cases[] = {{"d1_16_yuv", 704, 576, kVideoLayout16, 0},
                          {"d1_4_yuv", 704, 576, 1, 0},
                          {"cif_4_yuv", 352, 288, 1, 0},
                          {"cif_16_rgb", 352, 288, kVideoLayout16, 1}};
    const bool write = qEnvironmentVariableIsSet("K5_WRITE_CELL_FIXTURES");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto grid = MakeGrid(c.mode, false);
        grid->SetOsdMode(2); // the picture alone
        grid->SetLayout(c.layout);
        ASSERT_TRUE(Publish(*grid, 0, c.w, c.h, [&](int x, int y) { return Soft(x, y, c.w, c.h); }));
        const QImage cell = Render(*grid, (std::string("before_") + c.name).c_str()).copy(Cell(*grid, 0));
        const QString path = QString(K5_SOURCE_DIR "/tests/video/cells/") + c.name + ".png";
        if (write) {
            QDir().mkpath(K5_SOURCE_DIR "/tests/video/cells");
            ASSERT_TRUE(cell.save(path));
            continue;
        }
        const QImage before = QImage(path).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(before.size(), cell.size()) << path.toStdString();
        int worst = 0;
        double sum = 0;
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x) {
                const QRgb a = cell.pixel(x, y);
                const QRgb b = before.pixel(x, y);
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b))});
                worst = std::max(worst, d);
                sum += d;
            }
        EXPECT_LE(worst, 6) << "no pixel further than a few levels from before";
        EXPECT_LE(sum / (cell.width() * cell.height()), 2.5) << "on average about the same";
    }
}

// Whatever changed the cells' sizes last, a cell shows its channel's picture
// whole: the quadrants sit at the cell's own corners. A worker keeps
// publishing while the layout, single view and the window size change; the
// second pass holds the pictures still, so every cell is drawn from a picture
// made for a size it no longer has.
TEST_F(GridRender, ResizedCellsNeverShowAPictureOfAnotherSize)
{
    struct Step
    {
        const char* name;
        int layout; // -1: single view of channel 0
        int width, height;
    };
    const Step steps[] = {{"16", kVideoLayout16, 815, 548},
                          {"single", -1, 815, 548},
                          {"4", 1, 815, 548},
                          {"4_larger", 1, 1280, 720},
                          {"9", 5, 1280, 720},
                          {"9_smaller", 5, 640, 400},
                          {"single_larger", -1, 1024, 700},
                          {"16_again", kVideoLayout16, 815, 548}};
    const int w = 704, h = 576;
    for (int mode = 0; mode < 2; ++mode) {
        for (const bool streaming : {true, false}) {
            SCOPED_TRACE(std::string(mode == 0 ? "YUV" : "RGB") + (streaming ? ", streaming" : ", still"));
            auto grid = MakeGrid(mode, false);
            grid->SetActiveChannels(0xFFFF, false);
            ASSERT_TRUE(Publish(*grid, 0, w, h, [&](int x, int y) { return Quadrants(x, y, w, h); }));
            std::atomic<bool> stop{false};
            std::thread worker;
            if (streaming) {
                worker = std::thread([&] {
                    while (!stop)
                        Publish(*grid, 0, w, h, [&](int x, int y) { return Quadrants(x, y, w, h); });
                });
            }
            for (const Step& s : steps) {
                SCOPED_TRACE(s.name);
                grid->MoveView(0, 0, s.width, s.height, 1, 0x969696);
                if (s.layout < 0)
                    ASSERT_TRUE(grid->ShowSingleChannel(0));
                else
                    grid->SetLayout(s.layout);
                // Single view waits for the channel's next picture; a
                // still picture is shown as it is.
                grid->MarkChannelVideo(0);
                QCoreApplication::processEvents();
                const QImage img = PaintShown(*grid);
                ASSERT_FALSE(img.isNull()) << "the window paints into an image";
                const QRect r = Cell(*grid, grid->FindChannelCell(0));
                ASSERT_EQ(img.size(), QSize(s.width, s.height));
                const int qx = std::max(2, r.width() / 8), qy = std::max(2, r.height() / 8);
                EXPECT_TRUE(PixelIs(img, r.left() + qx, r.top() + qy, ToRgb(kRed)));
                EXPECT_TRUE(PixelIs(img, r.right() - qx, r.top() + qy, ToRgb(kGreen)));
                EXPECT_TRUE(PixelIs(img, r.left() + qx, r.bottom() - qy, ToRgb(kBlue)));
                EXPECT_TRUE(PixelIs(img, r.right() - qx, r.bottom() - qy, ToRgb(kWhite)));
                EXPECT_TRUE(
                    PixelIs(img, r.left() + r.width() / 2 - qx, r.top() + r.height() / 2 - qy, ToRgb(kRed)));
                EXPECT_TRUE(PixelIs(img, r.left() + r.width() / 2 + qx, r.top() + r.height() / 2 + qy,
                                    ToRgb(kWhite)));
            }
            stop = true;
            if (worker.joinable())
                worker.join();
        }
    }
}

// Four channels streaming at once, each in a colour of its own, while the
// layout, single view and the window size change: every shown cell shows its
// own channel's picture, whole, at its size. The workers make their cell
// pictures in images that pass from channel to channel, so a picture handed
// on while still shown would show in another channel's cell.
TEST_F(GridRender, StreamingChannelsKeepTheirOwnCellsThroughLayoutChanges)
{
    const Yuv colours[4] = {kRed, kGreen, kBlue, kWhite};
    const int w = 352, h = 288;
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(mode == 0 ? "YUV" : "RGB");
        auto grid = MakeGrid(mode, false);
        grid->SetOsdMode(2); // the picture alone
        grid->SetActiveChannels(0x000F, false);
        // Every channel has a picture before the first look, however slowly
        // the workers run.
        for (int ch = 0; ch < 4; ++ch)
            ASSERT_TRUE(Publish(*grid, ch, w, h, [&](int, int) { return colours[ch]; }));
        std::atomic<bool> stop{false};
        std::vector<std::thread> workers;
        for (int ch = 0; ch < 4; ++ch)
            workers.emplace_back([&, ch] {
                while (!stop)
                    Publish(*grid, ch, w, h, [&](int, int) { return colours[ch]; });
            });
        struct Step
        {
            int layout; // -1: single view of channel 2
            int width, height;
        };
        const Step steps[] = {{kVideoLayout16, 815, 548},
                              {1, 815, 548},
                              {-1, 815, 548},
                              {1, 1280, 720},
                              {5, 1280, 720},
                              {-1, 640, 400},
                              {kVideoLayout16, 1024, 700}};
        for (const Step& s : steps) {
            SCOPED_TRACE(testing::Message() << "layout " << s.layout << ", " << s.width << " x " << s.height);
            grid->MoveView(0, 0, s.width, s.height, 1, 0x969696);
            if (s.layout < 0)
                ASSERT_TRUE(grid->ShowSingleChannel(2));
            else
                grid->SetLayout(s.layout);
            for (int ch = 0; ch < 4; ++ch)
                grid->MarkChannelVideo(ch);
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            const QImage img = PaintShown(*grid);
            ASSERT_FALSE(img.isNull()) << "the window paints into an image";
            const std::uint16_t visible = grid->GetVisibleChannels();
            int shown = 0;
            for (int ch = 0; ch < 4; ++ch) {
                if (!(visible & (1u << ch)))
                    continue;
                ++shown;
                const QRect r = Cell(*grid, grid->FindChannelCell(ch));
                const QRgb want = ToRgb(colours[ch]);
                EXPECT_TRUE(PixelIs(img, r.left() + 2, r.top() + 2, want)) << "channel " << ch;
                EXPECT_TRUE(PixelIs(img, r.center().x(), r.center().y(), want)) << "channel " << ch;
                EXPECT_TRUE(PixelIs(img, r.right() - 2, r.bottom() - 2, want)) << "channel " << ch;
            }
            EXPECT_EQ(shown, s.layout < 0 ? 1 : 4);
        }
        // The shown cells were copied into the window while their workers
        // published.
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_GT(grid->GetPaintStats(ch).copied, 0u) << "channel " << ch << " never copied";
        stop = true;
        for (std::thread& t : workers)
            t.join();
    }
}

// Workers publish captioned pictures while the grid paints: the painter's
// captions go into their pictures, and once captions are turned off none
// stays on a cell, whichever picture the workers made with them.
TEST_F(GridRender, CaptionsOfStreamingChannels)
{
    const Yuv colours[4] = {kRed, kBlue, kWhite, kDark};
    auto grid = MakeGrid(0, false);
    grid->SetActiveChannels(0x000F, false);
    grid->SetLayout(1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int ch = 0; ch < 4; ++ch)
        workers.emplace_back([&, ch] {
            GridFrame frame;
            frame.line1 = "CH" + std::to_string(ch + 1) + " Gate";
            frame.line2 = "Live view  25";
            while (!stop)
                Publish(
                    *grid, ch, 352, 288, [&](int, int) { return colours[ch]; }, frame);
        });
    const auto paintUntil = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < end)
            PaintShown(*grid);
        return done();
    };
    const auto each = [&](const std::function<bool(int)>& test) {
        for (int ch = 0; ch < 4; ++ch)
            if (!test(ch))
                return false;
        return true;
    };
    EXPECT_TRUE(paintUntil([&] { return each([&](int ch) { return grid->GetPaintStats(ch).captionsInPicture > 0; }); }))
        << "captions in the workers' pictures";
    EXPECT_TRUE(paintUntil([&] { return each([&](int ch) { return grid->GetPaintStats(ch).copied > 0; }); }))
        << "cell pictures copied into the shown window while workers publish";
    const auto noCaptions = [&](const char* name) {
        const QImage img = Render(*grid, name);
        for (int ch = 0; ch < 4; ++ch) {
            const QRect r = Cell(*grid, grid->FindChannelCell(ch));
            const QRect captions(r.left(), r.top(), r.width() / 2, 24);
            EXPECT_EQ(Count(img, captions, [&](QRgb c) { return !Near(c, ToRgb(colours[ch])); }), 0)
                << "channel " << ch << ": captions turned off";
        }
    };
    // The first paint after: the pictures ready were made with captions.
    grid->SetOsdMode(2);
    noCaptions("streaming_captions_off");
    std::uint64_t before[4];
    for (int ch = 0; ch < 4; ++ch)
        before[ch] = grid->GetPaintStats(ch).painted;
    EXPECT_TRUE(paintUntil([&] { return each([&](int ch) { return grid->GetPaintStats(ch).painted > before[ch] + 2; }); }));
    stop = true;
    for (std::thread& t : workers)
        t.join();
    noCaptions("streaming_no_captions");
}

// In a window, the grid copies its cell pictures straight into the window's
// image: what the window shows is what drawing them gives (the grab draws),
// pixel for pixel, captions over them, at the grid's place in its window,
// after a whole repaint and after one cell's; on screens of device pixel
// ratio 1, 1.25, 1.5 and 2 alike, where each cell shows its picture made at
// the cell's size in device pixels (never one made at its logical size and
// scaled again). Captions blended into a cell picture by its publisher look
// as drawn too; a picture whose caption changed, or captions turned off, show
// what the cell says now, never what the picture was made with.
TEST_F(GridRender, CellsCopiedIntoTheWindowLookAsDrawn)
{
    // Fine detail, which a picture scaled twice would lose.
    const auto textured = [](int x, int y) {
        return Yuv{static_cast<std::uint8_t>(16 + (x * 7 + y * 13) % 220),
                   static_cast<std::uint8_t>(64 + x % 128), static_cast<std::uint8_t>(64 + y % 128)};
    };
    for (const double ratio : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(testing::Message() << "device pixel ratio " << ratio);
        QScreen* screen = nullptr;
        for (QScreen* s : QGuiApplication::screens())
            if (s->devicePixelRatio() == ratio)
                screen = s;
        ASSERT_NE(screen, nullptr) << "the test main makes screens of each ratio";
        QWidget window;
        window.setScreen(screen);
        window.setGeometry(QRect(screen->geometry().topLeft() + QPoint(20, 20), QSize(900, 620)));
        auto grid = std::make_unique<CVideoGridDlg>(&window);
        grid->SetHost(&host);
        grid->InitCells(16);
        grid->SetOsdFont(13, 700, "Arial Bold");
        // Whole device pixels from the window's corner at every ratio.
        grid->MoveView(40, 20, 40 + 815, 20 + 548, 1, 0x969696);
        grid->SetDirectDraw(true);
        grid->SetLayout(1);
        window.show();
        QCoreApplication::processEvents();
        ASSERT_NE(window.backingStore(), nullptr);
        const QPaintDevice* device = window.backingStore()->paintDevice();
        ASSERT_TRUE(device && device->devType() == QInternal::Image) << "the window paints into an image";
        ASSERT_EQ(device->devicePixelRatio(), ratio);
        const GridPainter::DeviceMapping scale{ratio, 0, 0};

        std::string place = "Gate";
        const auto publish = [&](int channel, const std::function<Yuv(int, int)>& colour) {
            GridFrame frame;
            frame.line1 = "CH" + std::to_string(channel + 1) + " " + place;
            frame.line2 = "Live view  25";
            ASSERT_TRUE(Publish(*grid, channel, 704, 576, colour, frame));
        };
        const auto halfBlue = [](int x, int y) { return x < 352 ? kBlue : Quadrants(x, y, 704, 576); };
        const auto halfDark = [](int x, int y) { return x < 352 ? kDark : Quadrants(x, y, 704, 576); };
        const auto shownMatchesDrawn = [&](const char* name) {
            const QImage shown = static_cast<const QImage*>(window.backingStore()->paintDevice())
                                     ->copy(GridPainter::DeviceRect(scale, grid->geometry()))
                                     .convertToFormat(QImage::Format_RGB32);
            const QImage drawn =
                Render(*grid, (name + std::string("_") + std::to_string(int(ratio * 100))).c_str());
            ASSERT_EQ(shown.size(), drawn.size());
            int apart = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    apart += shown.pixel(x, y) != drawn.pixel(x, y);
            EXPECT_EQ(apart, 0) << "pixels apart from what drawing gives";
            const QRect r = GridPainter::DeviceRect(scale, Cell(*grid, 1));
            EXPECT_TRUE(PixelIs(shown, r.left() + r.width() / 8, r.center().y(), ToRgb(kBlue)));

            // The textured cell, in its middle rows (clear of captions and
            // icons), is the picture made at the cell's device size.
            const QRect cell = GridPainter::DeviceRect(scale, Cell(*grid, 2));
            std::vector<std::uint8_t> latest;
            PictureBuffer::View view;
            ASSERT_TRUE(grid->GetPicture(2)->CopyLatest(latest, view.width, view.height, view.format));
            view.data = latest.data();
            QImage made(cell.size(), QImage::Format_RGB32);
            GridPainter::CellRenderer renderer;
            ASSERT_TRUE(renderer.Render(view, made));
            int unlike = 0;
            for (int y = made.height() / 3; y < made.height() * 2 / 3; ++y)
                for (int x = 0; x < made.width(); ++x)
                    unlike += shown.pixel(cell.left() + x, cell.top() + y) != made.pixel(x, y);
            EXPECT_EQ(unlike, 0) << "pixels unlike the picture made at the cell's device size";

            // Its first caption is its glyphs drawn over that picture, on the
            // fractions of device pixels where they fall in the window: the
            // cell's corner lies that far past the picture's first pixel.
            const QRect logical = Cell(*grid, 2);
            const QPointF past(ratio * logical.left() - cell.left(), ratio * logical.top() - cell.top());
            QImage glyphs = made.copy();
            glyphs.setDevicePixelRatio(ratio);
            {
                QPainter gp(&glyphs);
                gp.setFont(MakeSkinFont("Arial Bold", 13, 700));
                gp.setPen(QColor(0, 255, 0));
                QStaticText caption(QString::fromStdString("CH3 " + place));
                caption.setTextFormat(Qt::PlainText);
                gp.drawStaticText(QPointF(kCaptionX, kCaptionY) + past / ratio, caption);
            }
            const int rows = static_cast<int>(std::ceil((kCaptionY + 17) * ratio));
            int unlikeGlyphs = 0, unlikePicture = 0, green = 0;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < made.width() / 2; ++x) {
                    const QRgb pixel = shown.pixel(cell.left() + x, cell.top() + y);
                    unlikeGlyphs += pixel != glyphs.pixel(x, y);
                    unlikePicture += pixel != made.pixel(x, y);
                    green += IsGreenText(pixel);
                }
            if (grid->GetOsdMode() == 2) {
                EXPECT_EQ(unlikePicture, 0) << "captions turned off: the picture alone";
                return;
            }
            EXPECT_GT(unlikePicture, 100) << "the caption is shown";
            EXPECT_EQ(unlikeGlyphs, 0) << "caption pixels unlike its glyphs drawn over the picture";
        };

        for (int ch = 0; ch < 4; ++ch)
            publish(ch, ch == 1 ? halfBlue : (ch == 2 ? textured : halfDark));
        grid->repaint();
        shownMatchesDrawn("window_whole");

        // One cell's picture: its repaint covers that cell alone.
        const auto publishOneCell = [&] {
            for (const int ch : {1, 2}) {
                const std::uint64_t before = grid->GetPaintStats(ch).painted;
                publish(ch, ch == 1 ? halfBlue : textured);
                ASSERT_TRUE(WaitForPaint(*grid, ch, before));
            }
        };
        const auto captionsInPicture = [&] { return grid->GetPaintStats(2).captionsInPicture; };
        std::uint64_t inPicture = captionsInPicture();
        publishOneCell();
        // The worker blended them into the picture the painter then copied.
        EXPECT_EQ(captionsInPicture(), inPicture + 2) << "both lines in the picture";
        shownMatchesDrawn("window_one_cell");

        // A new title: its first picture was made before the painter knew
        // it, so the painter draws it; the next has it in the picture.
        place = "Yard";
        inPicture = captionsInPicture();
        publishOneCell();
        EXPECT_EQ(captionsInPicture(), inPicture + 1) << "the second line only";
        shownMatchesDrawn("window_new_title");
        inPicture = captionsInPicture();
        publishOneCell();
        EXPECT_EQ(captionsInPicture(), inPicture + 2);
        shownMatchesDrawn("window_new_title_again");

        // Captions turned off over pictures made with them.
        grid->SetOsdMode(2);
        grid->repaint();
        shownMatchesDrawn("window_no_captions");
        grid->SetOsdMode(0);
    }
}

// A channel whose pictures stop shows a rate of 00 once it has had none for
// two seconds, also where its last picture has its rate in it, and its rate
// again with its next picture; the rest of the caption stays. Compared on the shown grid with cells whose captions say
// those texts outright.
TEST_F(GridRender, StalledChannelShowsNoRate)
{
    auto grid = MakeGrid(0);
    std::atomic<std::int64_t> ms{1000000};
    grid->SetClock(
        [&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load())); });
    grid->m_nViewMode = 1;
    // Live has been counted a whole period: its rates are known.
    grid->OnTimer(CVideoGridDlg::TIMER_FRAME_RATE);
    ms += CVideoGridDlg::kFrameRatePeriodMs;
    grid->OnTimer(CVideoGridDlg::TIMER_FRAME_RATE);
    ASSERT_EQ(grid->GetFrameRate(1), 0);
    const auto publish = [&](int channel, const char* line2) {
        GridFrame frame;
        frame.line1 = "CH1 Front door";
        frame.line2 = line2;
        frame.rateAt = 11;
        ASSERT_TRUE(Publish(
            *grid, channel, 352, 288, [](int, int) { return kDark; }, frame));
    };
    // The text of a cell's second caption line, where the rate is (the text
    // alone: cells of different widths may differ by a level in the picture).
    const auto rateLine = [&](const QImage& img, int cell) {
        const QRect r = Cell(*grid, cell);
        const int top = SecondCaptionTop(r.height(), 17);
        QImage text(150, r.height() - top, QImage::Format_Grayscale8);
        for (int y = 0; y < text.height(); ++y)
            for (int x = 0; x < text.width(); ++x)
                text.scanLine(y)[x] = IsCyanText(img.pixel(r.left() + x, r.top() + top + y)) ? 255 : 0;
        return text;
    };
    // Text pixels of one line not in the other: a few where the edges of the
    // glyphs blend into pictures a level apart, dozens between "25" and "00".
    const auto apart = [](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    };
    const auto shown = [&](const char* name) {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return Render(*grid, name);
    };
    const auto tick = [&](int advanceMs) {
        ms += advanceMs;
        grid->OnTimer(CVideoGridDlg::TIMER_RATE_STALL);
        // The live channels of reference keep their pictures coming.
        publish(1, "Live view  25");
        publish(2, "Live view  00");
    };

    publish(0, "Live view  25");
    // A fast run's rate of three digits goes to 00 whole.
    publish(3, "Live view  400");
    tick(0);
    QImage img = shown("rate_live");
    ASSERT_LE(apart(rateLine(img, 0), rateLine(img, 1)), 4);
    ASSERT_GT(apart(rateLine(img, 0), rateLine(img, 2)), 20) << "25 and 00 must draw differently";
    const QRect upperHalf = Cell(*grid, 0).adjusted(0, 0, 0, -Cell(*grid, 0).height() / 2);
    const QImage title = img.copy(upperHalf);
    // Its next picture has its captions in it, as the last paint showed them:
    // the rate that goes to 00 below is one of them.
    const std::uint64_t inPicture = grid->GetPaintStats(0).captionsInPicture;
    publish(0, "Live view  25");
    img = shown("rate_live_again");
    ASSERT_GT(grid->GetPaintStats(0).captionsInPicture, inPicture);
    ASSERT_LE(apart(rateLine(img, 0), rateLine(img, 1)), 4);

    tick(CVideoGridDlg::kStallMs - 1);
    img = shown("rate_almost_stalled");
    EXPECT_LE(apart(rateLine(img, 0), rateLine(img, 1)), 4) << "still within two seconds of its last picture";

    tick(1);
    img = shown("rate_stalled");
    EXPECT_LE(apart(rateLine(img, 0), rateLine(img, 2)), 4) << "two seconds without a picture: 00";
    EXPECT_LE(apart(rateLine(img, 3), rateLine(img, 2)), 4) << "400 goes to 00, not to 400";
    EXPECT_EQ(img.copy(upperHalf), title) << "the title and the picture stay";
    tick(5000);
    img = shown("rate_still_stalled");
    EXPECT_LE(apart(rateLine(img, 0), rateLine(img, 2)), 4);

    publish(0, "Live view  25");
    img = shown("rate_back");
    EXPECT_LE(apart(rateLine(img, 0), rateLine(img, 1)), 4) << "pictures again: the rate again";
}

// The rate in a playback's caption as the operator sees it: none until a
// whole period of pictures has been counted since the playback began, then
// the stream's rate, none while paused (also where the last picture carries
// its rate), and none again for a period after play goes on or the layout
// changes. Compared on the shown grid with cells whose captions say those
// texts outright.
TEST_F(GridRender, APlaybacksRateIsShownOnlyOverAWholePeriodAndNotWhilePaused)
{
    auto grid = MakeGrid(0);
    std::atomic<std::int64_t> ms{1000000};
    grid->SetClock(
        [&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load())); });
    grid->SetLayout(1); // four cells
    const std::int64_t recorded = 1199145600LL * 1000;
    std::array<std::int64_t, 3> shownOf{}; // each channel's pictures, 25 a second of their own time
    // A worker's caption: the label, then the rate the grid knows, if any.
    const auto publish = [&](int channel, const std::string& line2, int rateAt) {
        GridFrame frame;
        frame.line1 = "CH1 Front door";
        frame.line2 = line2;
        frame.rateAt = rateAt;
        frame.pictureMs = recorded + 40 * shownOf[static_cast<std::size_t>(channel)]++;
        ASSERT_TRUE(Publish(
            *grid, channel, 352, 288, [](int, int) { return kDark; }, frame));
    };
    const auto play = [&](int pictures) {
        for (int i = 0; i < pictures; ++i) {
            const int rate = grid->GetFrameRate(0);
            char text[32];
            std::snprintf(text, sizeof text, rate >= 0 ? "Playback  %02d" : "Playback  ", rate);
            ms += 40;
            publish(0, text, 10);
        }
    };
    const auto rateLine = [&](const QImage& img, int cell) {
        const QRect r = Cell(*grid, cell);
        const int top = SecondCaptionTop(r.height(), 17);
        QImage text(150, r.height() - top, QImage::Format_Grayscale8);
        for (int y = 0; y < text.height(); ++y)
            for (int x = 0; x < text.width(); ++x)
                text.scanLine(y)[x] = IsCyanText(img.pixel(r.left() + x, r.top() + top + y)) ? 255 : 0;
        return text;
    };
    const auto apart = [](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    };
    // Cells 1 and 2 say "Playback  25" and "Playback  " outright; cell 0
    // reads like one of them.
    const auto reads = [&](const char* name) {
        publish(1, "Playback  25", -1);
        publish(2, "Playback  ", -1);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const QImage img = Render(*grid, name);
        const QImage shown = rateLine(img, 0);
        if (apart(shown, rateLine(img, 1)) <= 4)
            return 25;
        if (apart(shown, rateLine(img, 2)) <= 4)
            return -1;
        return 0; // neither
    };
    const auto tick = [&](UINT timer) { grid->OnTimer(timer); };

    grid->m_nViewMode = 3;
    host.speed = 1;
    tick(CVideoGridDlg::TIMER_RATE_STALL); // the playback's start is seen
    play(25);                              // a second at once: the start's burst
    tick(CVideoGridDlg::TIMER_FRAME_RATE);
    EXPECT_EQ(grid->GetFrameRate(0), -1) << "a second is no period";
    EXPECT_EQ(reads("rate_start"), -1);
    play(40);
    tick(CVideoGridDlg::TIMER_FRAME_RATE);
    EXPECT_EQ(grid->GetFrameRate(0), 25) << "the stream's rate, not the burst's";
    play(1);
    EXPECT_EQ(reads("rate_playing"), 25);

    host.speed = 0; // Pause
    tick(CVideoGridDlg::TIMER_RATE_STALL);
    EXPECT_EQ(grid->GetFrameRate(0), -1);
    EXPECT_EQ(reads("rate_paused"), -1) << "no rate while paused";
    ms += 5000;
    tick(CVideoGridDlg::TIMER_FRAME_RATE);
    tick(CVideoGridDlg::TIMER_RATE_STALL);
    EXPECT_EQ(reads("rate_still_paused"), -1) << "nor 00";

    host.speed = 1; // play on
    tick(CVideoGridDlg::TIMER_RATE_STALL);
    play(25);
    EXPECT_EQ(reads("rate_resumed"), -1);
    play(30);
    tick(CVideoGridDlg::TIMER_FRAME_RATE);
    play(1);
    EXPECT_EQ(reads("rate_resumed_period"), 25);

    grid->SetLayout(1); // the same layout again: nothing moved
    EXPECT_EQ(grid->GetFrameRate(0), 25);
    grid->SetLayout(0); // a single cell: the four cells' channels moved
    grid->SetLayout(1);
    EXPECT_EQ(grid->GetFrameRate(0), -1) << "counted anew after a layout change";
    EXPECT_EQ(reads("rate_after_layout"), -1);
}

// A change of what the cells show (another layout, one channel alone, full
// screen and back) loses pictures while it is made (a decoder waits for its
// next whole picture): the first rate after it is counted from the first
// picture the channel shows, and reads the stream's 25 whether that picture
// comes at once or a second later; one that comes too late for half a
// period gives no rate until the next tick, and none at all reads 0.
TEST_F(GridRender, TheFirstRateAfterAChangeCountsOnlyWhatTheCellShows)
{
    struct Row
    {
        const char* change;
        int lostMs; // after the change, no picture for this long; -1: none again
        int first;  // the first rate known after the change
        int next;   // the one after it
    };
    const Row rows[] = {
        {"layout", 0, 25, 25},        {"layout", 600, 25, 25},
        {"layout", 1000, 25, 25},     {"one channel alone", 600, 25, 25},
        {"full screen", 600, 25, 25}, {"back from full screen", 1000, 25, 25},
        {"layout", 2500, -1, 25},     {"layout", -1, 0, 0},
    };
    constexpr std::int64_t kStart = 1000000;
    constexpr std::int64_t kChange = kStart + 2 * 2000 + 700; // between two ticks
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.change) + ", lost " + std::to_string(row.lostMs) + " ms");
        auto grid = MakeGrid(0);
        std::atomic<std::int64_t> ms{kStart};
        grid->SetClock(
            [&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load())); });
        grid->m_nViewMode = 1; // live
        const std::string change = row.change;
        if (change == "back from full screen")
            grid->EnterFullScreen(0);
        grid->SetLayout(1); // four cells: counting begins
        const std::int64_t recorded = 1199145600LL * 1000;
        std::int64_t picture = 0; // 25 a second, shown 20 ms after each 40 ms step of the clock
        bool changed = false;
        std::vector<int> rates;
        for (int tick = 1; tick <= 5; ++tick) {
            const std::int64_t tickMs = kStart + tick * 2000LL;
            for (; kStart + picture * 40 + 20 < tickMs; ++picture) {
                const std::int64_t at = kStart + picture * 40 + 20;
                ms = at;
                if (!changed && at >= kChange) {
                    changed = true;
                    ms = kChange;
                    if (change == "layout")
                        grid->SetLayout(0);
                    else if (change == "one channel alone")
                        ASSERT_TRUE(grid->ShowSingleChannel(0));
                    else if (change == "full screen")
                        grid->EnterFullScreen(0);
                    else
                        grid->LeaveFullScreen();
                    ms = at;
                }
                if (at >= kChange && (row.lostMs < 0 || at < kChange + row.lostMs))
                    continue; // lost to the change
                GridFrame frame;
                frame.pictureMs = recorded + picture * 40;
                frame.frameTime = static_cast<int>(frame.pictureMs / 1000);
                ASSERT_TRUE(Publish(
                    *grid, 0, 176, 144, [](int, int) { return kDark; }, frame));
            }
            ms = tickMs;
            grid->OnTimer(CVideoGridDlg::TIMER_FRAME_RATE);
            rates.push_back(grid->GetFrameRate(0));
        }
        // Ticks 1 and 2 before the change, 3 too soon after it to end a
        // period, 4 the first after it.
        EXPECT_EQ(rates, (std::vector<int>{25, 25, -1, row.first, row.next}));
        if (grid->IsFullScreen())
            grid->LeaveFullScreen();
    }
}

TEST_F(GridRender, SubstitutePicturesByState)
{
    auto grid = MakeGrid(1);
    host.link.connected = true;
    host.link.live = true;
    host.link.videoLossMask = 1u << 1;
    host.link.camerasInUse = 1u << 1;
    grid->SetActiveChannels(0b0110, false);
    grid->SetChannelBlocked(2, true);
    grid->SetChannelBlocked(5, true);
    ASSERT_TRUE(Publish(*grid, 0, 352, 288, [](int, int) { return kDark; }));

    const QImage img = Render(*grid, "substitutes");
    const QRect text(7, 3, 150, 17);
    // Channel 0: its picture.
    EXPECT_TRUE(PixelIs(img, Cell(*grid, 0).center().x(), Cell(*grid, 0).center().y(), ToRgb(kDark)));
    // Channel 1: video loss with its text.
    const QRect c1 = Cell(*grid, 1);
    EXPECT_TRUE(PixelIs(img, c1.center().x(), c1.center().y(), kLossColour));
    EXPECT_GT(Count(img, text.translated(c1.topLeft()), IsGreenText), 20) << "\"CH2  Video Loss\"";
    // Channel 2: blocked: the same picture, no text.
    const QRect c2 = Cell(*grid, 2);
    EXPECT_TRUE(PixelIs(img, c2.center().x(), c2.center().y(), kLossColour));
    EXPECT_EQ(Count(img, text.translated(c2.topLeft()), IsGreenText), 0);
    // Channel 3: nothing known: empty. Channel 5, blocked and idle: blocked.
    EXPECT_TRUE(PixelIs(img, Cell(*grid, 3).center().x(), Cell(*grid, 3).center().y(), kEmptyColour));
    EXPECT_TRUE(PixelIs(img, Cell(*grid, 5).center().x(), Cell(*grid, 5).center().y(), kLossColour));

    // A blocked channel stays blocked though it delivers pictures.
    ASSERT_TRUE(Publish(*grid, 2, 352, 288, [](int, int) { return kDark; }));
    const QImage again = Render(*grid, "substitutes_blocked");
    EXPECT_TRUE(PixelIs(again, c2.center().x(), c2.center().y(), kLossColour));

    // Without a camera in use the loss picture has no text.
    host.link.camerasInUse = 0;
    const QImage quiet = Render(*grid, "substitutes_no_camera");
    EXPECT_EQ(Count(quiet, text.translated(c1.topLeft()), IsGreenText), 0);
}

// Live view behind a drive of about 1 MB/s: the download's queue holds the
// stream back and lets it go at nearly every frame. Grabbed every 1.5 s as an
// operator would look, the line across the middle (and its dark band) is
// there in every grab while the cells stand still, and in none while their
// pictures flow, whatever the hold does meanwhile; the clock is the test's.
TEST_F(GridRender, TheDrivesLineStaysAsLongAsTheCellsStandStill)
{
    auto grid = MakeGrid(1);
    std::int64_t ms = 5000000;
    grid->SetClock([&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms)); });
    host.link.connected = true;
    host.link.live = true;
    grid->m_nViewMode = 1;
    grid->SetActiveChannels(1, false);
    grid->SetLayout(kVideoLayoutSingle);
    const QRect cell = Cell(*grid, 0);
    // Beside the line's text, inside its band, on the picture.
    const QPoint probe(cell.left() + 20, cell.center().y() - 8);
    struct Phase
    {
        const char* what;
        std::int64_t ms;
        bool pictures;
        bool shown; // in the grabs after the first 3.5 s of the phase
    };
    const Phase phases[] = {
        {"pictures flow while the hold flickers", 6000, true, false},
        {"the cells stand still behind the drive", 15000, false, true},
        {"pictures flow again", 9000, true, false},
    };
    std::int64_t nextStall = ms + CVideoGridDlg::kStallCheckMs;
    int grabs = 0;
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.what);
        const std::int64_t start = ms;
        for (std::int64_t t = 0; t < phase.ms; t += 20) {
            ms = start + t;
            if (phase.pictures && t % 40 == 0) {
                ASSERT_TRUE(Publish(*grid, 0, 352, 288, [](int, int) { return kWhite; }));
            }
            const bool held = t % 100 < 70;
            if (held != host.link.liveWaitsForDrive) {
                host.link.liveWaitsForDrive = held;
                grid->LookAtWaits(); // the host's word of each change
            }
            if (ms >= nextStall) {
                grid->OnTimer(CVideoGridDlg::TIMER_RATE_STALL);
                nextStall += CVideoGridDlg::kStallCheckMs;
            }
            if (t >= 3500 && t % 1500 == 0) {
                const QImage img = Render(*grid, "drive_line");
                ++grabs;
                const bool says = grid->WaitTextsDrawn() == std::vector<int>{IDS_GRID_LIVE_WAITS_FOR_DRIVE};
                EXPECT_EQ(says, phase.shown) << "at " << t << " ms";
                EXPECT_EQ(grid->WaitTextsDrawn().empty(), !phase.shown) << "at " << t << " ms";
                if (phase.pictures) {
                    EXPECT_TRUE(PixelIs(img, probe.x(), probe.y(), ToRgb(kWhite))) << "no band at " << t;
                } else {
                    EXPECT_LT(qGray(img.pixel(probe)), 160) << "the band at " << t;
                }
            }
        }
        ms = start + phase.ms;
    }
    EXPECT_GE(grabs, 10);
}

// Live view behind a drive just slower than the stream: its pictures still
// come, stamped by the recorder's clock, and stand more and more behind it.
// The line across the middle says how far, as the stamps tell it; once the
// cells stand still the figure grows with the time they stand, and each
// change paints the line's band again and nothing beside it. The clock is
// the test's; the recorder's clock runs 3 h ahead of its numbers.
TEST_F(GridRender, LiveViewBehindTheDriveSaysHowFarAndPaintsOnlyItsBand)
{
    ASSERT_TRUE(UseBundle());
    auto grid = MakeGrid(1);
    std::int64_t ms = 5000000;
    grid->SetClock([&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms)); });
    constexpr std::int64_t kLead = 3 * 3600 * 1000LL;
    host.link.connected = true;
    host.link.live = true;
    grid->m_nViewMode = 1;
    grid->SetActiveChannels(1, false);
    grid->SetLayout(kVideoLayoutSingle);
    grid->show();
    QCoreApplication::processEvents();
    std::int64_t nextStall = ms + CVideoGridDlg::kStallCheckMs;
    const auto tick = [&](bool held) {
        if (held != host.link.liveWaitsForDrive) {
            host.link.liveWaitsForDrive = held;
            grid->LookAtWaits();
        }
        if (ms >= nextStall) {
            grid->OnTimer(CVideoGridDlg::TIMER_RATE_STALL);
            nextStall += CVideoGridDlg::kStallCheckMs;
        }
    };
    // 30 s of pictures every 40 ms, from on time to 20 s behind.
    std::int64_t newest = 0;
    const std::int64_t start = ms;
    for (std::int64_t t = 0; t < 30000; t += 20) {
        ms = start + t;
        if (t % 40 == 0) {
            GridFrame frame;
            newest = ms + kLead - 100 - 19900 * t / 30000;
            frame.pictureMs = newest;
            ASSERT_TRUE(Publish(
                *grid, 0, 352, 288, [](int, int) { return kWhite; }, frame));
        }
        tick(t % 100 < 70);
    }
    Render(*grid, "live_behind");
    ASSERT_EQ(grid->WaitTextsDrawn(), std::vector<int>{IDS_GRID_LIVE_BEHIND_FOR_DRIVE});
    const QStringList said = grid->WaitLinesDrawn();
    ASSERT_EQ(said.size(), 1);
    const QRegularExpressionMatch m =
        QRegularExpression(
            QStringLiteral("^Live view is (\\d+) s behind: the download's drive holds it back$"))
            .match(said[0]);
    ASSERT_TRUE(m.hasMatch()) << said[0].toStdString();
    EXPECT_NEAR(m.captured(1).toInt(), 20, 2);

    // The cells stand still for 8 s: the figure grows, only the band is
    // painted again.
    struct Paints : QObject
    {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } paints;
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    grid->installEventFilter(&paints);
    const QRect band = grid->KeepClearZones().front();
    QStringList figures;
    const std::int64_t still = ms;
    for (std::int64_t t = 20; t <= 8000; t += 20) {
        ms = still + t;
        tick(t % 100 < 70);
        QCoreApplication::processEvents();
        const QStringList now = grid->WaitLinesDrawn();
        ASSERT_EQ(now.size(), 1) << "the line went at " << t << " ms";
        if (figures.isEmpty() || figures.back() != now[0])
            figures << now[0];
    }
    grid->removeEventFilter(&paints);
    EXPECT_GE(figures.size(), 3) << figures.join(QStringLiteral(" / ")).toStdString();
    EXPECT_LE(figures.size(), 6) << figures.join(QStringLiteral(" / ")).toStdString();
    EXPECT_FALSE(paints.painted.isEmpty());
    EXPECT_TRUE((paints.painted - QRegion(band)).isEmpty())
        << "painted beside the band: " << (paints.painted - QRegion(band)).boundingRect().y();
    const QRegularExpressionMatch last =
        QRegularExpression(QStringLiteral("^Live view is (\\d+) s behind")).match(figures.back());
    ASSERT_TRUE(last.hasMatch());
    EXPECT_NEAR(last.captured(1).toInt(), (still + 8000 + kLead - newest) / 1000, 2);
}

TEST_F(GridRender, CaptionsInPlace)
{
    auto grid = MakeGrid(0);
    GridFrame frame;
    frame.line1 = "CH1 Front door 704x576";
    frame.line2 = "Live view  25";
    ASSERT_TRUE(Publish(
        *grid, 0, 704, 576, [](int, int) { return kDark; }, frame));
    const QRect r = Cell(*grid, 0);

    const QImage img = Render(*grid, "captions");
    const QRect line1 = Bounds(img, r, IsGreenText);
    ASSERT_FALSE(line1.isEmpty());
    EXPECT_GE(line1.left(), r.left() + 7);
    EXPECT_LE(line1.left(), r.left() + 9);
    EXPECT_GE(line1.top(), r.top() + 3);
    EXPECT_LE(line1.bottom(), r.top() + 3 + 17);
    const QRect line2 = Bounds(img, r, IsCyanText);
    ASSERT_FALSE(line2.isEmpty());
    EXPECT_GE(line2.top(), r.top() + SecondCaptionTop(r.height(), 17));
    EXPECT_LE(line2.bottom(), r.bottom());
    EXPECT_LE(line1.right(), r.right()) << "captions stay inside their cell";

    // Captions are laid out once per text, and again in a new font.
    grid->SetOsdFont(9, 700, "Arial Bold");
    const QRect smaller = Bounds(Render(*grid, "captions_smaller"), r, IsGreenText);
    EXPECT_LT(smaller.width(), line1.width());
    EXPECT_LT(smaller.height(), line1.height());
    grid->SetOsdFont(13, 700, "Arial Bold");
    EXPECT_EQ(Bounds(Render(*grid, "captions_again"), r, IsGreenText), line1);

    grid->SetOsdMode(1);
    const QImage titles = Render(*grid, "captions_mode1");
    EXPECT_FALSE(Bounds(titles, r, IsGreenText).isEmpty());
    EXPECT_TRUE(Bounds(titles, r, IsCyanText).isEmpty());
    grid->SetOsdMode(2);
    const QImage bare = Render(*grid, "captions_mode2");
    EXPECT_TRUE(Bounds(bare, r, IsGreenText).isEmpty());
}

// The grid measures a second line as wide as it draws it: the decode worker
// puts the speed, audio and watermark icons after that width, so they stay
// clear of the rate's digits.
TEST_F(GridRender, TheSecondLineIsMeasuredAsItIsDrawn)
{
    auto grid = MakeGrid(0);
    const QRect r = Cell(*grid, 0);
    for (const char* text : {"Live view  25", "Playback  08", "Local  00", "WWWWWWWW  88", "Live  11"}) {
        SCOPED_TRACE(text);
        GridFrame frame;
        frame.line2 = text;
        ASSERT_TRUE(Publish(
            *grid, 0, 704, 576, [](int, int) { return kDark; }, frame));
        const QRect drawn = Bounds(Render(*grid, "line2_width"), r, IsCyanText);
        ASSERT_FALSE(drawn.isEmpty());
        // The worker puts the speed icon 5 pixels after the measured end.
        const int end = r.left() + kCaptionX + grid->OsdTextWidth(text);
        EXPECT_LT(drawn.right(), end + 5) << "the text runs under the icon placed after it";
        EXPECT_GE(drawn.right(), end - 4) << "measured far wider than drawn";
    }
}

TEST_F(GridRender, IconsAndTheWatermarkWarning)
{
    ASSERT_TRUE(UseBundle()) << "the resource bundle is built with the program (bin/MiraRes.rcc)";
    auto grid = MakeGrid(0);
    grid->m_nViewMode = 1;
    host.sound = true;
    host.link.connected = true;
    host.link.live = true;
    host.link.ptzMode = 2;
    host.link.ptzChannel = 0;
    grid->SetLayout(0);
    ASSERT_TRUE(Publish(*grid, 0, 704, 576, [](int, int) { return kDark; }));
    grid->SetAudioMark(0, 0, 157, false);
    const QRect r = Cell(*grid, 0);
    const QRect audio(r.left() + 157, r.bottom() + 1 - 18, 16, 16);
    const QRect ptz(r.left() + 100, r.bottom() + 1 - 18, 16, 16);

    QImage img = Render(*grid, "icons_live");
    EXPECT_GT(Count(img, audio, IsAccent), 10);
    EXPECT_GT(Count(img, ptz, IsAccent), 10);
    EXPECT_EQ(Count(img, QRect(r.left() + 120, r.bottom() - 17, 30, 16), IsAccent), 0) << "nothing between";

    host.sound = false;
    host.link.ptzChannel = 3;
    img = Render(*grid, "icons_live_quiet");
    EXPECT_EQ(Count(img, audio, IsAccent), 0);
    EXPECT_EQ(Count(img, ptz, IsAccent), 0);

    // Remote playback at speed 3: three forward arrows after the speed offset.
    grid->m_nViewMode = 2;
    host.speed = 3;
    img = Render(*grid, "icons_speed3");
    EXPECT_GT(Count(img, QRect(r.left() + 117 + 5, r.bottom() - 17, 7 * 3 + 11, 16), IsAccent), 20);

    // Local playback of a recording that failed its watermark check.
    grid->m_nViewMode = 3;
    grid->SetWatermarkState(0, 2);
    grid->SetWatermarkIconPos(0, 200, false);
    img = Render(*grid, "icons_watermark");
    const auto isRed = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; };
    EXPECT_GT(Count(img, QRect(r.center().x() - 150, r.center().y() - 40, 300, 80), isRed), 100);

    // The icon reads "checked" (closed padlock) for verified and tampered
    // pictures and "not verified" (open padlock) otherwise; never red or green,
    // which would claim a verdict the icon cannot carry for both states.
    const QRect icon(r.left() + 200, r.bottom() - 17, 16, 16);
    const auto isLit = [](QRgb c) { return qGray(c) > 90; };
    const auto topRow = [&](const QImage& im) {
        for (int y = icon.top(); y <= icon.bottom(); ++y)
            for (int x = icon.left(); x <= icon.right(); ++x)
                if (isLit(im.pixel(x, y)))
                    return y - icon.top();
        return -1;
    };
    const auto isColoured = [](QRgb c) {
        return std::abs(qRed(c) - qGreen(c)) > 60 || std::abs(qGreen(c) - qBlue(c)) > 60;
    };
    struct Case
    {
        int state;
        bool closed;
    };
    int closedTop = -1;
    int openTop = -1;
    for (const Case& c : {Case{2, true}, Case{1, true}, Case{0, false}}) {
        grid->SetWatermarkState(0, c.state);
        const QImage im = Render(*grid, "icons_watermark_state");
        const int top = topRow(im);
        ASSERT_GE(top, 0) << "state " << c.state << " draws an icon";
        EXPECT_EQ(Count(im, icon, isColoured), 0) << "state " << c.state;
        (c.closed ? closedTop : openTop) = top;
        if (c.closed) {
            EXPECT_EQ(top, closedTop) << "states 1 and 2 draw the same icon";
        }
    }
    EXPECT_GT(closedTop, openTop) << "the closed shackle sits lower than the raised one";
}

// A tampered recording whose picture could not be shown still says so: the
// warning stands over the blank cell of its own channel, and nowhere else.
TEST_F(GridRender, WatermarkWarningOverABlankCell)
{
    ASSERT_TRUE(UseBundle()) << "the resource bundle is built with the program (bin/MiraRes.rcc)";
    auto grid = MakeGrid(0);
    ASSERT_TRUE(grid->isVisible());
    grid->m_nViewMode = 3;
    grid->SetLayout(1);
    grid->SetActiveChannels(0x000F, false);
    const auto isRed = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; };
    struct Case
    {
        int state;
        bool warned;
    };
    for (const Case& c : {Case{2, true}, Case{1, false}, Case{0, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.state);
        grid->SetWatermarkState(0, c.state);
        grid->SetWatermarkState(1, 1);
        const QImage img = Render(*grid, "warning_blank_cell");
        const QRect r0 = Cell(*grid, 0);
        const QRect r1 = Cell(*grid, 1);
        // No picture: both cells show the empty-cell picture.
        EXPECT_EQ(img.pixel(r0.left() + 2, r0.bottom() - 2), kEmptyColour);
        EXPECT_EQ(img.pixel(r1.left() + 2, r1.bottom() - 2), kEmptyColour);
        const QRect middle(r0.center().x() - 150, r0.center().y() - 30, 300, 60);
        if (c.warned) {
            EXPECT_GT(Count(img, middle, isRed), 100);
        } else {
            EXPECT_EQ(Count(img, r0, isRed), 0);
        }
        EXPECT_EQ(Count(img, r1, isRed), 0);
    }
}

TEST_F(GridRender, SingleViewLightsTheChannelsOwnButton)
{
    auto grid = MakeGrid(1);
    grid->SetActiveChannels(0xFFFF, false);
    grid->SwapCells(0, 5); // channel 5 now in cell 0
    ASSERT_TRUE(grid->ShowSingleChannel(5));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(host.buttons[i], i == 5 ? 1 : 0) << "channel button " << i;
    EXPECT_EQ(host.buttons[16], 1);
    for (int i = 17; i <= 24; ++i)
        EXPECT_EQ(host.buttons[i], 0);
    EXPECT_EQ(grid->m_nSelectedLayout.load(), 0);
    EXPECT_EQ(grid->GetPage(), 0);
}

TEST_F(GridRender, PtzChannelAskedForAfterPageChanges)
{
    auto grid = MakeGrid(1);
    host.link.connected = true;
    host.link.live = true;
    host.link.ptzPanelOpen = true;
    host.link.ptzChannel = 6;
    host.link.videoLossMask = 0x0001;
    grid->SetActiveChannels(0xFFFF, false);
    host.ptzRequests.clear();
    grid->SetLayout(14);
    EXPECT_EQ(host.ptzRequests, (std::vector<int>{6}));
    host.ptzRequests.clear();
    grid->SetLayout(1); // cells 0-3, channel 0 without video
    EXPECT_EQ(host.ptzRequests, (std::vector<int>{1}));
    host.ptzRequests.clear();
    ASSERT_TRUE(grid->ShowSingleChannel(9));
    EXPECT_EQ(host.ptzRequests, (std::vector<int>{9}));
}

// A 25-a-second stream whose pictures reach the grid in bursts (a decode
// queue drained at once), each with its own time, as the workers hand them
// over: at no tick of the grid's clock does the channel's rate, which its
// caption shows, read above 25, and over the run it reads 25, whatever zone
// the session runs in.
TEST_F(GridRender, PicturesInBurstsReadTheStreamsRateInEveryZone)
{
    for (const char* zone : {"UTC0", "JST-9", "IST-5:30", "EST5EDT,M3.2.0,M11.1.0"}) {
        SCOPED_TRACE(zone);
        const ZoneScope scope(zone);
        auto grid = MakeGrid(0);
        std::atomic<std::int64_t> ms{1000000};
        grid->SetClock(
            [&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load())); });
        const std::int64_t recorded = 1199145600LL * 1000; // the stream's own time of its first picture
        std::int64_t next = 0;
        std::int64_t clock = 0;
        int sum = 0;
        for (int tick = 1; tick <= 8; ++tick) {
            // A burst every 520 ms: every picture due by then, at once.
            for (; clock < tick * 2000LL; clock += 520) {
                for (; next * 40 <= clock; ++next) {
                    GridFrame frame;
                    frame.pictureMs = recorded + next * 40;
                    frame.frameTime = static_cast<int>(frame.pictureMs / 1000);
                    ASSERT_TRUE(Publish(*grid, 3, 176, 144, [](int, int) { return kDark; }, frame));
                }
            }
            ms = 1000000 + tick * 2000LL;
            grid->OnTimer(CVideoGridDlg::TIMER_FRAME_RATE);
            ASSERT_LE(grid->GetFrameRate(3), 25) << "tick " << tick;
            ASSERT_GE(grid->GetFrameRate(3), 19) << "tick " << tick;
            sum += grid->GetFrameRate(3);
        }
        EXPECT_GE(sum, 8 * 23);
    }
}

TEST_F(GridRender, PublicationsAreCoalescedIntoRepaints)
{
    auto grid = MakeGrid(0);
    ASSERT_TRUE(grid->isVisible());
    // The rate's window is the clock's: two seconds pass before its tick.
    std::atomic<std::int64_t> ms{1000000};
    grid->SetClock(
        [&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load())); });
    for (int k = 0; k < 5; ++k)
        ASSERT_TRUE(Publish(*grid, 3, 352, 288, [](int, int) { return kDark; }));
    EXPECT_EQ(grid->GetPaintStats(3).painted, 0u) << "workers never paint";
    ASSERT_TRUE(WaitForPaint(*grid, 3, 0));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const auto stats = grid->GetPaintStats(3);
    EXPECT_EQ(stats.published, 5u);
    EXPECT_EQ(stats.painted, 1u) << "five publications, one repaint";
    EXPECT_EQ(grid->GetFrameRate(3), -1) << "no rate before a whole period";
    ms += CVideoGridDlg::kFrameRatePeriodMs;
    grid->OnTimer(CVideoGridDlg::TIMER_FRAME_RATE);
    EXPECT_EQ(grid->GetFrameRate(3), 3);
    EXPECT_EQ(host.ticks, 1);

    // Channels whose pictures come one after the other, the GUI thread
    // taking each request as it comes, are painted together: the wait,
    // long here so that it outlasts the loop's runs, is ended by hand.
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    grid->installEventFilter(&counter);
    const std::uint64_t before1 = grid->GetPaintStats(1).painted;
    const std::uint64_t before2 = grid->GetPaintStats(2).painted;
    grid->SetRepaintWait(3600 * 1000);
    ASSERT_TRUE(Publish(*grid, 1, 352, 288, [](int, int) { return kDark; }));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(Publish(*grid, 2, 352, 288, [](int, int) { return kDark; }));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0) << "painted before the wait ended";
    grid->SetRepaintWait(0);
    ASSERT_TRUE(WaitForPaint(*grid, 1, before1));
    ASSERT_TRUE(WaitForPaint(*grid, 2, before2));
    EXPECT_EQ(counter.paints, 1) << "two channels' pictures, one paint";
    grid->removeEventFilter(&counter);
}

// Repaints follow the screen: never more often than it refreshes, and a
// request after a quiet spell waits only for the others that come with it.
TEST(GridRepaintPace, AtMostOncePerRefresh)
{
    const struct
    {
        double hertz;
        int period;
    } screens[] = {{60.0, 16}, {59.94, 16}, {144.0, 6}, {30.0, 33}, {24.0, 33},
                   {500.0, 4}, {0.0, 16},   {-1.0, 16}, {1e6, 16}};
    for (const auto& s : screens)
        EXPECT_EQ(ScreenRefreshPeriodMs(s.hertz), s.period) << s.hertz << " Hz";

    const struct
    {
        std::int64_t sinceLast;
        int period, gather, delay;
    } requests[] = {
        {-1, 16, 4, 4},  // the first paint
        {100, 16, 4, 4}, // after a quiet spell
        {16, 16, 4, 4},  {14, 16, 4, 4}, {10, 16, 4, 6}, {0, 16, 4, 16},
        {3, 16, 0, 13},  {50, 16, 0, 0}, {2, 33, 4, 31},
    };
    for (const auto& r : requests)
        EXPECT_EQ(RepaintDelayMs(r.sinceLast, r.period, r.gather), r.delay)
            << r.sinceLast << " ms after the last paint";
}

TEST_F(GridRender, WorkerFacingCalls)
{
    auto grid = MakeGrid(0);
    int points = 0, weight = 0;
    std::string face;
    grid->GetOsdFont(points, weight, face);
    EXPECT_EQ(points, 12);
    EXPECT_EQ(weight, 700);
    EXPECT_EQ(face, "Arial Bold");

    int w = 0, h = 0;
    ASSERT_TRUE(grid->GetCellSize(0, w, h));
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 134);
    EXPECT_EQ(grid->GetPicture(16), nullptr);
    EXPECT_FALSE(grid->PublishPicture(0, GridFrame{}));
    GridFrame odd;
    odd.width = 353;
    odd.height = 288;
    EXPECT_FALSE(grid->PublishPicture(0, odd)) << "YUV pictures have even sizes";

    // Titles fitted with the caption font: a long one is cut for a 200-pixel cell.
    const std::string fitted = grid->FitOsdText(2, 200, "The long driveway by the north gate", true);
    EXPECT_EQ(fitted.substr(0, 4), "CH3 ");
    EXPECT_EQ(fitted.substr(fitted.size() - 3), "...");
    EXPECT_LE(QFontMetrics(grid->OsdFont())
                  .horizontalAdvance(QString::fromStdString(fitted.substr(0, fitted.size() - 3))),
              105 + 2);

    EXPECT_TRUE(grid->SetDirectDraw(false));
    EXPECT_EQ(grid->GetPictureFormat(), PictureBuffer::kFormatBgr24);
    EXPECT_TRUE(grid->SetDirectDraw(true));
    EXPECT_EQ(grid->GetPictureFormat(), PictureBuffer::kFormatYuv420);
}

} // namespace
