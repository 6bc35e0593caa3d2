/*
 * Implements TcpSocket on Linux sockets with non-blocking calls and poll, so that every wait can
 * be broken by two per-socket eventfds (one for Wake, one that Close sets) and, for sends, by one
 * process-wide eventfd that EndSendsNow sets. Connect resolves the host and connects under one
 * deadline, then publishes the descriptor in the atomic m_fd that every other method reads. Close
 * swaps m_fd to -1 and shuts the descriptor down, but only the destructor closes it. Sends run
 * under m_sendMutex with sendmsg, and receives loop over recv and poll under a deadline, a stop
 * flag and an optional watch callback. Errno values reach callers through ToWsaError, and a
 * memory-backed mode serves receives from a byte buffer with no system call.
 */
#include "platform/TcpSocket.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

// An errno without a case of its own falls to the default, 10000 + e, so an errno of 5 becomes
// 10005; 0 stays 0 so that success reads the same in both numberings.
int ToWsaError(int e)
{
    switch (e) {
    case 0:
        return 0;
    case EINTR:
        return 10004;
    case EBADF:
        return 10009;
    case EACCES:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EMFILE:
        return 10024;
    case EAGAIN:
        // The guarded case below exists only where EWOULDBLOCK differs from EAGAIN, because two
        // equal case labels would not compile.
        return WSAEWOULDBLOCK;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
        return WSAEWOULDBLOCK;
#endif
    case EINPROGRESS:
        return 10036;
    case EALREADY:
        return 10037;
    case ENOTSOCK:
        return 10038;
    case EDESTADDRREQ:
        return 10039;
    case EMSGSIZE:
        return 10040;
    case EPROTOTYPE:
        return 10041;
    case ENOPROTOOPT:
        return 10042;
    case EPROTONOSUPPORT:
        return 10043;
    case ESOCKTNOSUPPORT:
        return 10044;
    case EOPNOTSUPP:
        return 10045;
    case EPFNOSUPPORT:
        return 10046;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        // ENETUNREACH reports the same number as EHOSTUNREACH, so callers see one "unreachable"
        // error for both.
        return WSAEHOSTUNREACH;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return 10053;
    case ECONNRESET:
        return 10054;
    case EPIPE:
        return 10054; // a send after the peer's reset is WSAECONNRESET there too
    case ENOBUFS:
        return 10055;
    case EISCONN:
        return 10056;
    case ENOTCONN:
        return 10057;
    case ESHUTDOWN:
        return 10058;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return 10000 + e;
    }
}

namespace {

// Milliseconds left until the deadline, rounded up so a wait never spins on 0.
int RemainingMs(Clock::time_point deadline)
{
    // Worked example: a deadline 1.2 ms away rounds up to 2, so poll really waits instead of being
    // handed 0 and returning at once. A deadline already passed gives 0, and a very distant one is
    // capped at INT_MAX because poll takes an int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return static_cast<int>(std::min<long long>(left, INT_MAX));
}

Clock::time_point DeadlineAfter(std::chrono::milliseconds limit)
{
    // Ten years stands for "no limit" without overflowing the clock.
    constexpr auto kMax = std::chrono::hours(24 * 365 * 10);
    // A negative limit counts as zero: the deadline is now, and the first wait finds no time left.
    // The ten-year cap keeps now + limit from overflowing when a caller passes
    // milliseconds::max().
    if (limit < std::chrono::milliseconds::zero())
        limit = std::chrono::milliseconds::zero();
    return Clock::now() + std::min<std::chrono::milliseconds>(limit, kMax);
}

// Adds 1 to the eventfd's counter, retrying on EINTR. Any nonzero count already makes the eventfd
// poll readable, so a failed write is not reported. A negative descriptor (an eventfd that could
// not be made) makes this a no-op.
void Signal(int eventFd)
{
    if (eventFd < 0)
        return;
    const std::uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(eventFd, &one, sizeof(one));
    } while (n < 0 && errno == EINTR);
}

// Reads the counter back to zero so the eventfd stops polling readable. On an empty counter the
// non-blocking read fails with EAGAIN, which is ignored.
void Drain(int eventFd)
{
    if (eventFd < 0)
        return;
    std::uint64_t value = 0;
    ssize_t n;
    do {
        n = ::read(eventFd, &value, sizeof(value));
    } while (n < 0 && errno == EINTR);
}

