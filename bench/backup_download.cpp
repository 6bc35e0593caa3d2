// A backup download end to end against a plain copy of the same bytes.
//
// The recorder simulator (a child process) streams a backup of 1.6 GB by
// default (crossing a split of the file set) over loopback into the headless
// connection and download writer; a plain loopback socket carries the same
// message bytes into one file. The sides alternate over several rounds
// (download, plain, unhinted plain, download, ...), each into a folder of its own that
// is emptied before the next side runs, and each ends with the same
// durability step: its files are fsync'ed inside its timed window.
//
// Why fsync: an operator's download is hours of footage, far beyond what the
// kernel lets sit dirty in the page cache (dirty_ratio), so a real download
// runs at the pace its bytes reach the disk; a download of 1.6 GB that ends
// while its bytes are still in the cache would leave their writeback to
// whichever side runs next. With the fsync each side pays for its own bytes
// and for nothing else, whatever the cache holds when it starts.
//
// The download's files ask the disk to start writing every 4 MB appended
// (sync_file_range) and make what the index names durable once a second, so
// their final fsync waits only for the last step. The plain copy the verdict
// judges against receives and writes on two threads as the download does,
// and writes with the same hint and the same once-a-second sync, so that
// both sides leave the same work to their fsync and the ratio measures the
// path, not the writeback policy. A third side, the plain copy without the
// hint (the kernel's own writeback, all of it paid at the fsync), is timed
// too and its ratio printed beside, for reference only.
//
// FOLDER on a memory-backed file system (/dev/shm/...) leaves only the CPU's
// part: the fsync then costs nothing, and the ratio shows what the download
// path adds in copies and system calls.
//
// Prints each round's times, the median of each side in MB/s of the wire
// stream they receive, and the ratio of the medians (download / hinted plain
// copy, the target is at least 0.9) with its spread (the lowest and highest
// ratio of one round's pair), and the same ratio against the unhinted copy.
//
// A download's round ends when the client says the download has ended: the
// host's closing notice, which the writer's thread gives once the last set
// is closed. A round whose download has not ended within 60 s plus a second
// per 10 MB asked (a pace no working download is that slow at) fails with
// what it waited for, as does one that ended otherwise than complete, with
// frames missing.
//
//   backup_download [FOLDER] [MBYTES] [ROUNDS] [SEGMENT]
//     SEGMENT: frames per recorded segment (500; a few make short segments,
//     each of whose ends the index is to keep)
//   backup_download --short [FOLDER]     one round of 16 MB
#include "BenchShort.h"
#include "RecorderSim.h"
#include "SimTransfer.h"
#include "net/DownloadDrain.h"
#include "net/NetClient.h"
#include "net/NetMessages.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kStart = 1199145600u;
constexpr std::size_t kVideo = 60000;
constexpr std::size_t kFragment = 32000;

// The download's closing notice, kept for the round that waits on it.
class BenchReports : public DownloadReports
{
public:
    void PostTransfer(UINT, WPARAM, std::uint32_t) override {}
    void DownloadClosed(const DownloadSummary& summary) override
    {
        std::lock_guard<std::mutex> lock(m_closedLock);
        m_closed = summary;
        m_closedChanged.notify_all();
    }
    std::mutex m_closedLock;
    std::condition_variable m_closedChanged;
    std::optional<DownloadSummary> m_closed;
};

// The main window as the benchmark needs it: nothing shown.
class BenchHost : public NetHost
{
public:
    WndHandle MainWindow() const override { return WndHandle(1); }
    void PostMessageTo(WndHandle, UINT, WPARAM, LPARAM) override {}
    // The download's end is read from its closing summary; the notices the
    // main window would show say nothing the rounds do not print.
    void PostNotify(LPARAM, WndHandle) override {}
    void RequestDisconnect(std::uint32_t) override {}
    void ShowPlainMessage(const std::string&) override {}
    void StartHelloTimer(std::chrono::milliseconds) override {}
    void KillHelloTimer() override {}
    void WriteConnectLog(int, int, const std::string&, const std::string&) override {}
    void SetButtonState(int, int) override {}
    bool IsLocalPlaybackRunning() const override { return false; }
    bool HasSoundDevice() const override { return false; }
    void RequestLiveStart(std::uint32_t) override { liveAsked = true; }
    void SetAudioChannel(int) override {}
    WndHandle PasswordPrompt() const override { return WndHandle(); }
    void ClosePtzPanel(int) override {}
    VideoGridSink* VideoGrid() override { return nullptr; }
    void OnLiveStopped() override {}
    void OnRemotePlayStopped() override {}
    std::unique_ptr<NetWorker> CreateAudioPlayer(bool) override { return nullptr; }
    std::shared_ptr<DownloadReports> WriterReports() override { return m_reports; }

