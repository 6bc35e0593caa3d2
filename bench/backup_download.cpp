// A backup download end to end against a plain copy of the same bytes.
//
// The recorder simulator (a child process) streams a backup of 1.6 GB by
// default (crossing a split of the file set) over loopback into the headless
// connection and download writer; a plain loopback socket carries the same
// message bytes into the same files. Each round runs four sides (the
// download, the plain copy, the unhinted plain copy, the disk alone), each
// into a folder of its own that is removed, and the removal settled on the
// file system, before the next side starts; the first round starts with the
// download, and each later one a side later, so that every side takes every
// place in the order. Each side ends with the same durability step: its
// files are made durable inside its timed window.
//
// Why durable: an operator's download is hours of footage, far beyond what the
// kernel lets sit dirty in the page cache (dirty_ratio), so a real download
// runs at the pace its bytes reach the disk; a download of 1.6 GB that ends
// while its bytes are still in the cache would leave their writeback to
// whichever side runs next. With the sync each side pays for its own bytes
// and for nothing else, whatever the cache holds when it starts.
//
// The download writes three files per set (frames .vid, their records .vih,
// the index .idx), asks the disk to start writing every 4 MB appended to each
// (sync_file_range) and once a second makes the frames, then the records,
// then the index durable; a set's close does the same. The plain copy the
// verdict judges against receives and writes on two threads as the download
// does, into the same three files per set (the sets the download of the same
// round left, in the shares of bytes they had), with the same hint and the
// same syncs in the same order, so that both sides leave the disk the same
// work and the ratio measures the client's own cost, not the file layout or
// the writeback policy. A third side, the plain copy without the hint and
// the once-a-second syncs (the kernel's own writeback, paid at each set's
// close), is timed too and its ratio printed beside, for reference only. The
// fourth writes the same bytes from memory into the same files with the same
// hint and syncs: the disk's own pace, which the copies' paces are printed
// against.
//
// FOLDER on a memory-backed file system (/dev/shm/...) leaves only the CPU's
// part: the syncs then cost nothing, and the ratio shows what the download
// path adds in copies and system calls.
//
// Prints each round's times, the median of each side in MB/s of the wire
// stream they receive, and the download / plain ratio: the median of the
// rounds' ratios (each round's download against the plain copy of the same
// round), its spread, and where the median lies with 90% confidence
// (the lowest and highest of five rounds, inner rounds of more). The target
// is at least 0.9. The figure wants a quiet machine: neighbours' disk and CPU
// load move single rounds by a factor of two and more. The plain copy does
// less than the download: a median that lies wholly above 1 (the download
// faster round after round) says that it measured the load, not the
// download, and the run gives no verdict.
//
// Verdict and exit status: "verdict: met" (0) when that interval lies at or
// above the target, "missed: ..." (1) when it lies below it (1 also when a
// round failed); otherwise more rounds are run, up to three times ROUNDS,
// and if the interval still straddles the target the run ends "not judged:
// spread A-B over N rounds ..." with exit status 2 (2 also when the plain
// copy was the slower).
//
// A download's round ends when the client says the download has ended: the
// host's closing notice, which the writer's thread gives once the last set
// is closed. A round whose download has not ended within 60 s plus a second
// per 10 MB asked (a pace no working download is that slow at) fails with
// what it waited for, as does one that ended otherwise than complete, with
// frames missing.
//
//   backup_download [FOLDER] [MBYTES] [ROUNDS] [SEGMENT]
//     ROUNDS: rounds run before a verdict is tried (5)
//     SEGMENT: frames per recorded segment (500; a few make short segments,
//     each of whose ends the index is to keep)
//   backup_download --short [FOLDER]     one round of 16 MB
#include "BenchShort.h"
#include "RecorderSim.h"
#include "SimTransfer.h"
#include "net/BackupWriter.h"
#include "net/DownloadDrain.h"
#include "net/NetClient.h"
#include "net/NetMessages.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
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
    case TransferEnd::NotServed:
        return "never served";
    case TransferEnd::Quit:
        return "quit";
    case TransferEnd::Shutdown:
        return "stopped by the system";
    case TransferEnd::CutByQuitNow:
        return "cut by Quit now";
    case TransferEnd::CutByShutdown:
        return "cut by the shutdown";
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

// One file set as the download wrote it: the bytes of its three files.
struct SetLayout
{
    std::uint64_t vid = 0, vih = 0, idx = 0;
    std::uint64_t Bytes() const { return vid + vih + idx; }
};