// The process's own bound on every send (EndSendsBy, EndSendsNow).
std::atomic<Clock::rep> g_sendsEndBy{Clock::time_point::max().time_since_epoch().count()};

// The eventfd is made on first use, under the language's thread-safe static initialisation, and
// every socket shares it.
int EndSendsFd()
{
    // Set once and never cleared (but by tests): from then on every send
    // that would wait gives up at once.
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// The stored count starts at time_point::max, which stands for "no process-wide bound".
Clock::time_point SendsEndBy()
{
    return Clock::time_point(Clock::duration(g_sendsEndBy.load()));
}

// Reads the socket's pending error. After a non-blocking connect turns writable, 0 means it
// connected. When getsockopt itself fails, its own errno is returned instead.
int SocketError(int fd)
{
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return errno;
    return err;
}

// A silent peer ends the connection in bounded time (see kTcpUserTimeout).
void LimitDeadPeer(int fd)
{
    // Each setsockopt result is ignored, so a refused option leaves the system default. With the
    // header's values, an idle connection ends about 3 + 5 × 2 = 13 s after its last traffic, and
    // unacknowledged data ends it after 15 s.
    const int on = 1;
    const int idle = static_cast<int>(kTcpKeepAliveIdle.count());
    const int interval = static_cast<int>(kTcpKeepAliveInterval.count());
    const int probes = kTcpKeepAliveProbes;
    const unsigned userTimeout = static_cast<unsigned>(kTcpUserTimeout.count());
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof(probes));
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof(userTimeout));
}

// Lets a unique_ptr free the getaddrinfo list on every return path of Connect.
struct AddrInfoDeleter
{
    void operator()(addrinfo* p) const { ::freeaddrinfo(p); }
};

} // namespace

// Both eventfds are non-blocking, so Signal and Drain never block. If one cannot be made it stays
// -1, and poll ignores entries with a negative descriptor.
TcpSocket::TcpSocket()
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_closeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// The adopted descriptor is owned, and the destructor closes it. A negative fd leaves a socket
// that is not open.
TcpSocket::TcpSocket(int fd) : TcpSocket()
{
    if (fd >= 0) {
        m_ownedFd = fd;
        m_fd.store(fd);
    }
}

// Makes no eventfds: they stay -1. A null data pointer gives size 0, so the first non-empty
// receive reports Closed.
TcpSocket::TcpSocket(MemoryTag, const void* data, std::size_t size)
    : m_memory(true), m_feed(static_cast<const unsigned char*>(data)), m_feedSize(data ? size : 0)
{
}

std::unique_ptr<TcpSocket> TcpSocket::FromBytes(const void* data, std::size_t size)
{
    return std::unique_ptr<TcpSocket>(new TcpSocket(MemoryTag{}, data, size));
}

// Close runs first so that waiters are woken and the connection is shut down. m_ownedFd, not m_fd,
// is closed because Close has already set m_fd to -1.
TcpSocket::~TcpSocket()
{
    Close();
    if (m_ownedFd >= 0)
        ::close(m_ownedFd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_closeFd >= 0)
        ::close(m_closeFd);
}