    // Forgets the last download's notice (before the next one starts).
    void ForgetClosed()
    {
        std::lock_guard<std::mutex> lock(m_reports->m_closedLock);
        m_reports->m_closed.reset();
    }
    // The download's closing notice, or nothing when none came within `bound`.
    std::optional<DownloadSummary> WaitClosed(std::chrono::steady_clock::duration bound)
    {
        std::unique_lock<std::mutex> lock(m_reports->m_closedLock);
        m_reports->m_closedChanged.wait_for(lock, bound, [this] { return m_reports->m_closed.has_value(); });
        return m_reports->m_closed;
    }
    std::atomic<bool> liveAsked{false};

private:
    const std::shared_ptr<BenchReports> m_reports = std::make_shared<BenchReports>();
};

const char* EndName(TransferEnd end)
{
    switch (end) {
    case TransferEnd::Completed:
        return "complete";
    case TransferEnd::Stopped:
        return "stopped";
    case TransferEnd::Disconnected:
        return "disconnected";
    case TransferEnd::ConnectionLost:
        return "connection lost";
    case TransferEnd::RightWithdrawn:
        return "right withdrawn";
    case TransferEnd::Refused:
        return "refused";
    case TransferEnd::Failed:
        return "file error";
    case TransferEnd::Quit:
        return "quit";
    }
    return "?";
}

// Bytes in the regular files under the folder (none when it is not there).
std::uint64_t FolderBytes(const fs::path& folder)
{
    std::uint64_t bytes = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        bytes += e.is_regular_file(ec) ? e.file_size(ec) : 0;
    return bytes;
}

k5sim::Bytes Range(std::size_t frames)
{
    (void)frames;
    return k5sim::SimTransfer::RangeBody(0x3, kStart, 0);
}

// The plain side's sender: the same messages the simulator sends.
void ServePlain(int listenFd, const k5sim::SimTransfer& generator, std::size_t frames)
{
    const int fd = accept(listenFd, nullptr, nullptr);
    if (fd < 0)
        return;
    const std::vector<k5sim::CatalogueFrame> plan = generator.Plan(Range(frames));
    for (std::size_t n = 0; n < plan.size(); ++n) {
        const k5sim::Bytes frame = generator.MakeFrameAt(plan[n], n);
        for (std::size_t at = 0; at < frame.size(); at += kFragment) {
            const std::size_t len = std::min(kFragment, frame.size() - at);
            k5sim::Bytes m = k5sim::EncodeHeader(k5sim::id::TRANS_ON_DATA, static_cast<std::uint16_t>(len),
                                                 at + len == frame.size() ? 0x4000 : 0);
            m.insert(m.end(), frame.begin() + static_cast<std::ptrdiff_t>(at),
                     frame.begin() + static_cast<std::ptrdiff_t>(at + len));
            for (std::size_t sent = 0; sent < m.size();) {
                const ssize_t k = send(fd, m.data() + sent, m.size() - sent, MSG_NOSIGNAL);
                if (k <= 0) {
                    close(fd);
                    return;
                }
                sent += static_cast<std::size_t>(k);
            }
        }
    }
    close(fd);
}

int ListenLoopback(std::uint16_t& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    port = ntohs(a.sin_port);
    return fd;
}

