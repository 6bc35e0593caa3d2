// What the session's bound on its receive buffer allows over a long link: a
// recorder that sends as fast as TCP lets it, to the client's socket, over a
// link of 0, 100 and 300 ms round trip, with the session's receive buffer
// bound (kSessionReceiveBuffer: a session once a download's disk has fallen
// behind) and with the system's own growing buffer (a session until then).
//
// The link is made in network namespaces of the benchmark's own: the client
// in one, the recorder in another, joined by two tun devices whose packets a
// relay thread hands across after half the round trip each way (the kernel
// here may have no netem). Prints, per case, the rate the client received,
// the window it advertised (as the recorder's side saw it), the round trip
// the kernel measured and the receive buffer it kept, against the 100 Mbit/s
// of the recorder's port. Needs root (or an unprivileged user namespace).
#include "BenchShort.h"
#include "net/NetClient.h"
#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kClientAddress = "10.77.0.1";
constexpr const char* kRecorderAddress = "10.77.0.2";
constexpr std::uint16_t kPort = 2000;
// The recorder's port: the most it can send, live view and a backup together.
constexpr double kRecorderPortMbit = 100.0;
// tcp_info: the window the peer advertised to us, and the one we advertise
// (both since 6.2; the C library's record may not name them).
constexpr std::size_t kSndWndAt = 228;
constexpr std::size_t kRcvWndAt = 232;

bool Ioctl(int fd, unsigned long request, ifreq& req, const char* what)
{
    if (::ioctl(fd, request, &req) == 0)
        return true;
    std::fprintf(stderr, "%s %s: %s\n", what, req.ifr_name, std::strerror(errno));
    return false;
}

void SetAddress(ifreq& req, const char* address)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &a.sin_addr);
    std::memcpy(&req.ifr_addr, &a, sizeof a);
}