int TcpSocket::Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout)
{
    // Stores the error before returning it, so the return value and LastError agree.
    auto fail = [this](int wsa) {
        m_lastError.store(wsa);
        return wsa;
    };
    // A closed socket cannot connect, and a second Connect after a success reports "already
    // connected".
    if (m_closed.load())
        return fail(ToWsaError(ENOTSOCK));
    if (m_ownedFd >= 0)
        return fail(ToWsaError(EISCONN));

    addrinfo hints{};
    // Only IPv4 addresses are asked for. Any resolution failure is reported as WSAHOST_NOT_FOUND
    // rather than as an errno.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* raw = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &raw) != 0 || raw == nullptr)
        return fail(WSAHOST_NOT_FOUND);
    std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);

    const auto deadline = DeadlineAfter(timeout);
    int lastErrno = ETIMEDOUT;
    // Each address gets a fresh non-blocking socket, and all of them share one deadline, so the
    // timeout bounds the whole Connect and not each address.
    for (addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        const int fd =
            ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            lastErrno = errno;
            continue;
        }
        // Set before connecting, so that the window offered at the start
        // already fits the bound.
        if (m_receiveBufferLimit > 0) {
            // Capped because setsockopt takes an int.
            const int bytes = static_cast<int>(std::min<std::size_t>(m_receiveBufferLimit, INT_MAX));
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        }
        int err = 0;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            err = errno;
            // EINPROGRESS is the normal answer of a non-blocking connect, and EINTR also leaves
            // the attempt running, so both wait for writability. Any event on the socket is
            // settled by SO_ERROR (0 ends the loop as connected). A time-out or a bare close
            // signal recomputes the remaining time and waits again.
            while (err == EINPROGRESS || err == EINTR) {
                const int ms = RemainingMs(deadline);
                if (ms == 0) {
                    err = ETIMEDOUT;
                    break;
                }
                pollfd fds[2] = {{fd, POLLOUT, 0}, {m_closeFd, POLLIN, 0}};
                const int rc = ::poll(fds, 2, ms);
                if (rc < 0 && errno != EINTR) {
                    err = errno;
                    break;
                }
                // Close signals m_closeFd; turning that into EINTR stops the loop from trying
                // further addresses.
                if (m_closed.load()) {
                    err = EINTR;
                    break;
                }
                if (rc > 0 && fds[0].revents != 0)
                    err = SocketError(fd);
                else
                    err = EINPROGRESS;
            }
        }
        if (err != 0) {
            ::close(fd);
            lastErrno = err;
            if (err == EINTR || err == ETIMEDOUT)
                break; // closed by another thread, or no time left for the next address
            continue;
        }
        // Every later call passes MSG_DONTWAIT itself; a blocking descriptor is
        // what anyone handed Fd() expects.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        LimitDeadPeer(fd);
        // m_ownedFd is set before m_fd is published, so the destructor closes the descriptor even
        // if a Close takes m_fd at once.
        m_ownedFd = fd;
        m_fd.store(fd);
        // A Close that ran while we connected saw no descriptor yet: honour it.
        if (m_closed.load()) {
            // The exchange lets only one of this path and Close shut the descriptor down; in
            // either case m_ownedFd keeps it for the destructor.
            const int published = m_fd.exchange(-1);
            if (published >= 0)
                ::shutdown(published, SHUT_RDWR);
            return fail(ToWsaError(EINTR));
        }
        m_lastError.store(0);
        return 0;
    }
    // Every address failed, and the last failure is reported: ECONNREFUSED from the only address
    // gives WSAECONNREFUSED.
    return fail(ToWsaError(lastErrno));
}

void TcpSocket::Close()
{
    // m_closed is set before the signals, so any waiter they wake already sees it. The exchange
    // makes only the first Close shut down. m_closeFd is never drained, so every later poll on it
    // returns at once.
    m_closed.store(true);
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    Signal(m_closeFd);
    Signal(m_wakeFd);
}

void TcpSocket::EndSendsBy(std::chrono::steady_clock::time_point when)
{
    // Only moves the bound earlier. When wanted is not earlier than the stored value the loop ends
    // without storing. A failed compare_exchange_weak reloads now, so a concurrent earlier bound
    // wins. Example: stored 100, wanted 80 gives 80; a later call with 90 leaves 80.
    const Clock::rep wanted = when.time_since_epoch().count();
    Clock::rep now = g_sendsEndBy.load();
    while (wanted < now && !g_sendsEndBy.compare_exchange_weak(now, wanted)) {
    }
}

void TcpSocket::EndSendsNow()
{
    // The bound moves first so that sends not yet waiting find their deadline passed. The signal
    // then wakes the sends already blocked in poll.
    EndSendsBy(Clock::now());
    Signal(EndSendsFd());
}

void TcpSocket::AllowSendsAgainForTesting()
{
    // Lifts the bound, then drains the shared eventfd by reading until the non-blocking read
    // fails.
    g_sendsEndBy.store(Clock::time_point::max().time_since_epoch().count());
    std::uint64_t value = 0;
    while (::read(EndSendsFd(), &value, sizeof(value)) > 0) {
    }
}