// The recorder in a child process; ports of the simulator and the plain
// sender through a pipe.
pid_t StartRecorder(std::size_t frames, std::uint16_t ports[2], std::size_t segmentFrames)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        k5sim::RecorderSim sim;
        sim.OnHello([](k5sim::RecorderSim& s) {
            k5sim::UserRow row;
            row.name = "admin";
            row.password = "1234";
            s.Send(k5sim::id::RIGHT_CHANGE, k5sim::BuildRightChange({row}));
        });
        k5sim::SimTransfer transfer(sim);
        auto& c = transfer.Config();
        c.frames = frames;
        c.videoBytes = kVideo;
        c.audioBytes = 2048;
        c.fragment = kFragment;
        c.segmentEvery = segmentFrames;
        c.keepFrames = false;
        std::uint16_t p[2] = {0, 0};
        if (sim.Start())
            p[0] = sim.Port();
        const int plain = ListenLoopback(p[1]);
        if (write(fds[1], p, sizeof p) != sizeof p)
            _exit(1);
        close(fds[1]);
        for (;;)
            ServePlain(plain, transfer, frames);
    }
    close(fds[1]);
    if (read(fds[0], ports, 2 * sizeof ports[0]) != static_cast<ssize_t>(2 * sizeof ports[0]))
        ports[0] = ports[1] = 0;
    close(fds[0]);
    return pid;
}

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Every regular file under the folder to disk; false when one cannot be.
bool SyncFolder(const fs::path& folder)
{
    bool ok = true;
    for (const auto& e : fs::directory_iterator(folder)) {
        const int fd = open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && fsync(fd) == 0 && ok;
        if (fd >= 0)
            close(fd);
    }
    return ok;
}

// The step of the download files' writeback hint.
constexpr std::uint64_t kWritebackStep = 4u << 20;

