// How busy drawing keeps the GUI thread: worker threads publish pictures at
// 25 per second per channel, as decode workers do, while the grid repaints on
// the GUI thread. Prints, per case, the GUI thread's CPU time per second of
// wall time, the same against its floor (GUI/copy, below), the CPU the
// workers spend in publishing (where cell pictures are made), the pictures
// painted against the pictures published (over the whole run: none may be
// lost between worker and screen), the share of the painted cells' captions
// that came in the picture the worker made (the rest the GUI thread blended
// or drew), and the process's peak resident memory
// (the pictures the workers copy from and the yardsticks' buffers are the
// bench's own and are counted in it). Each case runs in a process of its
// own, so its memory is its own too and its device pixel ratio can be set
// (QT_SCALE_FACTOR, as a scaled desktop gives it). CPU is measured after a
// second's warm-up, and each case's line ends with the system's load
// average then, as the figures depend on what else the machine runs.
//
// The GUI thread's floor, measured in the same run on the GUI thread itself:
// before each paint, a plain memcpy of the bytes of the cell pictures the
// previous paint showed (each painted picture's cell in device pixels, four
// bytes a pixel), from a picture of that size per channel into an image of
// the window's size, so at the pace the GUI thread paints and beside what it
// runs. Its CPU is left out of the GUI thread's, and GUI/copy
// is the GUI thread's CPU over the floor's: 1 would be painting that does
// nothing but copy the pictures' pixels once.
//
// The workers' yardstick, measured in the same run and at the same time:
// libswscale converting and scaling the same pictures to the same cell sizes,
// one call at a time on one thread, in the worker's thread right beside the
// client's publishing of that picture (first one, then the other, in turn),
// so that both meet the same core, the same caches and the same load; a
// worker that finds the yardstick busy leaves its picture out of it. (A
// yardstick thread of its own ran twice as fast or as slow as the scheduler
// placed it.) The ratio is the workers' CPU per published picture (all of
// them counted) over the yardstick's CPU per picture; beside it the same with
// the GUI thread's CPU added, the client's whole cost of showing pictures.
//
//   grid_paint [seconds per case, default 4] [case number, default all]
//   grid_paint --short      the first case for a second
//
// Runs on the offscreen platform unless another is set, so the figures
// leave out the display server's own share.
#include "BenchShort.h"
#include "ProcStatus.h"
#include "video/VideoGridDlg.h"
#include "video/YuvToRgb.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The pictures the workers copy in, as a decoder writes its output: one pool
// that every channel walks from its own place, so each picture is new
// content and the bench's own memory stays small beside the client's.
constexpr int kSourcePictures = 8;

