// How busy drawing keeps the GUI thread: worker threads publish pictures at
// 25 per second per channel, as decode workers do, while the grid repaints on
// the GUI thread. Prints, per case, the GUI thread's CPU time per second of
// wall time, the CPU the workers spend in publishing (where cell pictures are
// made), the pictures painted against the pictures published, and the
// process's peak resident memory so far (the pictures the workers copy from
// are the bench's own and are counted in it; one case per run for a figure of
// that case alone).
//
// The yardstick, measured in the same run and at the same time: libswscale
// converting and scaling the same pictures to the same cell sizes on one
// thread, paced as the workers are (each channel's picture every 40 ms), so
// that both meet the same caches and the same load. The ratio is the
// workers' CPU per published picture (all of them counted) over the
// yardstick's CPU per picture; beside it the same with the GUI thread's CPU
// added, the client's whole cost of showing pictures.
//
//   grid_paint [seconds per case, default 4] [case number, default all]
//
// Runs on the offscreen platform unless another is set, so the figures
// leave out the display server's own share.
#include "ProcStatus.h"
#include "video/VideoGridDlg.h"
#include "video/YuvToRgb.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>
#include <vector>

namespace {

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A few different pictures per channel so every frame is new content.
std::vector<std::vector<std::uint8_t>> MakePictures(int w, int h, int format, int channel)
{
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int k = 0; k < 4; ++k) {
        std::vector<std::uint8_t> yuv(std::size_t(w) * h * 3 / 2);
        std::uint8_t* y = yuv.data();
        std::uint8_t* u = y + w * h;
        std::uint8_t* v = u + (w / 2) * (h / 2);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
                y[r * w + x] = static_cast<std::uint8_t>(16 + ((x + r + 37 * k + 11 * channel) % 220));
        for (int r = 0; r < h / 2; ++r)
            for (int x = 0; x < w / 2; ++x) {
                u[r * (w / 2) + x] = static_cast<std::uint8_t>(64 + ((x * 2 + k * 9) % 128));
                v[r * (w / 2) + x] = static_cast<std::uint8_t>(64 + ((r * 2 + channel * 7) % 128));
            }
        if (format == PictureBuffer::kFormatYuv420) {
            pictures.push_back(std::move(yuv));
            continue;
        }
        std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
                YuvPixelToBgr(y[r * w + x], u[(r / 2) * (w / 2) + x / 2], v[(r / 2) * (w / 2) + x / 2],
                              rgb.data() + (std::size_t(h - 1 - r) * w + x) * 3);
        pictures.push_back(std::move(rgb));
    }
    return pictures;
}

// libswscale alone: each picture's shown rows converted and scaled to its
// cell in one pass, one thread, one context per cell size made beforehand,
// one channel's picture after the other at the workers' pace until stop.
struct Yardstick
{
    double cpu = 0;
    int pictures = 0;
};