// Plain loopback socket into one file, on two threads as the download runs
// (one receives, one writes, a bounded queue between them, so the disk's
// stalls do not stop the socket): then the fsync. With `hint`, the disk is
// asked to start writing every kWritebackStep appended, as the download's
// files ask, and what was written is made durable once a second, as the
// download makes the frames its index names durable before the index. One thread for both would leave the download's own pipelining
// as its margin, and a far costlier download path would still pass.
bool PlainCopy(std::uint16_t port, const fs::path& file, bool hint, std::uint64_t& bytes, double& seconds,
               double& sync)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        close(fd);
        return false;
    }
    constexpr std::size_t kChunk = 1 << 20, kQueued = 16;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<std::uint8_t>> full, empty;
    bool received = false, failed = false;
    std::chrono::steady_clock::time_point receivedAt;
    bytes = 0;
    const auto t0 = Clock::now();
    std::thread writer([&] {
        std::uint64_t written = 0, flushedTo = 0;
        auto lastSync = Clock::now();
        for (;;) {
            std::vector<std::uint8_t> chunk;
            {
                std::unique_lock<std::mutex> l(lock);
                changed.wait(l, [&] { return !full.empty() || received; });
                if (full.empty())
                    break;
                chunk = std::move(full.front());
                full.pop_front();
            }
            changed.notify_all();
            if (write(out, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
                {
                    std::lock_guard<std::mutex> l(lock);
                    failed = true;
                }
                changed.notify_all();
                break;
            }
            written += chunk.size();
            if (hint && written - flushedTo >= kWritebackStep) {
                sync_file_range(out, static_cast<off_t>(flushedTo), static_cast<off_t>(written - flushedTo),
                                SYNC_FILE_RANGE_WRITE);
                flushedTo = written;
            }
            if (hint && Clock::now() - lastSync >= std::chrono::seconds(1)) {
                fdatasync(out);
                lastSync = Clock::now();
            }
            std::lock_guard<std::mutex> l(lock);
            empty.push_back(std::move(chunk));
        }
    });
    for (;;) {
        std::vector<std::uint8_t> chunk;
        {
            std::unique_lock<std::mutex> l(lock);
            changed.wait(l, [&] { return full.size() < kQueued || failed; });
            if (failed)
                break;
            if (!empty.empty()) {
                chunk = std::move(empty.front());
                empty.pop_front();
            }
        }
        chunk.resize(kChunk);
        const ssize_t n = recv(fd, chunk.data(), chunk.size(), 0);
        if (n <= 0)
            break;
        chunk.resize(static_cast<std::size_t>(n));
        bytes += static_cast<std::uint64_t>(n);
        {
            std::lock_guard<std::mutex> l(lock);
            full.push_back(std::move(chunk));
        }
        changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> l(lock);
        received = true;
    }
    changed.notify_all();
    writer.join();
    receivedAt = Clock::now();
    bool ok = !failed && fsync(out) == 0;
    close(out);
    seconds = Seconds(t0, Clock::now());
    sync = Seconds(receivedAt, Clock::now());
    close(fd);
    return ok;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    const bool shortRun = TakeShortFlag(argc, argv);
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::current_path() / "backup_bench";
    const double megabytes = shortRun ? 16.0 : argc > 2 ? std::atof(argv[2]) : 1600.0;
    const int rounds = shortRun ? 1 : std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
    const auto bound = std::chrono::seconds(60 + static_cast<long>(megabytes / 10.0));
    const std::size_t frameBytes = 232 + kVideo + 254 + 2048 / 3;
    const auto frames = static_cast<std::size_t>(megabytes * 1048576.0 / double(frameBytes));
    fs::remove_all(folder);
    fs::create_directories(folder);

    std::uint16_t ports[2] = {0, 0};
    const std::size_t segmentFrames =
        argc > 4 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[4]))) : 500;
    const pid_t child = StartRecorder(frames, ports, segmentFrames);
    if (child <= 0 || ports[0] == 0 || ports[1] == 0) {
        std::fprintf(stderr, "backup_download: the recorder did not start\n");
        return 1;
    }

    BenchHost host;
    NetTimings timings;
    timings.receiveLimit = std::chrono::seconds(60);
    auto client = CNetClient::Create(host, timings);
    client->SetConnectInfo("127.0.0.1", ports[0], "admin", "1234");
    client->Connect();
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!(host.liveAsked && client->HasRight(RIGHT_BACKUP)) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!client->HasRight(RIGHT_BACKUP)) {
        std::fprintf(stderr, "backup_download: no login\n");
        kill(child, SIGTERM);
        return 1;
    }

    const double mb = 1048576.0;
    const fs::path download = folder / "Download";
    const fs::path plainFolder = folder / "plain";
    std::array<std::uint8_t, 24> body{};
    const k5sim::Bytes range = Range(frames);
    std::copy(range.begin(), range.end(), body.begin());
    std::vector<double> ours, plain, ratios, unhinted, unhintedRatios;
    std::uint64_t wire = 0, written = 0, dropped = 0;
    int sets = 0;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        // The download: from the request to its files on disk.
        fs::remove_all(download);
        BackupSetOptions options;
        options.folder = download.string();
        options.name = "bench";
        host.ForgetClosed();
        const std::uint64_t droppedBefore = client->TransFramesDamaged() + client->TransFramesUnwritten();
        const auto t0 = Clock::now();
        if (!client->StartBackup(0, options, body)) {
            std::fprintf(stderr, "backup_download: round %d: the backup request could not be sent\n", round + 1);
            ok = false;
            break;
        }
        const std::optional<DownloadSummary> closed = host.WaitClosed(bound);
        const auto received = Clock::now();
        if (!closed) {
            std::fprintf(stderr,
                         "backup_download: round %d: the download did not end within %lld s (waited for the "
                         "client's notice that its last file set is closed; %.1f of about %.0f MB in its files "
                         "so far)\n",
                         round + 1, static_cast<long long>(bound.count()), double(FolderBytes(download)) / 1048576.0,
                         megabytes);
            ok = false;
            break;
        }
        if (closed->end != TransferEnd::Completed || closed->failed || closed->framesWritten != frames) {
            std::fprintf(stderr,
                         "backup_download: round %d: the download ended %s with %llu of %zu frames written (%llu "
                         "damaged) in %zu file sets\n",
                         round + 1, EndName(closed->end), static_cast<unsigned long long>(closed->framesWritten),
                         frames, static_cast<unsigned long long>(closed->framesDropped), closed->sets);
            ok = false;
            break;
        }
        ok = SyncFolder(download);
        const double downloadSeconds = Seconds(t0, Clock::now());
        const double downloadSync = Seconds(received, Clock::now());
        dropped += client->TransFramesDamaged() + client->TransFramesUnwritten() - droppedBefore;
        written = 0;
        sets = 0;
        for (const auto& e : fs::directory_iterator(download)) {
            written += e.file_size();
            sets += e.path().extension() == ".idx";
        }
        fs::remove_all(download);

        // The plain copy of the same stream, into a folder of its own: with
        // the download's writeback hint (the one judged), then without.
        double plainSeconds[2] = {0, 0}, plainSync[2] = {0, 0};
        std::uint64_t plainBytes[2] = {0, 0};
        for (int side = 0; side < 2 && ok; ++side) {
            fs::remove_all(plainFolder);
            fs::create_directories(plainFolder);
            ok = PlainCopy(ports[1], plainFolder / "plain.bin", side == 0, plainBytes[side],
                           plainSeconds[side], plainSync[side]);
            fs::remove_all(plainFolder);
            ok = ok && plainSeconds[side] > 0;
        }
        if (!ok || downloadSeconds <= 0 || plainBytes[0] != plainBytes[1]) {
            ok = false;
            break;
        }
        // Every side receives the same wire bytes: rates of that stream.
        wire = plainBytes[0];
        ours.push_back(double(wire) / mb / downloadSeconds);
        plain.push_back(double(wire) / mb / plainSeconds[0]);
        unhinted.push_back(double(wire) / mb / plainSeconds[1]);
        ratios.push_back(ours.back() / plain.back());
        unhintedRatios.push_back(ours.back() / unhinted.back());
        std::printf(
            "round %d: download %.2f s (fsync %.2f s, %.1f MB/s), plain %.2f s (fsync %.2f s, %.1f MB/s), "
            "ratio %.2f; unhinted plain %.2f s (fsync %.2f s, %.1f MB/s), ratio %.2f\n",
            round + 1, downloadSeconds, downloadSync, ours.back(), plainSeconds[0], plainSync[0],
            plain.back(), ratios.back(), plainSeconds[1], plainSync[1], unhinted.back(),
            unhintedRatios.back());
        std::fflush(stdout);
    }
    const auto queue = client->BackupQueue();
    client->DestroyWindow();
    client.reset();
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    fs::remove_all(folder);
    if (!ok || ours.empty()) {
        std::fprintf(stderr, "backup_download: a round failed\n");
        return 1;
    }

    std::printf("frames %zu, %.0f MB on the wire, %d file sets, %.0f MB on disk, %llu frames dropped\n", frames,
                double(wire) / mb, sets, double(written) / mb, static_cast<unsigned long long>(dropped));
    std::printf("every side fsyncs its files inside the timed window; %zu rounds, alternating\n",
                ours.size());
    const double medianOurs = Median(ours), medianPlain = Median(plain), medianUnhinted = Median(unhinted);
    std::printf("download: median %.1f MB/s\n", medianOurs);
    std::printf("plain socket-to-file copy, writeback asked every 4 MB as the download's files ask: median "
                "%.1f MB/s\n",
                medianPlain);
    std::printf("plain copy without the hint (the kernel's writeback, paid at its fsync): median %.1f MB/s\n",
                medianUnhinted);
    std::printf("ratio of medians download / plain = %.2f (per-round ratios %.2f .. %.2f; target >= 0.9)\n",
                medianOurs / medianPlain, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    std::printf(
        "for reference, download / unhinted plain = %.2f (per-round %.2f .. %.2f; not judged: it measures "
        "the writeback policy too)\n",
        medianOurs / medianUnhinted, *std::min_element(unhintedRatios.begin(), unhintedRatios.end()),
        *std::max_element(unhintedRatios.begin(), unhintedRatios.end()));
    if (queue)
        std::printf("writer queue peak %.2f MB, receive-thread waits %llu\n", double(queue->PeakBytes()) / mb,
                    static_cast<unsigned long long>(queue->ProducerWaits()));
    BenchVerdict verdict(shortRun);
    const double ratio = medianOurs / medianPlain;
    verdict.Judge(ratio >= 0.9, BenchFigure("download / plain %.2f, want >= 0.9", ratio));
    return verdict.End();
}