// The sets the download left in the folder, in the order of their names
// (the order it wrote them).
std::vector<SetLayout> ReadLayout(const fs::path& folder)
{
    std::map<std::string, SetLayout> sets;
    for (const auto& e : fs::directory_iterator(folder)) {
        SetLayout& set = sets[e.path().stem().string()];
        const std::string ext = e.path().extension().string();
        (ext == ".vid" ? set.vid : ext == ".vih" ? set.vih : set.idx) += e.file_size();
    }
    std::vector<SetLayout> layout;
    for (const auto& [name, set] : sets)
        layout.push_back(set);
    return layout;
}

// The yardstick's files: the same three a download set has, appended to in
// the shares the download's own sets have, with the download's writeback
// hint on each and, with `hint`, made durable once a second in the
// download's order (the frames, their records, then the index that names
// them). A set is closed as the download closes one: all three made
// durable, in that order.
class PlainSetFiles
{
public:
    PlainSetFiles(fs::path folder, const std::vector<SetLayout>& layout, bool hint)
        : m_folder(std::move(folder)), m_layout(layout), m_hint(hint)
    {
        SetLayout all;
        for (const SetLayout& set : m_layout) {
            all.vid += set.vid;
            all.vih += set.vih;
            all.idx += set.idx;
        }
        const double total = double(std::max<std::uint64_t>(all.Bytes(), 1));
        m_vihShare = double(all.vih) / total;
        m_idxShare = double(all.idx) / total;
    }
    ~PlainSetFiles() { CloseSet(); }