void TcpSocket::Wake()
{
    // Only m_wakeFd is signalled: sends and connects, which poll m_closeFd, do not wake.
    Signal(m_wakeFd);
}

bool TcpSocket::SendAll(const void* data, std::size_t size)
{
    return SendAll2(data, size, nullptr, 0);
}

bool TcpSocket::SendAll2(const void* head, std::size_t headSize, const void* body, std::size_t bodySize)
{
    // A null pointer with a nonzero size is refused before the lock is taken. An empty buffer is
    // skipped, so two empty ones return true without a system call.
    if ((headSize > 0 && head == nullptr) || (bodySize > 0 && body == nullptr))
        return false;
    std::lock_guard lock(m_sendMutex);
    // In memory mode sends go nowhere and succeed while the socket is not closed.
    if (m_memory)
        return !m_closed.load();
    const int fd = m_fd.load();
    if (fd < 0 || m_closed.load())
        return false;

    iovec iov[2];
    int count = 0;
    if (headSize > 0)
        iov[count++] = {const_cast<void*>(head), headSize};
    if (bodySize > 0)
        iov[count++] = {const_cast<void*>(body), bodySize};
    iovec* cur = iov;
    // Computed once, before the loop, so partial progress never extends it: the limit bounds the
    // whole message. Example: a 20000 ms limit with EndSendsBy set 5 s ahead gives a deadline 5 s
    // away.
    const auto deadline =
        std::min(DeadlineAfter(std::chrono::milliseconds(m_sendLimitMs.load())), SendsEndBy());

    while (count > 0) {
        if (m_closed.load())
            return false;
        msghdr msg{};
        msg.msg_iov = cur;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        // MSG_NOSIGNAL turns a send to a reset peer into EPIPE instead of SIGPIPE. MSG_DONTWAIT
        // makes this call non-blocking although the descriptor is blocking.
        const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            const int err = errno;
            if (err == EINTR)
                continue;
            if (err != EAGAIN && err != EWOULDBLOCK) {
                m_lastError.store(ToWsaError(err));
                return false;
            }
            // The socket's buffer is full: wait until it drains, we are
            // closed or the limit has passed. The caller may be the GUI thread.
            const int ms = RemainingMs(deadline);
            if (ms == 0) {
                m_lastError.store(WSAETIMEDOUT);
                m_sendTimedOut = true;
                Close(); // wakes the receive loop, which ends the session
                return false;
            }
            pollfd fds[3] = {{fd, POLLOUT, 0}, {m_closeFd, POLLIN, 0}, {EndSendsFd(), POLLIN, 0}};
            // The process-wide end is re-read for each wait because it may have been brought
            // forward after the deadline was computed.
            const int rc = ::poll(fds, 3, std::min(ms, RemainingMs(SendsEndBy())));
            if (rc < 0 && errno != EINTR) {
                m_lastError.store(ToWsaError(errno));
                return false;
            }
            // The process's end is honoured only when no room appeared at the same time; with
            // room, the loop sends once more.
            if (rc > 0 && (fds[2].revents & POLLIN) && !(fds[0].revents & POLLOUT)) {
                // The process ends and will not wait: as if the limit had passed.
                m_lastError.store(WSAETIMEDOUT);
                m_sendTimedOut = true;
                Close();
                return false;
            }
            continue;
        }
        // A partial send leaves the rest for the next round, in order.
        auto sent = static_cast<std::size_t>(n);
        // Worked example: head 10 bytes, body 100, n = 25. The head is dropped (15 left over), cur
        // moves to the body, which then starts 15 bytes in with 85 bytes left.
        while (count > 0 && sent >= cur->iov_len) {
            sent -= cur->iov_len;
            ++cur;
            --count;
        }
        if (count > 0) {
            cur->iov_base = static_cast<char*>(cur->iov_base) + sent;
            cur->iov_len -= sent;
        }
    }
    return true;
}