std::vector<std::vector<std::uint8_t>> MakePictures(int w, int h, int format)
{
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int k = 0; k < kSourcePictures; ++k) {
        std::vector<std::uint8_t> yuv(std::size_t(w) * h * 3 / 2);
        std::uint8_t* y = yuv.data();
        std::uint8_t* u = y + w * h;
        std::uint8_t* v = u + (w / 2) * (h / 2);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
                y[r * w + x] = static_cast<std::uint8_t>(16 + ((x + r + 92 * k) % 220));
        for (int r = 0; r < h / 2; ++r)
            for (int x = 0; x < w / 2; ++x) {
                u[r * (w / 2) + x] = static_cast<std::uint8_t>(64 + ((x * 2 + k * 9) % 128));
                v[r * (w / 2) + x] = static_cast<std::uint8_t>(64 + ((r * 2 + k * 35) % 128));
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

// libswscale alone: a picture's shown rows converted and scaled to its cell
// in one pass, with a context made beforehand for the cell's size. An odd
// width is rounded down to even, where libswscale runs its vector code, as
// the client does for its cells.
class Yardstick
{
public:
    Yardstick(int w, int h, int format, const QSize& cell) : m_w(w), m_h(h), m_format(format)
    {
        PictureCropRows(h, m_first, m_rows);
        const AVPixelFormat in =
            format == PictureBuffer::kFormatYuv420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR24;
        m_sws = sws_getContext(w, m_rows, in, cell.width() & ~1, cell.height(), AV_PIX_FMT_RGB32,
                               SWS_BILINEAR, nullptr, nullptr, nullptr);
    }
    ~Yardstick() { sws_freeContext(m_sws); }
    Yardstick(const Yardstick&) = delete;
    Yardstick& operator=(const Yardstick&) = delete;

    // The thread's CPU seconds the scaling took.
    double Scale(const std::uint8_t* picture, QImage& out) const
    {
        const std::uint8_t* src[4] = {};
        int stride[4] = {};
        if (m_format == PictureBuffer::kFormatYuv420) {
            const std::uint8_t* y = picture;
            const std::uint8_t* u = y + std::size_t(m_w) * m_h;
            const std::uint8_t* v = u + std::size_t(m_w / 2) * (m_h / 2);
            src[0] = y + std::size_t(m_w) * m_first;
            src[1] = u + std::size_t(m_w / 2) * (m_first / 2);
            src[2] = v + std::size_t(m_w / 2) * (m_first / 2);
            stride[0] = m_w;
            stride[1] = stride[2] = m_w / 2;
        } else {
            src[0] = picture + std::size_t(m_w) * 3 * std::size_t(m_h - 1 - m_first);
            stride[0] = -m_w * 3;
        }
        std::uint8_t* dst[4] = {out.bits()};
        int dstStride[4] = {int(out.bytesPerLine())};
        const double t0 = ThreadCpuSeconds();
        sws_scale(m_sws, src, stride, 0, m_rows, dst, dstStride);
        return ThreadCpuSeconds() - t0;
    }

private:
    int m_w, m_h, m_format;
    int m_first = 0;
    int m_rows = 0;
    SwsContext* m_sws = nullptr;
};

// The yardstick's output pictures, one per cell size, made before the run
// and shared by the workers: one scales at a time, and a worker that finds
// the yardstick busy leaves that picture out of it rather than wait, so the
// yardstick is a sample of the pictures, on the same threads.
struct Outputs
{
    std::mutex lock;
    std::map<std::pair<int, int>, QImage> bySize;
    std::size_t bytes = 0;

    void Add(const QSize& size)
    {
        if (size.isEmpty() || bySize.count({size.width(), size.height()}))
            return;
        QImage image(size, QImage::Format_RGB32);
        image.fill(0); // resident from the start
        bySize[{size.width(), size.height()}] = image;
        bytes += image.sizeInBytes();
    }
};

struct Case
{
    const char* name;
    int channels;
    int pictureW, pictureH;
    int deviceW, deviceH; // the view in device pixels
    int layout;
    int drawMode;       // 0 YUV, 1 RGB
    double ratio = 1.0; // device pixels per logical pixel
};

// The 1-minute load average, as /proc/loadavg gives it.
std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string first;
    f >> first;
    return first.empty() ? "?" : first;
}

// The floor: on the GUI thread, before each paint, a plain memcpy of the
// bytes of the cell pictures painted since the last one.
class CopyFloor : public QObject
{
public:
    CopyFloor(CVideoGridDlg& grid, int channels, const QSize& view)
        : m_grid(grid), m_sources(std::size_t(channels)), m_offsets(std::size_t(channels)),
          m_painted(std::size_t(channels))
    {
        m_target.assign(std::size_t(view.width()) * view.height() * 4, 0);
    }
    // The channel's cell, of `device` pixels at `offset` bytes into the
    // window's image.
    void SetCell(int channel, const QSize& device, std::size_t offset)
    {
        auto& source = m_sources[std::size_t(channel)];
        source.assign(std::size_t(device.width()) * device.height() * 4, 0x5A);
        m_offsets[std::size_t(channel)] = std::min(offset, m_target.size() - source.size());
    }
    void Start(bool on) { m_measuring = on; }
    // Copies what was painted since the last call; measured while on.
    void CatchUp()
    {
        const double t0 = ThreadCpuSeconds();
        for (std::size_t ch = 0; ch < m_sources.size(); ++ch) {
            const std::uint64_t painted = m_grid.GetPaintStats(int(ch)).painted;
            for (; m_painted[ch] < painted; ++m_painted[ch])
                std::memcpy(m_target.data() + m_offsets[ch], m_sources[ch].data(), m_sources[ch].size());
        }
        if (m_measuring)
            m_cpu += ThreadCpuSeconds() - t0;
    }
    double Cpu() const { return m_cpu; }
    std::size_t OwnBytes() const
    {
        std::size_t bytes = m_target.size();
        for (const auto& source : m_sources)
            bytes += source.size();
        return bytes;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            CatchUp();
        return QObject::eventFilter(watched, e);
    }

private:
    CVideoGridDlg& m_grid;
    std::vector<std::uint8_t> m_target;
    std::vector<std::vector<std::uint8_t>> m_sources;
    std::vector<std::size_t> m_offsets;
    std::vector<std::uint64_t> m_painted;
    bool m_measuring = false;
    double m_cpu = 0;
};

// The channel's cell on the grid's page in logical pixels; empty when it is
// not shown.
QRect ShownCell(const CVideoGridDlg& grid, int channel)
{
    const VideoGridModel model = grid.ModelSnapshot();
    const int cell = model.FindChannelCell(channel);
    if (cell < 0 || !(GridLayout::PlanPage(model.Layout(), model.Page()).cells & (1u << cell)))
        return {};
    const GridCellRect r = model.CellRect(cell);
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// What one worker measured once the warm-up was over.
struct WorkerFigures
{
    double cpu = 0;             // in publishing
    std::uint64_t pictures = 0; // published
    double yardstickCpu = 0;
    int yardstickPictures = 0;
};

// True when every picture published was painted (the run's target).
bool Run(const Case& c, double seconds)
{
    CVideoGridDlg grid;
    grid.InitCells(16);
    grid.SetOsdFont(13, 700, "Arial Bold");
    const int viewW = int(std::lround(c.deviceW / c.ratio));
    const int viewH = int(std::lround(c.deviceH / c.ratio));
    grid.MoveView(0, 0, viewW, viewH, 1, 0x969696);
    grid.SetDirectDraw(c.drawMode == 0);
    grid.SetActiveChannels(c.channels >= 16 ? 0xFFFF : (1u << c.channels) - 1, false);
    grid.SetLayout(c.layout);
    grid.m_nViewMode = 1;
    QApplication::processEvents();

    const int format = grid.GetPictureFormat();
    const std::vector<std::vector<std::uint8_t>> pictures = MakePictures(c.pictureW, c.pictureH, format);
    std::size_t sourceBytes = 0;
    for (const auto& pic : pictures)
        sourceBytes += pic.size();

    // The first second is not measured: the cells' first pictures are made
    // in images new to the process, whose pages the kernel supplies at first
    // touch, which the yardstick's outputs had before the run.
    constexpr int kWarmUpMs = 1000;
    std::atomic<bool> measuring{false};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    std::atomic<int> running{c.channels};
    std::vector<WorkerFigures> figures(std::size_t(c.channels));
    Outputs outputs;
    std::vector<QSize> cells;
    // The cells in device pixels, where the grid's paint puts them (a full
    // screen grid's corner is the window's).
    const double dpr = grid.devicePixelRatioF();
    const GridPainter::DeviceMapping mapping{dpr, 0, 0};
    const QSize device = GridPainter::DeviceRect(mapping, QRect(0, 0, viewW, viewH)).size();
    CopyFloor floor(grid, c.channels, device);
    for (int ch = 0; ch < c.channels; ++ch) {
        const QRect cell = ShownCell(grid, ch);
        const QRect onDevice = GridPainter::DeviceRect(mapping, cell);
        cells.push_back(cell.isEmpty() ? QSize() : onDevice.size());
        outputs.Add(cells.back());
        if (!cell.isEmpty())
            floor.SetCell(ch, onDevice.size(),
                          (std::size_t(onDevice.top()) * device.width() + onDevice.left()) * 4);
    }
    grid.installEventFilter(&floor);
    const auto start = std::chrono::steady_clock::now();
    for (int ch = 0; ch < c.channels; ++ch) {
        workers.emplace_back([&, ch] {
            WorkerFigures& mine = figures[std::size_t(ch)];
            const QSize cell = cells[std::size_t(ch)];
            std::unique_ptr<Yardstick> yardstick;
            if (!cell.isEmpty())
                yardstick = std::make_unique<Yardstick>(c.pictureW, c.pictureH, format, cell);
            const auto measure = [&](const std::uint8_t* picture) {
                std::unique_lock<std::mutex> lock(outputs.lock, std::try_to_lock);
                if (!yardstick || !lock || !measuring)
                    return;
                mine.yardstickCpu += yardstick->Scale(picture, outputs.bySize[{cell.width(), cell.height()}]);
                ++mine.yardstickPictures;
            };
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
            for (int k = 0;; ++k) {
                std::this_thread::sleep_until(next);
                if (stop)
                    break;
                next += period;
                const auto& pic = pictures[std::size_t(k + ch) % pictures.size()];
                // The written picture stays whole after it is published:
                // the worker writes the other two buffers first.
                std::uint8_t* picture = grid.GetPicture(ch)->WriteBuffer();
                std::memcpy(picture, pic.data(), pic.size());
                if (k % 2 == 0)
                    measure(picture);
                const bool measured = measuring;
                const double t0 = ThreadCpuSeconds();
                grid.PublishPicture(ch, frame);
                if (measured) {
                    mine.cpu += ThreadCpuSeconds() - t0;
                    ++mine.pictures;
                }
                if (k % 2 == 1)
                    measure(picture);
            }
            --running;
        });
    }

    double cpu0 = 0;
    double cpu = 0;
    double wall = 0;
    std::chrono::steady_clock::time_point measureStart;
    {
        // The workers stop while the loop goes on painting, so that the
        // GUI thread is never away while a channel publishes twice; the loop
        // ends once the last worker has stopped. A loop of its own: the
        // application's stays, so that the paints after it still happen.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (running == 0)
                loop.quit();
        });
        QTimer::singleShot(kWarmUpMs, &loop, [&] {
            floor.CatchUp();
            floor.Start(true);
            cpu0 = ThreadCpuSeconds();
            measureStart = std::chrono::steady_clock::now();
            measuring = true;
        });
        QTimer::singleShot(kWarmUpMs + int(seconds * 1000), &loop, [&] {
            measuring = false;
            floor.CatchUp();
            floor.Start(false);
            // The floor's copies are the bench's, not the GUI thread's own.
            cpu = ThreadCpuSeconds() - cpu0 - floor.Cpu();
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - measureStart).count();
            stop = true;
            poll.start(5);
        });
        loop.exec();
    }
    for (auto& t : workers)
        t.join();
    grid.removeEventFilter(&floor);
    // The pictures published while the loop ended are painted too (a
    // repaint may wait for the window system's next update), so that
    // painted against published counts pictures lost on the way, not the
    // last ones of each channel. A lost picture keeps the counts apart and
    // ends the wait after a second. Counted over the whole run.
    std::uint64_t published = 0, painted = 0, captionsInPicture = 0;
    const auto drainEnd = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        published = painted = captionsInPicture = 0;
        for (int ch = 0; ch < c.channels; ++ch) {
            const auto stats = grid.GetPaintStats(ch);
            published += stats.published;
            painted += stats.painted;
            captionsInPicture += stats.captionsInPicture;
        }
        if (painted == published)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < drainEnd);

    WorkerFigures all;
    for (const WorkerFigures& f : figures) {
        all.cpu += f.cpu;
        all.pictures += f.pictures;
        all.yardstickCpu += f.yardstickCpu;
        all.yardstickPictures += f.yardstickPictures;
    }
    // Per published picture: the workers' CPU, and the GUI thread's added
    // (the whole client's CPU for pictures, painting included).
    const double perPicture = all.pictures ? all.cpu / double(all.pictures) : 0.0;
    const double allPerPicture = all.pictures ? (all.cpu + cpu) / double(all.pictures) : 0.0;
    const double yardstickPerPicture = all.yardstickPictures ? all.yardstickCpu / all.yardstickPictures : 0.0;
    const double unit = yardstickPerPicture > 0 ? 1.0 / yardstickPerPicture : 0.0;
    std::printf("%-62s GUI %4.1f%% busy  GUI/copy %4.2f (copy %4.1f%%)  painted %llu of %llu (%.1f%%, captions "
                "in the picture %.0f%%)  "
                "workers %5.1f%% of a core  ratio %.2f (with GUI %.2f)  peak RSS %ld MB (%zu MB of it the "
                "bench's own)  load %s%s\n",
                c.name, cpu / wall * 100.0, floor.Cpu() > 0 ? cpu / floor.Cpu() : 0.0,
                floor.Cpu() / wall * 100.0, static_cast<unsigned long long>(painted),
                static_cast<unsigned long long>(published),
                published ? 100.0 * double(painted) / double(published) : 0.0,
                painted ? 50.0 * double(captionsInPicture) / double(painted) : 0.0, all.cpu / wall * 100.0,
                perPicture * unit, allPerPicture * unit, ProcStatusValue("VmHWM:") / 1024,
                (sourceBytes + outputs.bytes + floor.OwnBytes()) >> 20, LoadAverage().c_str(),
                dpr == c.ratio ? "" : "  (device pixel ratio not as asked)");
    std::fflush(stdout);
    return painted == published;
}

} // namespace

