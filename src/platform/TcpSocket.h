// A TCP socket with one send lock held across whole messages and receives that
// honour a stop flag, a peer close and a time limit without polling in sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Windows socket error numbers the client reports, mapped from errno.
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAHOST_NOT_FOUND = 11001; // the name did not resolve
// 0 stays 0; errno values without a Windows twin become 10000 + errno.
int ToWsaError(int errnoValue);

enum class RecvResult
{
    Ok,
    Closed,
    Error,
    Stopped,
    TimedOut
};

// How long a connected socket waits for a silent peer. Sent data that stays
// unacknowledged this long ends the connection (a periodic request keeps data
// in flight, so keep-alive probes alone would never run); while nothing is in
// flight, keep-alive probes end it after the idle time and the probes.
inline constexpr std::chrono::milliseconds kTcpUserTimeout{15000};
inline constexpr std::chrono::seconds kTcpKeepAliveIdle{3};
inline constexpr std::chrono::seconds kTcpKeepAliveInterval{2};
inline constexpr int kTcpKeepAliveProbes = 5;
// The longest a send waits for room in the socket's buffer.
inline constexpr std::chrono::milliseconds kTcpSendLimit{20000};

class TcpSocket
{
public:
    TcpSocket();
    explicit TcpSocket(int fd); // adopts a connected descriptor (tests: socketpair)
    // A socket without a descriptor: its receives read `size` bytes from
    // `data` (not copied: they must outlive the socket) and then find the
    // peer closed; its sends succeed and go nowhere. The receive path run
    // straight from memory, with no system call (fuzz targets).
    static std::unique_ptr<TcpSocket> FromBytes(const void* data, std::size_t size);
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Resolves host (name or dotted address) and connects. 0 on success, else
    // a Windows socket error number (10060, 10061, ...).
    int Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);
    bool IsOpen() const { return m_fd.load() >= 0 || (m_memory && !m_closed.load()); }
    int Fd() const { return m_fd.load(); }

    // Shuts the socket down and wakes every waiting receive; idempotent and safe
    // from any thread. The descriptor is released by the destructor, so it is
    // never reused while another thread may still name it.
    void Close();
    // Wakes waiting receives without closing (they re-check their stop flag).
    void Wake();

    // Sends every byte of the buffers in order, continuing partial sends, under
    // the send lock. False once the socket is closed or on any error. A peer
    // that takes nothing for the send limit closes the socket (part of a
    // message may have gone out, so the stream is lost) and fails the send
    // with WSAETIMEDOUT.
    bool SendAll(const void* data, std::size_t size);
    bool SendAll2(const void* head, std::size_t headSize, const void* body, std::size_t bodySize);
    // SendAll and SendAll2 take this lock themselves: never call them while
    // holding it (it is not recursive).
    std::mutex& SendMutex() { return m_sendMutex; }

    // Receives exactly `size` bytes. Closed when the peer closed (0 bytes),
    // Stopped when *stop became true, TimedOut after `limit` in total.
    RecvResult RecvExact(void* buffer, std::size_t size, const std::atomic<bool>* stop,
                         std::chrono::milliseconds limit = std::chrono::seconds(180));
    // Waits until data can be read (true; a peer's close counts, the next
    // receive reports it) or the stop flag, a close, an error or the time-out
    // ends the wait (false).
    bool WaitReadable(std::chrono::milliseconds timeout, const std::atomic<bool>* stop);
    // Shuts our sending side and reads (and drops) what still comes until
    // the peer closes its end (true; a reset counts) or `limit` passes, or
    // the socket is closed meanwhile (false). The connection stays ours to
    // Close.
    bool AwaitPeerClose(std::chrono::milliseconds limit);

    // TCP keep-alive: first probe after `idle`, then every `interval`; the
    // connection ends after kTcpKeepAliveProbes unanswered probes. Connect
    // sets the defaults above together with the user time-out.
    bool SetKeepAlive(std::chrono::seconds idle, std::chrono::seconds interval);
    // The process is ending: from `when` on, no send of any socket waits for
    // room any longer (each gives up as at its send limit). EndSendsNow also
    // ends the sends waiting now. Only ever brought forward, never undone.
    static void EndSendsBy(std::chrono::steady_clock::time_point when);
    static void EndSendsNow();
    // Tests that play the system's end inside their own process give the
    // sends of later tests back their own limits.
    static void AllowSendsAgainForTesting();
    // Tests shorten the send limit.
    void SetSendLimit(std::chrono::milliseconds limit) { m_sendLimitMs.store(limit.count()); }

    // What the system's TCP stack knows of the peer, whether or not we have
    // read it: how long ago the peer's last data came, how many bytes wait
    // unread in our receive buffer, and whether that buffer may be too full
    // for the peer to send into (more than half of it taken; where the system
    // does not tell what it takes, anything unread). Read only from what
    // every kernel the client may meet reports (the oldest supported
    // desktops' too), never from fields a newer kernel added. False when the
    // socket cannot tell (not a TCP socket).
    struct Arrivals
    {
        std::chrono::milliseconds sinceData{0};
        std::size_t unread = 0;
        bool mayHoldBack = false;
    };
    bool ReadArrivals(Arrivals& out) const;
    // Tests: the system answered as the oldest kernels the client may meet
    // answer it (a short TCP record, no account of what the receive buffer
    // takes, which came with 4.6, and a buffer size set once that stays
    // fixed, before 5.14); false: as the running kernel does.
    static void PlayOldKernelForTesting(bool old);

    // Bounds what the system holds for us unread (set before Connect; 0: the
    // system's own growing buffer). Whatever waits there is read only as fast
    // as we take it, and a peer's silence cannot be judged until it is read.
    void SetReceiveBufferLimit(std::size_t bytes) { m_receiveBufferLimit = bytes; }
    // The same on a connected socket, from now on: the system no longer
    // grows the buffer, and takes no more while it holds more than this
    // (what it held already stays until read). False when not set.
    bool BoundReceiveBuffer(std::size_t bytes);
    // Gives a bounded buffer its room back. Where the system lets a set size
    // be taken back (Linux 5.14 and later) it sizes the buffer to the link
    // again, growing it from the bound as before; elsewhere the size set
    // once is fixed for good, and the buffer gets `room` (the system caps it
    // at net.core.rmem_max). False when neither could be done.
    bool ReleaseReceiveBuffer(std::size_t room);
    // What the system made of that bound (it may keep more for its own
    // bookkeeping, or cap it); 0 when unknown.
    std::size_t ReceiveBufferSize() const;
    // Whether the buffer's size is fixed (the system's own growth off); not
    // known where the system does not tell (before 5.14, or played so).
    enum class BufferLock
    {
        Unknown,
        Fixed,
        Grows,
    };
    BufferLock ReceiveBufferLock() const;

    // Looked at while a receive waits and nothing comes: asked first when a
    // wait has lasted the time its previous answer gave, it answers how long
    // the wait may go on before it is asked again, or zero to end the
    // receive at once (it then fails as timed out). Set by the receiving
    // thread before it receives.
    using RecvWatch = std::function<std::chrono::milliseconds()>;
    void SetRecvWatch(RecvWatch watch, std::chrono::milliseconds first);
    // A send gave up after the send limit with the connection still up: the
    // peer's stack answers while its program takes nothing.
    bool SendTimedOut() const { return m_sendTimedOut.load(); }

    int LastError() const { return m_lastError.load(); }
    // A receive found the peer's end of the connection: its close, or its
    // reset. False when the connection failed on the way or we closed it.
    bool PeerClosed() const { return m_peerClosed.load(); }

private:
    struct MemoryTag
    {
    };
    TcpSocket(MemoryTag, const void* data, std::size_t size);

    std::atomic<int> m_fd{-1};
    int m_ownedFd = -1;
    int m_wakeFd = -1;  // eventfd that breaks a receive's poll (Wake, Close)
    int m_closeFd = -1; // eventfd set once by Close, never cleared
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_peerClosed{false};
    std::atomic<bool> m_sendTimedOut{false};
    std::atomic<int> m_lastError{0};
    std::atomic<long long> m_sendLimitMs{kTcpSendLimit.count()};
    std::size_t m_receiveBufferLimit = 0;
    // The receiving thread's own (SetRecvWatch).
    RecvWatch m_recvWatch;
    std::chrono::steady_clock::time_point m_recvWatchAt{};
    std::mutex m_sendMutex;
    // FromBytes: the bytes the receives hand out, and how many they took.
    bool m_memory = false;
    const unsigned char* m_feed = nullptr;
    std::size_t m_feedSize = 0;
    std::size_t m_feedPos = 0;
};