RecvResult TcpSocket::RecvExact(void* buffer, std::size_t size, const std::atomic<bool>* stop,
                                std::chrono::milliseconds limit)
{
    if (m_memory) {
        if (m_closed.load())
            return RecvResult::Closed;
        if (size == 0)
            return RecvResult::Ok;
        if (buffer == nullptr)
            return RecvResult::Error;
        if (stop && stop->load())
            return RecvResult::Stopped;
        // A message cut off by the end of the bytes is a peer that closed.
        if (m_feedSize - m_feedPos < size) {
            m_feedPos = m_feedSize;
            m_peerClosed = true;
            return RecvResult::Closed;
        }
        std::memcpy(buffer, m_feed + m_feedPos, size);
        m_feedPos += size;
        return RecvResult::Ok;
    }
    const int fd = m_fd.load();
    // Closed is checked before size, so a zero-byte receive on a closed socket reports Closed.
    if (fd < 0 || m_closed.load())
        return RecvResult::Closed;
    if (size == 0)
        return RecvResult::Ok;
    if (buffer == nullptr)
        return RecvResult::Error;
    auto* out = static_cast<char*>(buffer);
    // The limit bounds the whole receive, not each chunk of it.
    const auto deadline = DeadlineAfter(limit);
    std::size_t got = 0;
    while (got < size) {
        if (stop && stop->load())
            return RecvResult::Stopped;
        if (m_closed.load())
            return RecvResult::Closed;
        // Reads what is already there before any poll; only EAGAIN leads to a wait.
        const ssize_t n = ::recv(fd, out + got, size - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            m_peerClosed = true;
            return RecvResult::Closed; // the peer closed: no more bytes will come
        }
        const int err = errno;
        if (err == EINTR)
            continue;
        // An error that comes after our own Close is reported as Closed, not Error. ECONNRESET
        // also marks the peer's end as found.
        if (err != EAGAIN && err != EWOULDBLOCK) {
            if (m_closed.load())
                return RecvResult::Closed;
            if (err == ECONNRESET)
                m_peerClosed = true;
            m_lastError.store(ToWsaError(err));
            return RecvResult::Error;
        }
        int ms = RemainingMs(deadline);
        if (ms == 0)
            return RecvResult::TimedOut;
        // The watch is asked only while waiting, and only once its time has come; its answer sets
        // the next time. m_recvWatchAt outlives the call, so the interval runs across successive
        // receives. The poll is shortened to that time, by at least 1 ms so it never spins.
        // Example: an answer of 500 ms asks again after 500 ms more of waiting; an answer of 0
        // returns TimedOut.
        if (m_recvWatch) {
            if (std::chrono::steady_clock::now() >= m_recvWatchAt) {
                const std::chrono::milliseconds next = m_recvWatch();
                if (next.count() <= 0)
                    return RecvResult::TimedOut;
                m_recvWatchAt = std::chrono::steady_clock::now() + next;
            }
            ms = std::min(ms, std::max(1, RemainingMs(m_recvWatchAt)));
        }
        pollfd fds[3] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}, {m_closeFd, POLLIN, 0}};
        const int rc = ::poll(fds, 3, ms);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            m_lastError.store(ToWsaError(errno));
            return RecvResult::Error;
        }
        // A wake that neither stop nor close explains is consumed, and the wait resumes. A close
        // signal is seen at the loop's top through m_closed.
        if (fds[1].revents & POLLIN) {
            if (stop && stop->load())
                return RecvResult::Stopped;
            if (m_closed.load())
                return RecvResult::Closed;
            Drain(m_wakeFd); // a wake that was not for us
        }
    }
    return RecvResult::Ok;
}

// Reads nothing. It checks the stop flag and close before and after each poll. POLLHUP counts as
// readable, so the next receive reports the peer's close. With a timeout of 0, data already
// waiting still gives true.
bool TcpSocket::WaitReadable(std::chrono::milliseconds timeout, const std::atomic<bool>* stop)
{
    const int fd = m_fd.load();
    if (fd < 0)
        return false;
    const auto deadline = DeadlineAfter(timeout);
    while (true) {
        if (stop && stop->load())
            return false;
        if (m_closed.load())
            return false;
        pollfd fds[3] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}, {m_closeFd, POLLIN, 0}};
        const int rc = ::poll(fds, 3, RemainingMs(deadline));
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            m_lastError.store(ToWsaError(errno));
            return false;
        }
        if (stop && stop->load())
            return false;
        if (m_closed.load())
            return false;
        if (fds[0].revents & (POLLIN | POLLHUP))
            return true;
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            m_lastError.store(ToWsaError(SocketError(fd)));
            return false;
        }
        if (fds[1].revents & POLLIN)
            Drain(m_wakeFd);
        // A bare wake with time left polls again.
        if (rc == 0 || RemainingMs(deadline) == 0)
            return false;
    }
}