    bool Write(const std::uint8_t* bytes, std::size_t n)
    {
        if (m_set < 0 || (m_written >= m_setEnd && std::size_t(m_set) + 1 < m_layout.size())) {
            if (!CloseSet() || !OpenSet())
                return false;
        }
        const auto vih = static_cast<std::size_t>(double(n) * m_vihShare);
        const auto idx = static_cast<std::size_t>(double(n) * m_idxShare);
        const std::size_t parts[3] = {n - vih - idx, vih, idx};
        for (int f = 0; f < 3; ++f) {
            if (::write(m_fd[f], bytes, parts[f]) != static_cast<ssize_t>(parts[f]))
                return false;
            bytes += parts[f];
            m_size[f] += parts[f];
            if (m_hint && m_size[f] - m_hinted[f] >= kWritebackStep) {
                sync_file_range(m_fd[f], static_cast<off_t>(m_hinted[f]),
                                static_cast<off_t>(m_size[f] - m_hinted[f]), SYNC_FILE_RANGE_WRITE);
                m_hinted[f] = m_size[f];
            }
        }
        m_written += n;
        if (m_hint && Clock::now() - m_lastSync >= std::chrono::seconds(1))
            return SyncSet();
        return true;
    }
    // The last set closed, its files made durable.
    bool Close() { return CloseSet(); }

private:
    bool OpenSet()
    {
        ++m_set;
        m_setEnd += m_layout.empty() ? 0 : m_layout[std::size_t(m_set)].Bytes();
        static const char* const kExt[3] = {".vid", ".vih", ".idx"};
        for (int f = 0; f < 3; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "plain_%03d%s", m_set, kExt[f]);
            m_fd[f] = ::open((m_folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            m_size[f] = m_hinted[f] = 0;
            if (m_fd[f] < 0)
                return false;
        }
        m_lastSync = Clock::now();
        return true;
    }
    bool SyncSet()
    {
        bool ok = true;
        for (int f = 0; f < 3; ++f)
            ok = ::fdatasync(m_fd[f]) == 0 && ok;
        m_lastSync = Clock::now();
        return ok;
    }
    bool CloseSet()
    {
        if (m_fd[0] < 0)
            return true;
        bool ok = SyncSet();
        for (int& fd : m_fd) {
            ok = ::close(fd) == 0 && ok;
            fd = -1;
        }
        return ok;
    }

    const fs::path m_folder;
    const std::vector<SetLayout> m_layout;
    const bool m_hint;
    double m_vihShare = 0, m_idxShare = 0;
    int m_set = -1;
    int m_fd[3] = {-1, -1, -1};
    std::uint64_t m_size[3] = {}, m_hinted[3] = {};
    std::uint64_t m_written = 0, m_setEnd = 0;
    Clock::time_point m_lastSync;
};

// Plain loopback socket into the download's files, on two threads as the
// download runs (one receives, one writes, a queue of the download's size
// between them, so the disk's stalls do not stop the socket): then the last
// set made durable.
// With `hint` the files ask for writeback and are made durable as the
// download's are (PlainSetFiles). One thread for both would leave the
// download's own pipelining as its margin, and a far costlier download path
// would still pass.
//
// The yardstick must cost less than the download at any load, or the ratio
// follows the machine's load instead of the download: each receive takes all
// the socket holds, up to a whole buffer (only the first call of a buffer
// waits); the writer takes every filled buffer at once, so a hand-over
// costs one lock and one wake per batch; and the buffer filled next is the
// one given back last, still in the cache, not the one given back longest
// ago (a queue of 96 buffers cycled in turn reads each one cold).
bool PlainCopy(std::uint16_t port, const fs::path& folder, const std::vector<SetLayout>& layout, bool hint,
               std::uint64_t& bytes, double& seconds, double& sync)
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
    PlainSetFiles out(folder, layout, hint);
    // As much in buffers between the threads as the download's writer queue
    // holds: a sync stalls the writer, and the queue decides whether the
    // socket stalls with it.
    constexpr std::size_t kChunk = 1 << 20, kBuffers = CBackupWriter::kDefaultQueueBytes / kChunk;
    std::mutex lock;
    std::condition_variable changed;
    // Buffers of kChunk bytes, each with the bytes it holds: a buffer taken
    // again is not cleared, as a copy's own buffers would not be.
    using Chunk = std::pair<std::unique_ptr<std::uint8_t[]>, std::size_t>;
    std::vector<Chunk> full, empty;
    std::size_t made = 0;
    bool received = false, failed = false;
    bytes = 0;
    const auto t0 = Clock::now();
    std::thread writer([&] {
        std::vector<Chunk> taken;
        bool ok = true;
        for (;;) {
            {
                std::unique_lock<std::mutex> l(lock);
                for (Chunk& chunk : taken)
                    empty.push_back(std::move(chunk));
                taken.clear();
                failed = !ok;
                changed.notify_all();
                if (!ok)
                    return;
                changed.wait(l, [&] { return !full.empty() || received; });
                if (full.empty())
                    return;
                taken.swap(full);
            }
            for (const Chunk& chunk : taken)
                ok = ok && out.Write(chunk.first.get(), chunk.second);
        }
    });
    for (bool open = true; open;) {
        Chunk chunk;
        {
            std::unique_lock<std::mutex> l(lock);
            changed.wait(l, [&] { return !empty.empty() || made < kBuffers || failed; });
            if (failed)
                break;
            if (!empty.empty()) {
                chunk = std::move(empty.back());
                empty.pop_back();
            }
        }
        if (!chunk.first) {
            chunk.first = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
            ++made;
        }
        std::size_t got = 0;
        for (int flags = 0; got < kChunk; flags = MSG_DONTWAIT) {
            const ssize_t n = recv(fd, chunk.first.get() + got, kChunk - got, flags);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                continue;
            }
            // The socket is empty for now (a later buffer waits for it), or
            // the stream has ended.
            open = n < 0 && flags != 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            break;
        }
        if (got == 0)
            break;
        chunk.second = got;
        bytes += got;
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
    const auto receivedAt = Clock::now();
    const bool ok = !failed && out.Close();
    seconds = Seconds(t0, Clock::now());
    sync = Seconds(receivedAt, Clock::now());
    close(fd);
    return ok;
}

// The disk's own pace: the same bytes, from memory, into the same files with
// the same hint and syncs (PlainSetFiles), on one thread; what neither copy
// can pass. False when a file could not be written.
bool DiskCopy(const fs::path& folder, const std::vector<SetLayout>& layout, std::uint64_t bytes,
              double& seconds)
{
    std::vector<std::uint8_t> buffer(1 << 20);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<std::uint8_t>(i * 7);
    const auto t0 = Clock::now();
    PlainSetFiles out(folder, layout, true);
    bool ok = true;
    for (std::uint64_t left = bytes; ok && left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        ok = out.Write(buffer.data(), n);
        left -= n;
    }
    ok = out.Close() && ok;
    seconds = Seconds(t0, Clock::now());
    return ok;
}

// Removes what a side wrote and has the file system settle the removal (its
// journal and the freed blocks' discards) before the next side's clock
// starts: no side pays for the one before it.
void ClearSide(const fs::path& folder, const fs::path& root)
{
    fs::remove_all(folder);
    const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
}