// A tun device in the calling thread's namespace: `local`, its peer `peer`.
int MakeTun(const char* name, const char* local, const char* peer)
{
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "/dev/net/tun: %s\n", std::strerror(errno));
        return -1;
    }
    ifreq req{};
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    req.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (!Ioctl(fd, TUNSETIFF, req, "TUNSETIFF")) {
        ::close(fd);
        return -1;
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool ok = s >= 0;
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    if (ok && Ioctl(s, SIOCGIFFLAGS, lo, "SIOCGIFFLAGS")) {
        lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
        ok = Ioctl(s, SIOCSIFFLAGS, lo, "SIOCSIFFLAGS");
    }
    ifreq r{};
    std::strncpy(r.ifr_name, name, IFNAMSIZ - 1);
    SetAddress(r, local);
    ok = ok && Ioctl(s, SIOCSIFADDR, r, "SIOCSIFADDR");
    SetAddress(r, peer);
    ok = ok && Ioctl(s, SIOCSIFDSTADDR, r, "SIOCSIFDSTADDR");
    std::memset(&r.ifr_ifru, 0, sizeof r.ifr_ifru);
    r.ifr_qlen = 20000;
    ok = ok && Ioctl(s, SIOCSIFTXQLEN, r, "SIOCSIFTXQLEN");
    std::memset(&r.ifr_ifru, 0, sizeof r.ifr_ifru);
    ok = ok && Ioctl(s, SIOCGIFFLAGS, r, "SIOCGIFFLAGS");
    r.ifr_flags = static_cast<short>(r.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && Ioctl(s, SIOCSIFFLAGS, r, "SIOCSIFFLAGS");
    if (s >= 0)
        ::close(s);
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Wakes a thread that waits on the stop event `fd` (an eventfd).
void WakeStop(int fd)
{
    const std::uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
}

// Hands each packet from one tun device to the other after `oneWay`.
class DelayRelay
{
public:
    DelayRelay(int a, int b) : m_fd{a, b}
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~DelayRelay()
    {
        m_stop = true;
        WakeStop(m_stopFd);
        m_thread.join();
        ::close(m_stopFd);
    }
    void SetOneWay(std::chrono::microseconds delay) { m_oneWayUs = delay.count(); }

private:
    struct Packet
    {
        Clock::time_point due;
        std::vector<char> bytes;
    };
    void Run()
    {
        std::deque<Packet> queue[2]; // to b, to a
        std::vector<char> buffer(65536);
        while (!m_stop) {
            // Until the next packet is due, or a packet or the stop comes.
            int waitMs = -1;
            const auto now = Clock::now();
            for (int d = 0; d < 2; ++d) {
                while (!queue[d].empty() && queue[d].front().due <= now) {
                    const Packet& p = queue[d].front();
                    (void)!::write(m_fd[1 - d], p.bytes.data(), p.bytes.size());
                    queue[d].pop_front();
                }
                if (!queue[d].empty()) {
                    const auto left =
                        std::chrono::ceil<std::chrono::milliseconds>(queue[d].front().due - now).count();
                    const int due = static_cast<int>(std::max<long long>(left, 0));
                    waitMs = waitMs < 0 ? due : std::min(waitMs, due);
                }
            }
            pollfd fds[3] = {{m_fd[0], POLLIN, 0}, {m_fd[1], POLLIN, 0}, {m_stopFd, POLLIN, 0}};
            if (::poll(fds, 3, waitMs) <= 0)
                continue;
            const auto arrived = Clock::now();
            const auto due = arrived + std::chrono::microseconds(m_oneWayUs.load());
            for (int d = 0; d < 2; ++d) {
                if (!(fds[d].revents & POLLIN))
                    continue;
                // Everything waiting now, so that a fast sender does not
                // outrun the relay's turns.
                for (int n = 0; n < 256; ++n) {
                    const ssize_t got = ::read(m_fd[d], buffer.data(), buffer.size());
                    if (got <= 0)
                        break;
                    queue[d].push_back({due, std::vector<char>(buffer.data(), buffer.data() + got)});
                    pollfd more{m_fd[d], POLLIN, 0};
                    if (::poll(&more, 1, 0) <= 0)
                        break;
                }
            }
        }
    }

    const int m_fd[2];
    const int m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_oneWayUs{0};
    std::thread m_thread;
};

std::uint32_t InfoWord(int fd, std::size_t at)
{
    unsigned char info[512] = {};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, info, &length) != 0 || length < at + 4)
        return 0;
    std::uint32_t v = 0;
    std::memcpy(&v, info + at, sizeof v);
    return v;
}

std::uint32_t RttMs(int fd)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return 0;
    return info.tcpi_rtt / 1000;
}

// The recorder: in a namespace of its own, sends to each client as fast as
// TCP lets it until the client closes. Its sends wait on the socket and on
// its stop together, so that it ends at once even while a client's window
// is shut (a relay already gone never delivers the client's close).
class Recorder
{
public:
    Recorder()
    {
        m_thread = std::thread([this] { Run(); });
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return m_ready != 0; });
    }
    ~Recorder()
    {
        m_stop = true;
        WakeStop(m_stopFd);
        m_thread.join();
        ::close(m_stopFd);
        if (m_listen >= 0)
            ::close(m_listen);
    }
    bool Ready() const { return m_ready > 0; }
    int TunFd() const { return m_tun; }
    // Sessions whose close the recorder has seen.
    int SessionsEnded()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_ended;
    }
    // Waits until the recorder has seen the close of its `count`-th session;
    // false when it has not within `bound`.
    bool WaitSessionsEnded(int count, std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, bound, [&] { return m_ended >= count; });
    }
    // The largest window the client advertised during the last session.
    std::uint32_t PeerWindow() const { return m_peerWindow.load(); }