Yardstick RunYardstick(const std::vector<std::vector<std::vector<std::uint8_t>>>& pictures, int w, int h,
                       int format, const std::vector<QSize>& cells,
                       std::chrono::steady_clock::time_point start, const std::atomic<bool>& stop)
{
    int first = 0;
    int rows = 0;
    PictureCropRows(h, first, rows);
    const AVPixelFormat in = format == PictureBuffer::kFormatYuv420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR24;
    std::map<std::pair<int, int>, SwsContext*> contexts;
    std::map<std::pair<int, int>, QImage> outputs;
    // An odd width is rounded down to even, where libswscale runs its vector
    // code, as the client does for its cells.
    for (const QSize& cell : cells)
        if (!cell.isEmpty() && !contexts.count({cell.width(), cell.height()})) {
            contexts[{cell.width(), cell.height()}] =
                sws_getContext(w, rows, in, cell.width() & ~1, cell.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR,
                               nullptr, nullptr, nullptr);
            outputs[{cell.width(), cell.height()}] = QImage(cell, QImage::Format_RGB32);
        }
    Yardstick result;
    const auto period = std::chrono::microseconds(40000);
    const int channels = static_cast<int>(pictures.size());
    for (int k = 0; !stop; ++k) {
        for (int ch = 0; ch < channels && !stop; ++ch) {
            const QSize cell = cells[std::size_t(ch)];
            if (cell.isEmpty())
                continue;
            // Half a period after the channel's worker, so the two never
            // start together.
            std::this_thread::sleep_until(start + period * k + period * (2 * ch + 1) / (2 * channels));
            const auto& pic = pictures[std::size_t(ch)][std::size_t(k) % pictures[std::size_t(ch)].size()];
            const std::uint8_t* src[4] = {};
            int stride[4] = {};
            if (format == PictureBuffer::kFormatYuv420) {
                const std::uint8_t* y = pic.data();
                const std::uint8_t* u = y + std::size_t(w) * h;
                const std::uint8_t* v = u + std::size_t(w / 2) * (h / 2);
                src[0] = y + std::size_t(w) * first;
                src[1] = u + std::size_t(w / 2) * (first / 2);
                src[2] = v + std::size_t(w / 2) * (first / 2);
                stride[0] = w;
                stride[1] = stride[2] = w / 2;
            } else {
                src[0] = pic.data() + std::size_t(w) * 3 * std::size_t(h - 1 - first);
                stride[0] = -w * 3;
            }
            QImage& out = outputs[{cell.width(), cell.height()}];
            std::uint8_t* dst[4] = {out.bits()};
            int dstStride[4] = {int(out.bytesPerLine())};
            const double t0 = ThreadCpuSeconds();
            sws_scale(contexts[{cell.width(), cell.height()}], src, stride, 0, rows, dst, dstStride);
            result.cpu += ThreadCpuSeconds() - t0;
            ++result.pictures;
        }
    }
    for (auto& [size, sws] : contexts)
        sws_freeContext(sws);
    return result;
}

struct Case
{
    const char* name;
    int channels;
    int pictureW, pictureH;
    int viewW, viewH;
    int layout;
    int drawMode; // 0 YUV, 1 RGB
};