// The target: the download at 0.9 of the yardstick's rate or better.
constexpr double kTarget = 0.9;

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
    std::vector<double> ours, plain, ratios, unhinted, unhintedRatios, disk;
    std::uint64_t wire = 0, written = 0, dropped = 0;
    std::vector<SetLayout> layout;
    int sets = 0;
    bool ok = true;
    // The sides of a round. The first round starts with the download, whose
    // sets the copies then write; after it each round starts one side later,
    // so that every side takes every place in the order in turn (a side's
    // pace depends on what ran before it, as the load of its neighbours does).
    enum Side
    {
        kDownload,
        kPlain,
        kUnhinted,
        kDisk,
        kSides
    };
    // Rounds beyond those asked, while the rounds' spread allows no verdict.
    const int roundLimit = shortRun ? rounds : std::max(3 * rounds, 5);
    for (int round = 0; ok && round < roundLimit; ++round) {
        if (round >= rounds && BenchJudgeable(ratios, kTarget))
            break;
        double seconds[kSides] = {}, sync[kSides] = {};
        std::uint64_t plainBytes[2] = {0, 0};
        // The download: from the request to its files on disk.
        auto runDownload = [&]() -> bool {
            BackupSetOptions options;
            options.folder = download.string();
            options.name = "bench";
            host.ForgetClosed();
            const std::uint64_t droppedBefore = client->TransFramesDamaged() + client->TransFramesUnwritten();
            const auto t0 = Clock::now();
            if (!client->StartBackup(0, options, body)) {
                std::fprintf(stderr, "backup_download: round %d: the backup request could not be sent\n",
                             round + 1);
                return false;
            }
            const std::optional<DownloadSummary> closed = host.WaitClosed(bound);
            const auto received = Clock::now();
            if (!closed) {
                std::fprintf(
                    stderr,
                    "backup_download: round %d: the download did not end within %lld s (waited for the "
                    "client's notice that its last file set is closed; %.1f of about %.0f MB in its "
                    "files so far)\n",
                    round + 1, static_cast<long long>(bound.count()),
                    double(FolderBytes(download)) / 1048576.0, megabytes);
                return false;
            }
            if (closed->end != TransferEnd::Completed || closed->failed || closed->framesWritten != frames) {
                std::fprintf(
                    stderr,
                    "backup_download: round %d: the download ended %s with %llu of %zu frames written "
                    "(%llu damaged) in %zu file sets\n",
                    round + 1, EndName(closed->end), static_cast<unsigned long long>(closed->framesWritten),
                    frames, static_cast<unsigned long long>(closed->framesDropped), closed->sets);
                return false;
            }
            const bool synced = SyncFolder(download);
            seconds[kDownload] = Seconds(t0, Clock::now());
            sync[kDownload] = Seconds(received, Clock::now());
            dropped += client->TransFramesDamaged() + client->TransFramesUnwritten() - droppedBefore;
            layout = ReadLayout(download);
            written = 0;
            for (const SetLayout& set : layout)
                written += set.Bytes();
            sets = static_cast<int>(layout.size());
            ClearSide(download, folder);
            return synced && seconds[kDownload] > 0;
        };
        // The plain copy of the same stream into the same files, in a folder
        // of its own: made durable as the download's are (the one judged),
        // or left to the kernel's writeback until each set's close.
        auto runPlain = [&](Side side) -> bool {
            const int i = side == kPlain ? 0 : 1;
            fs::create_directories(plainFolder);
            const bool copied = PlainCopy(ports[1], plainFolder, layout, side == kPlain, plainBytes[i],
                                          seconds[side], sync[side]);
            ClearSide(plainFolder, folder);
            return copied && seconds[side] > 0;
        };
        // The disk alone, writing what the copies receive.
        auto runDisk = [&]() -> bool {
            fs::create_directories(plainFolder);
            const bool copied = DiskCopy(plainFolder, layout, wire > 0 ? wire : written, seconds[kDisk]);
            ClearSide(plainFolder, folder);
            return copied && seconds[kDisk] > 0;
        };
        for (int place = 0; place < kSides && ok; ++place) {
            const auto side = static_cast<Side>((place + round) % kSides);
            ok = side == kDownload ? runDownload() : side == kDisk ? runDisk() : runPlain(side);
        }
        if (!ok || plainBytes[0] != plainBytes[1]) {
            ok = false;
            break;
        }
        // Every side receives the same wire bytes: rates of that stream.
        wire = plainBytes[0];
        ours.push_back(double(wire) / mb / seconds[kDownload]);
        plain.push_back(double(wire) / mb / seconds[kPlain]);
        unhinted.push_back(double(wire) / mb / seconds[kUnhinted]);
        disk.push_back(double(wire) / mb / seconds[kDisk]);
        ratios.push_back(ours.back() / plain.back());
        unhintedRatios.push_back(ours.back() / unhinted.back());
        std::printf(
            "round %d: download %.2f s (fsync %.2f s, %.1f MB/s), plain %.2f s (fsync %.2f s, %.1f MB/s), "
            "ratio %.2f; unhinted plain %.2f s (fsync %.2f s, %.1f MB/s), ratio %.2f; disk alone %.2f s "
            "(%.1f MB/s)\n",
            round + 1, seconds[kDownload], sync[kDownload], ours.back(), seconds[kPlain], sync[kPlain],
            plain.back(), ratios.back(), seconds[kUnhinted], sync[kUnhinted], unhinted.back(),
            unhintedRatios.back(), seconds[kDisk], disk.back());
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

    std::printf("frames %zu, %.0f MB on the wire, %d file sets, %.0f MB on disk, %llu frames dropped\n",
                frames, double(wire) / mb, sets, double(written) / mb,
                static_cast<unsigned long long>(dropped));
    std::printf("every side makes its files durable inside the timed window; %zu rounds, each starting one "
                "side later than the one before\n",
                ours.size());
    const double medianOurs = BenchMedian(ours), medianPlain = BenchMedian(plain),
                 medianUnhinted = BenchMedian(unhinted);
    std::printf("download: median %.1f MB/s\n", medianOurs);
    std::printf("plain socket-to-file copy into the same three files per set, writeback asked every 4 MB "
                "and made durable once a second as the download's are: median %.1f MB/s\n",
                medianPlain);
    std::printf(
        "plain copy without the hint or the syncs (the kernel's writeback, paid at each set's close): "
        "median %.1f MB/s\n",
        medianUnhinted);
    const double medianDisk = BenchMedian(disk);
    std::printf(
        "disk alone (the same bytes from memory into the same files, hint and syncs): median %.1f MB/s; "
        "the plain copy runs at %.2f of the disk's pace, the download at %.2f\n",
        medianDisk, medianPlain / medianDisk, medianOurs / medianDisk);
    const auto [low, high] = BenchMedianInterval(ratios);
    const std::string within = std::isfinite(low)
                                   ? BenchFigure("the median lies within %.2f .. %.2f", low, high)
                                   : std::string("too few rounds to place the median");
    std::printf("download / plain: median of the rounds' ratios %.2f, of the medians %.2f (per-round ratios "
                "%.2f .. %.2f; %s; target >= %.2f)\n",
                BenchMedian(ratios), medianOurs / medianPlain,
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), within.c_str(), kTarget);
    std::printf(
        "for reference, download / unhinted plain = %.2f (per-round %.2f .. %.2f; not judged: it measures "
        "the writeback policy too)\n",
        medianOurs / medianUnhinted, *std::min_element(unhintedRatios.begin(), unhintedRatios.end()),
        *std::max_element(unhintedRatios.begin(), unhintedRatios.end()));
    if (queue)
        std::printf("writer queue peak %.2f MB, receive-thread waits %llu\n", double(queue->PeakBytes()) / mb,
                    static_cast<unsigned long long>(queue->ProducerWaits()));
    BenchVerdict verdict(shortRun);
    if (!BenchJudgeable(ratios, kTarget))
        verdict.Withhold(BenchFigure("spread %.2f-%.2f over %zu rounds (the median within %.2f-%.2f)",
                                     *std::min_element(ratios.begin(), ratios.end()),
                                     *std::max_element(ratios.begin(), ratios.end()), ratios.size(), low,
                                     high));
    else if (low > 1.0)
        // The plain copy does less than the download: a download faster
        // than it round after round says that the yardstick measured
        // something else (the machine's load), not how good the download is.
        verdict.Withhold(
            BenchFigure("the plain copy was slower than the download it judges (download / plain "
                        "%.2f, the median within %.2f-%.2f)",
                        BenchMedian(ratios), low, high));
    else
        verdict.Judge(low >= kTarget, BenchFigure("download / plain %.2f (%.2f-%.2f), want >= %.2f",
                                                  BenchMedian(ratios), low, high, kTarget));
    return verdict.End();
}