private:
    // Waits until `fd` is ready for `events` or the stop comes; false on the stop.
    bool WaitFor(int fd, short events)
    {
        pollfd fds[2] = {{fd, events, 0}, {m_stopFd, POLLIN, 0}};
        while (!m_stop) {
            const int rc = ::poll(fds, 2, -1);
            if (rc < 0 && errno != EINTR)
                return false;
            if (rc > 0)
                return !(fds[1].revents & POLLIN);
        }
        return false;
    }
    void Run()
    {
        bool ok = ::unshare(CLONE_NEWNET) == 0;
        if (!ok)
            std::fprintf(stderr, "unshare: %s\n", std::strerror(errno));
        if (ok)
            m_tun = MakeTun("k5rec", kRecorderAddress, kClientAddress);
        ok = ok && m_tun >= 0;
        if (ok) {
            m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            const int on = 1;
            ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(kPort);
            ::inet_pton(AF_INET, kRecorderAddress, &a.sin_addr);
            ok = ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                 ::listen(m_listen, 4) == 0;
            if (!ok)
                std::fprintf(stderr, "listen: %s\n", std::strerror(errno));
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_ready = ok ? 1 : -1;
        }
        m_changed.notify_all();
        if (!ok)
            return;
        std::vector<char> block(64 * 1024, 'v');
        while (WaitFor(m_listen, POLLIN)) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                continue;
            m_peerWindow = 0;
            auto lastLook = Clock::now();
            while (WaitFor(fd, POLLOUT)) {
                const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                if (n <= 0)
                    break;
                if (Clock::now() - lastLook > 20ms) {
                    lastLook = Clock::now();
                    m_peerWindow = std::max(m_peerWindow.load(), InfoWord(fd, kSndWndAt));
                }
            }
            ::close(fd);
            {
                std::lock_guard<std::mutex> lock(m_lock);
                ++m_ended;
            }
            m_changed.notify_all();
        }
    }

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_ready = 0;
    int m_ended = 0;
    int m_tun = -1;
    int m_listen = -1;
    const int m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint32_t> m_peerWindow{0};
};

struct Result
{
    double mbit = 0;
    std::uint32_t rttMs = 0;
    std::uint32_t ourWindow = 0;  // the largest we advertised (our tcp_info)
    std::uint32_t peerWindow = 0; // as the recorder saw it
    std::size_t buffer = 0;       // SO_RCVBUF at the end
};

// How long the client waits for the recorder: for bytes in the middle of a
// case, and for the recorder to see the client's close (its next send
// through the relay fails).
constexpr auto kRecorderBound = 10s;

const char* RecvName(RecvResult r)
{
    switch (r) {
    case RecvResult::Ok:
        return "ok";
    case RecvResult::TimedOut:
        return "no bytes";
    case RecvResult::Closed:
        return "the connection closed";
    case RecvResult::Stopped:
        return "stopped";
    case RecvResult::Error:
        break;
    }
    return "a socket error";
}