int main(int argc, char** argv)
{
    const bool shortRun = TakeShortFlag(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : shortRun ? 1.0 : 4.0;
    // Devices of 1920 x 1080 and 3840 x 2160 pixels at the ratios of scaled
    // desktops: the same device pixels as the ratio-1 cases above them.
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
        {"1 x D1, single view 1920x1080 at ratio 1.25, YUV", 1, 704, 576, 1920, 1080, 0, 0, 1.25},
        {"1 x D1, single view 1920x1080 at ratio 1.25, RGB", 1, 704, 576, 1920, 1080, 0, 1, 1.25},
        {"16 x D1, full screen 1920x1080 at ratio 1.25, YUV", 16, 704, 576, 1920, 1080, 14, 0, 1.25},
        {"16 x D1, full screen 1920x1080 at ratio 1.25, RGB", 16, 704, 576, 1920, 1080, 14, 1, 1.25},
        {"1 x D1, single view 3840x2160 at ratio 1.25, YUV", 1, 704, 576, 3840, 2160, 0, 0, 1.25},
        {"1 x D1, single view 3840x2160 at ratio 1.25, RGB", 1, 704, 576, 3840, 2160, 0, 1, 1.25},
        {"16 x D1, full screen 3840x2160 at ratio 1.25, YUV", 16, 704, 576, 3840, 2160, 14, 0, 1.25},
        {"16 x D1, full screen 3840x2160 at ratio 1.25, RGB", 16, 704, 576, 3840, 2160, 14, 1, 1.25},
        {"1 x D1, single view 1920x1080 at ratio 1.5, YUV", 1, 704, 576, 1920, 1080, 0, 0, 1.5},
        {"1 x D1, single view 1920x1080 at ratio 1.5, RGB", 1, 704, 576, 1920, 1080, 0, 1, 1.5},
        {"16 x D1, full screen 1920x1080 at ratio 1.5, YUV", 16, 704, 576, 1920, 1080, 14, 0, 1.5},
        {"16 x D1, full screen 1920x1080 at ratio 1.5, RGB", 16, 704, 576, 1920, 1080, 14, 1, 1.5},
        {"1 x D1, single view 3840x2160 at ratio 1.5, YUV", 1, 704, 576, 3840, 2160, 0, 0, 1.5},
        {"1 x D1, single view 3840x2160 at ratio 1.5, RGB", 1, 704, 576, 3840, 2160, 0, 1, 1.5},
        {"16 x D1, full screen 3840x2160 at ratio 1.5, YUV", 16, 704, 576, 3840, 2160, 14, 0, 1.5},
        {"16 x D1, full screen 3840x2160 at ratio 1.5, RGB", 16, 704, 576, 3840, 2160, 14, 1, 1.5},
        {"1 x D1, single view 1920x1080 at ratio 2, YUV", 1, 704, 576, 1920, 1080, 0, 0, 2.0},
        {"1 x D1, single view 1920x1080 at ratio 2, RGB", 1, 704, 576, 1920, 1080, 0, 1, 2.0},
        {"16 x D1, full screen 1920x1080 at ratio 2, YUV", 16, 704, 576, 1920, 1080, 14, 0, 2.0},
        {"16 x D1, full screen 1920x1080 at ratio 2, RGB", 16, 704, 576, 1920, 1080, 14, 1, 2.0},
        {"1 x D1, single view 3840x2160 at ratio 2, YUV", 1, 704, 576, 3840, 2160, 0, 0, 2.0},
        {"1 x D1, single view 3840x2160 at ratio 2, RGB", 1, 704, 576, 3840, 2160, 0, 1, 2.0},
        {"16 x D1, full screen 3840x2160 at ratio 2, YUV", 16, 704, 576, 3840, 2160, 14, 0, 2.0},
        {"16 x D1, full screen 3840x2160 at ratio 2, RGB", 16, 704, 576, 3840, 2160, 14, 1, 2.0},
    };
    const int count = int(sizeof cases / sizeof cases[0]);
    const int only = argc > 2 ? std::atoi(argv[2]) : shortRun ? 0 : -1;
    // A third argument: run by this program for one case of all.
    const bool child = argc > 3;
    if (!child)
        std::printf(
            "grid_paint: %d s per case, 25 pictures per second per channel; sizes in device pixels; "
            "GUI/copy = the GUI thread's CPU / a plain memcpy's of the painted pictures on it; ratio = "
            "workers' CPU per picture / libswscale's on one thread\n",
            int(seconds));
    std::fflush(stdout);
    // A case's process ends with this status when it ran but missed its target.
    constexpr int kMissedStatus = 2;
    if (only < 0) {
        // Each case in a process of its own, at its own device pixel ratio.
        BenchVerdict verdict(shortRun);
        const std::string secondsArg = std::to_string(seconds);
        for (int index = 0; index < count; ++index) {
            const std::string indexArg = std::to_string(index);
            const pid_t pid = fork();
            if (pid == 0) {
                execl("/proc/self/exe", argv[0], secondsArg.c_str(), indexArg.c_str(), "case", nullptr);
                _exit(127);
            }
            int status = 0;
            const bool ended = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status);
            if (ended && WEXITSTATUS(status) == kMissedStatus) {
                verdict.Judge(false,
                              BenchFigure("%s: pictures published but never painted", cases[index].name));
                continue;
            }
            if (!ended || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "grid_paint: case %d failed\n", index);
                return 1;
            }
        }
        return verdict.End();
    }
    if (only >= count)
        return 1;
    const Case& c = cases[only];
    // Qt's scaling of every window, as a desktop scaled by that much gives.
    qputenv("QT_SCALE_FACTOR", QByteArray::number(c.ratio));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool met = Run(c, seconds);
    if (child)
        return met ? 0 : kMissedStatus;
    BenchVerdict verdict(shortRun);
    verdict.Judge(met, BenchFigure("%s: pictures published but never painted", c.name));
    return verdict.End();
}