void Run(const Case& c, double seconds)
{
    CVideoGridDlg grid;
    grid.InitCells(16);
    grid.SetOsdFont(13, 700, "Arial Bold");
    grid.MoveView(0, 0, c.viewW, c.viewH, 1, 0x969696);
    grid.SetDirectDraw(c.drawMode == 0);
    grid.SetActiveChannels(c.channels >= 16 ? 0xFFFF : (1u << c.channels) - 1, false);
    grid.SetLayout(c.layout);
    grid.m_nViewMode = 1;
    QApplication::processEvents();

    const int format = grid.GetPictureFormat();
    std::vector<std::vector<std::vector<std::uint8_t>>> pictures;
    std::size_t sourceBytes = 0;
    for (int ch = 0; ch < c.channels; ++ch) {
        pictures.push_back(MakePictures(c.pictureW, c.pictureH, format, ch));
        for (const auto& pic : pictures.back())
            sourceBytes += pic.size();
    }

    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    std::vector<double> workerCpu(std::size_t(c.channels), 0.0);
    std::vector<QSize> cells;
    for (int ch = 0; ch < c.channels; ++ch) {
        int w = 0, h = 0;
        cells.push_back(grid.GetCellSize(ch, w, h) ? QSize(w, h) : QSize());
    }
    const auto start = std::chrono::steady_clock::now();
    Yardstick yardstick;
    std::thread yardstickThread(
        [&] { yardstick = RunYardstick(pictures, c.pictureW, c.pictureH, format, cells, start, stop); });
    for (int ch = 0; ch < c.channels; ++ch) {
        workers.emplace_back([&, ch] {
            const auto period = std::chrono::microseconds(40000);
            // Channels start spread over one period, as real cameras do.
            auto next = start + period * ch / c.channels;
            GridFrame frame;
            frame.width = c.pictureW;
            frame.height = c.pictureH;
            char line[64];
            std::snprintf(line, sizeof line, "CH%d Camera %d %dx%d", ch + 1, ch + 1, c.pictureW, c.pictureH);
            frame.line1 = line;
            frame.line2 = "Live view  25";
            for (int k = 0; !stop; ++k) {
                std::this_thread::sleep_until(next);
                next += period;
                const auto& pic = pictures[ch][k % 4];
                std::memcpy(grid.GetPicture(ch)->WriteBuffer(), pic.data(), pic.size());
                const double t0 = ThreadCpuSeconds();
                grid.PublishPicture(ch, frame);
                workerCpu[std::size_t(ch)] += ThreadCpuSeconds() - t0;
            }
        });
    }

    const double cpu0 = ThreadCpuSeconds();
    QTimer::singleShot(int(seconds * 1000), [] { QApplication::quit(); });
    QApplication::exec();
    const double cpu = ThreadCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    for (auto& t : workers)
        t.join();
    yardstickThread.join();
    // The pictures published while the loop ended are painted too, so that
    // painted against published counts pictures lost on the way, not the
    // last ones of each channel.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();

    std::uint64_t published = 0, painted = 0;
    for (int ch = 0; ch < c.channels; ++ch) {
        const auto stats = grid.GetPaintStats(ch);
        published += stats.published;
        painted += stats.painted;
    }
    double workersCpu = 0;
    for (double t : workerCpu)
        workersCpu += t;
    // Per published picture: the workers' CPU, and the GUI thread's added
    // (the whole client's CPU for pictures, painting included).
    const double perPicture = published ? workersCpu / double(published) : 0.0;
    const double allPerPicture = published ? (workersCpu + cpu) / double(published) : 0.0;
    const double yardstickPerPicture = yardstick.pictures ? yardstick.cpu / yardstick.pictures : 0.0;
    const double unit = yardstickPerPicture > 0 ? 1.0 / yardstickPerPicture : 0.0;
    std::printf("%-46s GUI %4.1f%% busy  workers %5.1f%% of a core  painted %5.1f/s of %5.1f/s (%.0f%%)  "
                "ratio %.2f (with GUI %.2f)  peak RSS %ld MB (%zu MB of it the bench's source pictures)\n",
                c.name, cpu / wall * 100.0, workersCpu / wall * 100.0, painted / wall, published / wall,
                published ? 100.0 * double(painted) / double(published) : 0.0, perPicture * unit,
                allPerPicture * unit, ProcStatusValue("VmHWM:") / 1024, sourceBytes >> 20);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 4.0;
    const Case cases[] = {
        {"16 x D1 704x576, 16 cells, YUV", 16, 704, 576, 815, 548, 14, 0},
        {"16 x D1 704x576, 16 cells, RGB", 16, 704, 576, 815, 548, 14, 1},
        {"16 x CIF 352x288, 16 cells, YUV", 16, 352, 288, 815, 548, 14, 0},
        {"16 x CIF 352x288, 16 cells, RGB", 16, 352, 288, 815, 548, 14, 1},
        {"1 x D1, single view 1920x1080, YUV", 1, 704, 576, 1920, 1080, 0, 0},
        {"1 x D1, single view 1920x1080, RGB", 1, 704, 576, 1920, 1080, 0, 1},
        {"16 x D1, full screen 1920x1080, YUV", 16, 704, 576, 1920, 1080, 14, 0},
        {"16 x D1, full screen 1920x1080, RGB", 16, 704, 576, 1920, 1080, 14, 1},
        {"1 x D1, single view full screen 3840x2160, YUV", 1, 704, 576, 3840, 2160, 0, 0},
        {"1 x D1, single view full screen 3840x2160, RGB", 1, 704, 576, 3840, 2160, 0, 1},
        {"16 x D1, full screen 3840x2160, YUV", 16, 704, 576, 3840, 2160, 14, 0},
        {"16 x D1, full screen 3840x2160, RGB", 16, 704, 576, 3840, 2160, 14, 1},
    };
    std::printf("grid_paint: %d s per case, 25 pictures per second per channel; ratio = workers' CPU per "
                "picture / libswscale's on one thread\n",
                int(seconds));
    const int only = argc > 2 ? std::atoi(argv[2]) : -1;
    int index = 0;
    for (const Case& c : cases)
        if (only < 0 || only == index++)
            Run(c, seconds);
    return 0;
}