bool TcpSocket::AwaitPeerClose(std::chrono::milliseconds limit)
{
    // Memory sockets and sockets without a descriptor return false.
    const int fd = m_fd.load();
    if (fd < 0 || m_memory)
        return false;
    // Nothing more goes out: the peer reads our end, and answers with its own.
    ::shutdown(fd, SHUT_WR);
    const auto deadline = DeadlineAfter(limit);
    char drop[16384];
    while (true) {
        // Each round waits only for the time left. A close, an error or the deadline ends the wait
        // with false.
        if (!WaitReadable(std::chrono::milliseconds(RemainingMs(deadline)), nullptr))
            return false;
        const ssize_t n = ::recv(fd, drop, sizeof drop, MSG_DONTWAIT);
        // recv returning 0 is the peer's own shutdown of its sending side.
        if (n == 0)
            return true;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return true; // reset: the peer's end is gone too
        // Data arrived and was dropped; with time left the loop waits for more.
        if (RemainingMs(deadline) == 0)
            return false;
    }
}

namespace {
// A process-wide test switch read by ReadArrivals, ReleaseReceiveBuffer and ReceiveBufferLock.
std::atomic<bool> g_oldKernel{false};

// The length of the TCP record of the oldest kernels (it ended after
// tcpi_total_retrans): the time since the last data is in it.
constexpr socklen_t kOldTcpInfoLength = 104;
} // namespace

void TcpSocket::PlayOldKernelForTesting(bool old)
{
    g_oldKernel.store(old);
}

bool TcpSocket::ReadArrivals(Arrivals& out) const
{
    // Offsets in the kernel's tcp_info, which only ever grows at its end: the
    // C library's copy of the record may be older or newer than the running
    // kernel. The time since the last data came has been there from the
    // start; the window we advertise (tcpi_rcv_wnd) only since 6.2, so it is
    // not used: what waits unread tells the same on every kernel.
    constexpr std::size_t kLastDataRecvAt = 52;
    const int fd = m_fd.load();
    if (fd < 0)
        return false;
    // The buffer is larger than the record. length goes in and out: the kernel fills up to its
    // record's length and reports how much it wrote, and old-kernel mode asks for only 104 bytes.
    unsigned char info[512] = {};
    socklen_t length = sizeof info;
    const bool oldKernel = g_oldKernel.load();
    if (oldKernel)
        length = kOldTcpInfoLength;
    // The 4-byte field at offset 52 needs at least 56 bytes of record.
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, info, &length) != 0 || length < kLastDataRecvAt + 4)
        return false;
    std::uint32_t sinceMs = 0;
    std::memcpy(&sinceMs, info + kLastDataRecvAt, sizeof sinceMs);
    int unread = 0;
    // SIOCINQ gives the bytes waiting unread in the receive buffer.
    if (::ioctl(fd, SIOCINQ, &unread) != 0)
        return false;
    out.sinceData = std::chrono::milliseconds(sinceMs);
    out.unread = static_cast<std::size_t>(std::max(unread, 0));
    // The window we offer shrinks as the buffer fills and shuts well before
    // it is full; with more than half of it free, the peer may send. What
    // the buffer takes (with the system's own bookkeeping) is told by every
    // kernel since 4.6.
    std::uint32_t memory[16] = {};
    socklen_t memoryLength = sizeof memory;
    // SO_MEMINFO fills an array indexed by SK_MEMINFO_*, which must reach the RCVBUF slot. The
    // product is taken in 64 bits so that 2 × a 32-bit value cannot overflow. Example: RCVBUF
    // 131072 and RMEM_ALLOC 70000 give 140000 >= 131072, so the buffer may hold the peer back when
    // anything is unread.
    if (!oldKernel && ::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, memory, &memoryLength) == 0 &&
        memoryLength > SK_MEMINFO_RCVBUF * sizeof memory[0] && memory[SK_MEMINFO_RCVBUF] > 0)
        out.mayHoldBack =
            out.unread > 0 && 2 * std::uint64_t{memory[SK_MEMINFO_RMEM_ALLOC]} >= memory[SK_MEMINFO_RCVBUF];
    else
        out.mayHoldBack = out.unread > 0;
    return true;
}