// One session: connects, reads for `warmUp` + `measure`, rates the measure;
// then closes and waits until the recorder has seen the close, so that the
// next case's connection is the one it serves. False, with what it waited
// for, when the session failed.
bool RunCase(Recorder& recorder, std::size_t bound, std::chrono::milliseconds warmUp,
             std::chrono::milliseconds measure, Result& out)
{
    const int ended = recorder.SessionsEnded();
    {
        TcpSocket socket;
        socket.SetReceiveBufferLimit(bound);
        if (socket.Connect(kRecorderAddress, kPort, 5000ms) != 0) {
            std::fprintf(stderr, "connect failed: %d\n", socket.LastError());
            return false;
        }
        std::vector<char> buffer(64 * 1024);
        std::atomic<bool> stop{false};
        const auto start = Clock::now();
        const auto measureFrom = start + warmUp;
        const auto end = measureFrom + measure;
        std::uint64_t bytes = 0;
        bool measuring = false;
        auto lastLook = start;
        while (Clock::now() < end) {
            const RecvResult r = socket.RecvExact(buffer.data(), buffer.size(), &stop, kRecorderBound);
            if (r != RecvResult::Ok) {
                std::fprintf(stderr, "waited for 64 KB from the recorder: %s within %lld s\n", RecvName(r),
                             static_cast<long long>(kRecorderBound.count()));
                return false;
            }
            if (!measuring && Clock::now() >= measureFrom) {
                measuring = true;
                bytes = 0;
            }
            bytes += buffer.size();
            if (Clock::now() - lastLook > 20ms) {
                lastLook = Clock::now();
                out.ourWindow = std::max(out.ourWindow, InfoWord(socket.Fd(), kRcvWndAt));
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - measureFrom).count();
        out.mbit = static_cast<double>(bytes) * 8 / seconds / 1e6;
        out.rttMs = RttMs(socket.Fd());
        out.buffer = socket.ReceiveBufferSize();
    }
    if (!recorder.WaitSessionsEnded(ended + 1, kRecorderBound)) {
        std::fprintf(stderr, "waited for the recorder to see the client's close: not within %lld s\n",
                     static_cast<long long>(kRecorderBound.count()));
        return false;
    }
    out.peerWindow = recorder.PeerWindow();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = TakeShortFlag(argc, argv);
    // A line as soon as it is known, also into a pipe: a run cut short by
    // a time limit shows how far it came.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (::unshare(CLONE_NEWNET) != 0) {
        std::printf("no network namespace of our own here (%s): nothing measured\n", std::strerror(errno));
        std::printf("%s\n", quick ? kShortRunNote : "missed: no network namespace");
        return quick ? 0 : 1;
    }
    const int clientTun = MakeTun("k5cli", kClientAddress, kRecorderAddress);
    Recorder recorder;
    if (clientTun < 0 || !recorder.Ready()) {
        std::printf("no tun devices here: nothing measured\n");
        std::printf("%s\n", quick ? kShortRunNote : "missed: no tun device");
        return quick ? 0 : 1;
    }
    DelayRelay relay(clientTun, recorder.TunFd());

    struct Bound
    {
        const char* name;
        std::size_t bytes;
    };
    const Bound bounds[] = {{"session bound", kSessionReceiveBuffer}, {"system's own", 0}};
    std::vector<int> rtts = {0, 100, 300};
    auto warmUp = 4000ms;
    auto measure = 8000ms;
    if (quick) {
        rtts = {100};
        warmUp = 1000ms;
        measure = 1000ms;
    }
    std::printf("recorder's port: %.0f Mbit/s; session bound %zu KB (SO_RCVBUF)\n", kRecorderPortMbit,
                kSessionReceiveBuffer / 1024);
    // The target: at 100 ms, what a session has until a download's disk
    // falls behind carries the recorder's whole port.
    std::string missed;
    for (const int rtt : rtts) {
        relay.SetOneWay(std::chrono::microseconds(rtt * 500));
        for (const Bound& b : bounds) {
            Result r;
            if (!RunCase(recorder, b.bytes, warmUp, measure, r)) {
                std::printf("rtt %3d ms, %-13s: the session failed\n", rtt, b.name);
                return 1;
            }
            std::printf("rtt %3d ms (kernel: %3u ms), %-13s: %7.1f Mbit/s; window advertised up to %5u KB "
                        "(recorder saw %5u KB), receive buffer %5zu KB; window / rtt %.1f Mbit/s\n",
                        rtt, r.rttMs, b.name, r.mbit, r.ourWindow / 1024, r.peerWindow / 1024,
                        r.buffer / 1024, rtt > 0 ? r.ourWindow * 8.0 / (rtt / 1000.0) / 1e6 : 0.0);
            if (rtt == 100 && b.bytes == 0 && r.mbit < kRecorderPortMbit) {
                char line[128];
                std::snprintf(line, sizeof line,
                              "%.1f Mbit/s at 100 ms with the system's own buffer, want >= %.0f", r.mbit,
                              kRecorderPortMbit);
                missed = line;
            }
        }
    }
    if (quick) {
        std::printf("%s\n", kShortRunNote);
        return 0;
    }
    if (!missed.empty()) {
        std::printf("missed: %s\n", missed.c_str());
        return 1;
    }
    std::printf("verdict: met\n");
    return 0;
}