bool TcpSocket::BoundReceiveBuffer(std::size_t bytes)
{
    const int fd = m_fd.load();
    // Capped to INT_MAX for setsockopt. False with no descriptor or when the system refuses.
    const int value = static_cast<int>(std::min<std::size_t>(bytes, INT_MAX));
    return fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &value, sizeof value) == 0;
}

namespace {
#ifdef SO_BUF_LOCK
// The kernel's lock bit of a receive buffer whose size was set.
constexpr int kReceiveBufferLockBit = 2;
#endif
} // namespace

bool TcpSocket::ReleaseReceiveBuffer(std::size_t room)
{
    const int fd = m_fd.load();
    if (fd < 0)
        return false;
#ifdef SO_BUF_LOCK
    // Only the receive side's lock is taken back; a send buffer's stays.
    int locks = 0;
    socklen_t len = sizeof locks;
    // Only the receive bit is cleared; the other lock bits are written back as they were. When
    // reading or writing the locks fails, or in old-kernel mode, a fixed size of room is set
    // instead.
    if (!g_oldKernel.load() && ::getsockopt(fd, SOL_SOCKET, SO_BUF_LOCK, &locks, &len) == 0) {
        locks &= ~kReceiveBufferLockBit;
        if (::setsockopt(fd, SOL_SOCKET, SO_BUF_LOCK, &locks, sizeof locks) == 0)
            return true;
    }
#endif
    return BoundReceiveBuffer(room);
}

TcpSocket::BufferLock TcpSocket::ReceiveBufferLock() const
{
#ifdef SO_BUF_LOCK
    const int fd = m_fd.load();
    int locks = 0;
    socklen_t len = sizeof locks;
    // Unknown where SO_BUF_LOCK is not compiled in, with no descriptor, in old-kernel mode or on
    // failure.
    if (fd >= 0 && !g_oldKernel.load() && ::getsockopt(fd, SOL_SOCKET, SO_BUF_LOCK, &locks, &len) == 0)
        return (locks & kReceiveBufferLockBit) != 0 ? BufferLock::Fixed : BufferLock::Grows;
#endif
    return BufferLock::Unknown;
}

std::size_t TcpSocket::ReceiveBufferSize() const
{
    const int fd = m_fd.load();
    int size = 0;
    socklen_t len = sizeof size;
    // The size as the system reports it; 0 with no descriptor or on failure.
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &len) != 0 || size < 0)
        return 0;
    return static_cast<std::size_t>(size);
}

void TcpSocket::SetRecvWatch(RecvWatch watch, std::chrono::milliseconds first)
{
    m_recvWatch = std::move(watch);
    // The first ask is timed from this call, not from the next receive.
    m_recvWatchAt = std::chrono::steady_clock::now() + first;
}

bool TcpSocket::SetKeepAlive(std::chrono::seconds idle, std::chrono::seconds interval)
{
    const int fd = m_fd.load();
    if (fd < 0)
        return false;
    const int on = 1;
    // Clamped to 1..32767 seconds: 0 becomes 1 and 100000 becomes 32767.
    const int idleS = static_cast<int>(std::clamp<long long>(idle.count(), 1, 32767));
    const int intervalS = static_cast<int>(std::clamp<long long>(interval.count(), 1, 32767));
    const int probes = kTcpKeepAliveProbes;
    // Stops at the first refused option and records its errno; options set before it stay set. The
    // user time-out that Connect set is left as it was.
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleS, sizeof(idleS)) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalS, sizeof(intervalS)) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof(probes)) != 0) {
        m_lastError.store(ToWsaError(errno));
        return false;
    }
    return true;
}
