/*
 * Simulates a recorder for tests. It listens on loopback, serves one client at a time, and runs a
 * session thread per connection that reads 16-byte headers and their payloads, records each
 * message and dispatches it to handlers keyed by message id, which answer through Send. From other
 * threads, tests can plan replies to be dropped, held, doubled or delayed, leave requests
 * unanswered and answer them later, and hang, freeze, cut, reset or reboot the link. Shared state
 * sits under m_lock, with m_changed notified on every change; sends are serialised by m_sendLock,
 * which is always taken before m_lock. Start must come before any traffic, and Stop joins every
 * thread it started. Free builder functions lay out fixed-size payload records with big-endian
 * words.
 */
#include "RecorderSim.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace k5sim {

// ---------------------------------------------------------------------------
// Codec and record builders

void PutBE32(Bytes& out, std::size_t offset, std::uint32_t value)
{
    // Grows the buffer when the word would run past its end, so BE32 can write into an empty
    // vector. The most significant byte comes first, so 0x01020304 is stored as 01 02 03 04.
    if (out.size() < offset + 4)
        out.resize(offset + 4);
    out[offset] = std::uint8_t(value >> 24);
    out[offset + 1] = std::uint8_t(value >> 16);
    out[offset + 2] = std::uint8_t(value >> 8);
    out[offset + 3] = std::uint8_t(value);
}

// Bytes past the end read as zero, so a short buffer gives a padded value instead of failing. For
// example {0x12, 0x34} read at 0 gives 0x12340000.
std::uint32_t GetBE32(const Bytes& in, std::size_t offset)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = (v << 8) | (offset + i < in.size() ? in[offset + i] : 0);
    return v;
}

Bytes BE32(std::uint32_t value)
{
    Bytes b;
    PutBE32(b, 0, value);
    return b;
}

// The first word packs the 9-bit id above a 7-bit sub field, and the second packs the flags above
// the 16-bit payload length; bytes 8 to 15 stay zero. Wider values are masked. For example id 3
// with sub 1 gives a first word of 0x181.
Bytes EncodeHeader(std::uint16_t msgId, std::uint16_t length, std::uint16_t flags, std::uint8_t sub)
{
    Bytes h(16, 0);
    PutBE32(h, 0, (std::uint32_t(msgId & 0x1FF) << 7) | (sub & 0x7F));
    PutBE32(h, 4, (std::uint32_t(flags) << 16) | length);
    return h;
}

Bytes EncodeMessage(std::uint16_t msgId, const Bytes& payload, std::uint16_t flags, std::uint8_t sub)
{
    // The payload's size becomes the declared length in the header, and the payload follows the 16
    // header bytes directly.
    Bytes m = EncodeHeader(msgId, static_cast<std::uint16_t>(payload.size()), flags, sub);
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

// Fills a 768-byte record. The protocol and product numbers go in bytes 0 to 7 and the MAC is
// copied from byte 8. Up to 20 firmware names go into 32-byte slots from byte 48, cut without a
// terminator when 32 bytes or longer, and each has its big-endian word in the table at 688, which
// is right where the name slots end. The result is then cut or zero-padded to c.length.
Bytes BuildHello(const HelloConfig& c)
{
    Bytes r(768, 0);
    r[0] = c.protocolMajor;
    r[1] = c.protocolMinor;
    r[2] = c.productNumber;
    r[3] = c.productMajor;
    r[4] = c.productMinor;
    r[5] = c.frontVersion;
    r[6] = c.channelNum;
    r[7] = c.account;
    std::copy(c.mac.begin(), c.mac.end(), r.begin() + 8);
    r[14] = c.subMajor;
    r[15] = c.subMinor;
    r[16] = c.flags;
    r[17] = c.flags2;
    for (std::size_t i = 0; i < c.firmware.size() && i < 20; ++i) {
        const std::string& name = c.firmware[i].first;
        std::memcpy(r.data() + 48 + 32 * i, name.data(), std::min<std::size_t>(name.size(), 32));
        PutBE32(r, 688 + 4 * i, c.firmware[i].second);
    }
    r.resize(c.length, 0);
    return r;
}

// A 584-byte record for up to 8 users; any further users are ignored. Rights are stored right by
// right, at 8 * k + u, so each group of 8 bytes holds one right for all users. Levels start at 64,
// names at 72 and passwords at 328, each in a 32-byte slot.
Bytes BuildRightChange(const std::vector<UserRow>& users)
{
    Bytes r(584, 0);
    for (std::size_t u = 0; u < users.size() && u < 8; ++u) {
        for (std::size_t k = 0; k < 8; ++k)
            r[8 * k + u] = users[u].rights[k];
        r[64 + u] = users[u].level;
        std::memcpy(r.data() + 72 + 32 * u, users[u].name.data(),
                    std::min<std::size_t>(users[u].name.size(), 32));
        std::memcpy(r.data() + 328 + 32 * u, users[u].password.data(),
                    std::min<std::size_t>(users[u].password.size(), 32));
    }
    return r;
}

// A 596-byte record: the head word, the hidden bytes from byte 4, 16 camera names in 32-byte slots
// from byte 20, the audio channel at 540 and up to 8 password bytes at 541. With fullNames, each
// slot is filled with 32 copies of one letter, 'A' for channel 0, 'B' for 1 and so on, leaving no
// terminator. Otherwise names are cut to 31 bytes so at least one zero follows.
Bytes BuildDbChange(const DbChangeConfig& c)
{
    Bytes r(596, 0);
    PutBE32(r, 0, c.head);
    std::copy(c.hidden.begin(), c.hidden.end(), r.begin() + 4);
    for (std::size_t ch = 0; ch < 16; ++ch) {
        std::uint8_t* name = r.data() + 20 + 32 * ch;
        if (c.fullNames) {
            std::memset(name, 'A' + int(ch), 32);
        } else {
            std::memcpy(name, c.cameraNames[ch].data(), std::min<std::size_t>(c.cameraNames[ch].size(), 31));
        }
    }
    r[540] = c.audioChannel;
    std::memcpy(r.data() + 541, c.archivePass.data(), std::min<std::size_t>(c.archivePass.size(), 8));
    return r;
}

Bytes BuildNetliveChChange(const std::array<std::array<std::uint8_t, 16>, 8>& allowed)
{
    // One 16-byte row per user for 8 users, giving 128 bytes.
    Bytes r(128, 0);
    for (std::size_t u = 0; u < 8; ++u)
        std::copy(allowed[u].begin(), allowed[u].end(), r.begin() + 16 * u);
    return r;
}

// Compares byte by byte, ignoring letter case, so "Admin" matches "ADMIN". Strings of different
// lengths never match. The cast to unsigned char keeps bytes above 127 valid input for tolower.
bool SameLogin(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Seconds since the epoch, shifted by the local zone's offset so the value reads as local
// wall-clock time. For example, at UTC+2 it is 7200 more than time().
std::uint32_t LocalWallClock()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<std::uint32_t>(now + local.tm_gmtoff);
}

// Sends a rights record whose only user has the given name and password, with level and rights
// left at UserRow's defaults. It then allows every channel for all 8 users.
void GrantOperator(RecorderSim& sim, const std::string& user, const std::string& password)
{
    UserRow row;
    row.name = user;
    row.password = password;
    sim.Send(id::RIGHT_CHANGE, BuildRightChange({row}));
    std::array<std::array<std::uint8_t, 16>, 8> allowed{};
    for (auto& u : allowed)
        u.fill(1);
    sim.Send(id::NETLIVE_CH_CHANGE, BuildNetliveChChange(allowed));
}

Bytes BuildRecStatus(std::uint32_t status, std::uint32_t state)
{
    // Sixteen bytes: the status word, then the state word, with the rest zero.
    Bytes r(16, 0);
    PutBE32(r, 0, status);
    PutBE32(r, 4, state);
    return r;
}

// A repeatable pattern in which byte i is seed + 7 * i modulo 256. For example seed 1 gives 1, 8,
// 15, so a test can tell whether a payload arrived intact and in order.
Bytes Filled(std::size_t size, std::uint8_t seed)
{
    Bytes r(size);
    for (std::size_t i = 0; i < size; ++i)
        r[i] = std::uint8_t(seed + i * 7);
    return r;
}

// ---------------------------------------------------------------------------
// Server

namespace {

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE, and an interrupted call is retried.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Exactly `size` bytes, or false on close, error or stop.
// While `frozen`, nothing is read (the client's bytes wait in the system's
// buffers); a reset or the simulator's stop still ends the wait.
bool ReadAll(int fd, int wakeFd, const std::atomic<bool>& stop, std::uint8_t* data, std::size_t size,
             const std::atomic<bool>& frozen)
{
    while (size > 0) {
        // While frozen, the socket asks for no events, but poll still reports POLLHUP and POLLERR,
        // so a reset ends the wait. The wake eventfd is not read here, so once Stop writes it,
        // every later poll returns at once.
        pollfd fds[2] = {{fd, static_cast<short>(frozen.load() ? 0 : POLLIN), 0}, {wakeFd, POLLIN, 0}};
        const int rc = ::poll(fds, 2, -1);
        if (rc < 0 && errno != EINTR)
            return false;
        if (stop.load())
            return false;
        // A wake with no socket event, or one other than input, hang-up or error, goes back to
        // polling. After a hang-up, recv returns 0 and the read fails.
        if (rc <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = ::recv(fd, data, size, 0);
        // The peer closed part-way through the wanted bytes, so a partial header or payload is
        // dropped.
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

RecorderSim::RecorderSim() : RecorderSim(Config()) {}

// Installs the default handlers; later SetHandler or Refuse calls replace them per id.
RecorderSim::RecorderSim(const Config& config) : m_config(config)
{
    InstallDefaults();
}

// Stop does nothing if the simulator was never started or was already stopped.
RecorderSim::~RecorderSim()
{
    Stop();
}

void RecorderSim::InstallDefaults()
{
    m_handlers[id::HELLO] = [](RecorderSim& sim, const Message& m) {
        {
            std::lock_guard<std::mutex> lock(sim.m_lock);
            if (sim.m_holdHellos) {
                // Answered by AnswerHeldHello alone, whenever the test says.
                sim.m_heldHello = m;
                sim.m_changed.notify_all();
                return;
            }
        }
        // NoAnswer leaves the hello unanswered, although the session loop has already recorded it.
        if (sim.m_config.hello.reply == HelloConfig::Reply::NoAnswer)
            return;
        sim.AnswerHello(m);
    };
    m_handlers[id::ALIVE_REQ] = [](RecorderSim& sim, const Message&) {
        if (sim.m_config.answerAlive)
            sim.Send(id::ALIVE_REQ);
    };
    m_handlers[id::REC_ON_REQ] = [](RecorderSim& sim, const Message&) {
        sim.Send(id::REC_ON_ACK, BE32(std::uint32_t(sim.m_config.recOnValue)));
    };
    m_handlers[id::REC_OFF_REQ] = [](RecorderSim& sim, const Message&) {
        sim.Send(id::REC_OFF_ACK, BE32(std::uint32_t(sim.m_config.recOffValue)));
    };
    // The acknowledgement goes out before Reboot, which may wait for the listener to go down
    // before it sends bye and closes.
    m_handlers[id::REBOOT_REQ] = [](RecorderSim& sim, const Message&) {
        sim.Send(id::REBOOT_ACK);
        sim.Reboot();
    };
    m_handlers[id::DVR_TIME_REQ] = [](RecorderSim& sim, const Message&) {
        if (sim.m_config.answerTime)
            sim.Send(id::DVR_TIME_ACK, BE32(sim.Now()));
    };
    m_handlers[id::BYE48] = [](RecorderSim& sim, const Message&) {
        if (sim.m_config.closeOnBye)
            sim.CloseClient();
    };
}

// Copies the login check under the lock and calls it outside it, so the check may call back into
// the simulator. A refused login is counted, then SendBye(33) goes out and the client is closed.
// Otherwise the hello reply is sent, which marks the session logged in, and only after that send
// succeeds does the hello hook run.
bool RecorderSim::AnswerHello(const Message& m)
{
    LoginCheck check;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        check = m_loginCheck;
    }
    // The user ID in bytes 0-15, the password in 16-31, each ended by a
    // zero byte or its slot.
    auto text = [&m](std::size_t at) {
        std::string t;
        // Reads at most 16 bytes from the given offset, stopping at the first zero or at the end
        // of a short payload, so a payload without a password gives an empty one.
        for (std::size_t i = at; i < at + 16 && i < m.payload.size() && m.payload[i] != 0; ++i)
            t.push_back(static_cast<char>(m.payload[i]));
        return t;
    };
    // With no check set, every login is accepted.
    if (check && !check(text(0), text(16))) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_loginsRefused;
        }
        SendBye(33);
        CloseClient();
        return false;
    }
    // Fails when there is no client, the link is hung or the write fails; the hook is then not
    // run.
    if (!Send(id::HELLO48_ACK, BuildHello(m_config.hello)))
        return false;
    Hook hook;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        hook = m_onHello;
    }
    if (hook)
        hook(*this);
    return true;
}

void RecorderSim::HoldHellos(bool hold)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_holdHellos = hold;
}

// Waits up to the timeout for a hello held by the handler and takes it out, so each held hello is
// answered once, then answers it outside the lock. Only the latest held hello is kept, because the
// handler overwrites m_heldHello, and a new connection clears it.
bool RecorderSim::AnswerHeldHello(std::chrono::milliseconds timeout)
{
    Message m;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_changed.wait_for(lock, timeout, [&] { return m_heldHello.has_value(); }))
            return false;
        m = std::move(*m_heldHello);
        m_heldHello.reset();
    }
    return AnswerHello(m);
}

// Binds loopback on m_port, where 0 lets the system choose, then reads the bound port back. After
// the first Listen m_port holds the real port, so the relisten after a reboot uses the same one.
// SO_REUSEADDR lets that rebind succeed while old connections linger.
bool RecorderSim::Listen()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(m_port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::lock_guard<std::mutex> lock(m_lock);
    m_port = ntohs(addr.sin_port);
    m_listenFd = fd;
    return true;
}

// m_port is reset from the config on each start. The wake eventfd is blocking and the reboot
// eventfd non-blocking. m_stop is cleared before the accept thread starts, so that thread does not
// stop at once.
bool RecorderSim::Start()
{
    m_port = m_config.port;
    if (!Listen())
        return false;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    m_rebootFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_stop = false;
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

// The order matters. First m_stop is set and the wake eventfd written, so every poll returns; then
// waiters and the delay thread are notified and the delay thread is joined. Dropping the client
// ends the session reads, and only then are the accept and session threads joined, before the
// descriptors they poll are closed.
void RecorderSim::Stop()
{
    if (m_wakeFd < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(m_wakeFd, &one, sizeof one);
    m_changed.notify_all();
    std::thread delay;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The delay thread is moved out under the lock because Dispatch may start it concurrently;
        // once m_stop is set, Dispatch starts no new one.
        delay = std::move(m_delayThread);
    }
    if (delay.joinable())
        delay.join();
    DropClient();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    for (auto& t : m_sessionThreads) {
        if (t.joinable())
            t.join();
    }
    m_sessionThreads.clear();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
    ::close(m_wakeFd);
    m_wakeFd = -1;
    ::close(m_rebootFd);
    m_rebootFd = -1;
}

std::uint32_t RecorderSim::Now() const
{
    // A configured clock function takes precedence over the fixed recorderTime.
    return m_config.clock ? m_config.clock() : m_config.recorderTime;
}

void RecorderSim::SetLoginCheck(LoginCheck check)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_loginCheck = std::move(check);
}

std::size_t RecorderSim::LoginsRefused() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_loginsRefused;
}

// With a downtime, a listener and a reboot eventfd, this sets when the recorder is up again and
// signals the accept thread. It then waits up to 10 seconds for StayDown to close the listener, or
// for a stop, before bye 36 and the close. Without a downtime it only sends the bye and closes.
void RecorderSim::Reboot()
{
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_config.rebootDowntime.count() > 0 && m_listenFd >= 0 && m_rebootFd >= 0) {
            m_upAgain = Clock::now() + m_config.rebootDowntime;
            const std::uint64_t downs = m_nWentDown;
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t w = ::write(m_rebootFd, &one, sizeof one);
            // The client hears of the restart once no connection can come
            // in before the recorder is back.
            m_changed.wait_for(lock, std::chrono::seconds(10),
                               [&] { return m_nWentDown != downs || m_stop.load(); });
        }
    }
    SendBye(36);
    CloseClient();
}

// Runs on the accept thread. It closes the listener so connections are refused, counts the going
// down and wakes Reboot, then sleeps until m_upAgain in waits that Stop cuts short. m_upAgain is
// re-read each round because a further Reboot may push it later. After that, Listen is retried
// every 100 ms until the port binds. Returns false on stop, which ends the accept loop.
bool RecorderSim::StayDown()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ::close(m_listenFd);
        m_listenFd = -1;
        m_down = true;
        ++m_nWentDown;
    }
    m_changed.notify_all();
    auto waitStop = [this](Clock::duration d) {
        pollfd fd{m_wakeFd, POLLIN, 0};
        ::poll(&fd, 1,
               static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + 1);
        return m_stop.load();
    };
    for (;;) {
        Clock::time_point until;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            until = m_upAgain;
        }
        const auto now = Clock::now();
        if (now >= until)
            break;
        if (waitStop(until - now))
            return false;
    }
    while (!Listen()) {
        if (waitStop(std::chrono::milliseconds(100)))
            return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_down = false;
    }
    m_changed.notify_all();
    return true;
}

void RecorderSim::AcceptLoop()
{
    while (!m_stop) {
        // A reboot signal is handled before any pending connection, so a client knocking during a
        // reboot is not accepted before the listener closes.
        pollfd fds[3] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}, {m_rebootFd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0 && errno != EINTR)
            return;
        if (m_stop)
            return;
        if (fds[2].revents & POLLIN) {
            std::uint64_t n = 0;
            // One read resets the eventfd counter, however many reboots were signalled.
            [[maybe_unused]] ssize_t r = ::read(m_rebootFd, &n, sizeof n);
            if (!StayDown())
                return;
            continue;
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            // One session at a time: a client that comes while one is served
            // is closed at once.
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_clientFd >= 0) {
                ::close(fd);
                ++m_turned;
                m_changed.notify_all();
                continue;
            }
        }
        // A session that was closed from here may still be finishing the
        // message it was handling; it ends before the next one begins, so
        // nothing of it reaches the next client.
        JoinEndedSessions();
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (m_config.sendBuffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &m_config.sendBuffer, sizeof m_config.sendBuffer);
        // TCP_USER_TIMEOUT is in milliseconds: data left unacknowledged for longer makes the
        // system drop the connection.
        if (m_config.deadPeerLimit.count() > 0) {
            const unsigned limit = static_cast<unsigned>(m_config.deadPeerLimit.count());
            ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &limit, sizeof limit);
        }
        Hook hook;
        bool last;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // A new session starts logged out with no held hello. m_connections also numbers the
            // session for SendRawIn, so the first connection is 1.
            m_clientFd = fd;
            m_loggedIn = false;
            m_heldHello.reset();
            ++m_connections;
            // A sessionLimit of 0 means no limit. With 2, the second accepted connection is the
            // last one, and the listener closes after it.
            last = m_config.sessionLimit != 0 && m_connections >= m_config.sessionLimit;
            hook = m_onConnect;
        }
        if (last) {
            // Further clients are refused, as by a recorder that is gone.
            std::lock_guard<std::mutex> lock(m_lock);
            ::close(m_listenFd);
            m_listenFd = -1;
        }
        m_changed.notify_all();
        if (hook)
            hook(*this);
        // The session thread starts after the connect hook, so the hook finishes before any of the
        // client's messages are handled.
        m_sessionThreads.emplace_back([this, fd] { SessionLoop(fd); });
        // After the last allowed session the accept thread ends; Stop still joins that session's
        // thread.
        if (last)
            return;
    }
}

// Only called when no client is set. A session whose socket was shut down leaves its read loop, so
// these joins wait for it to finish its current message and its end hooks.
void RecorderSim::JoinEndedSessions()
{
    for (auto& t : m_sessionThreads) {
        if (t.joinable())
            t.join();
    }
    m_sessionThreads.clear();
}

// Reads one message at a time: a 16-byte header decoded the way EncodeHeader writes it, then
// exactly the declared number of payload bytes. Each message is stored with its arrival time, and
// waiters are woken before dispatch, so a test sees a request even if its handler blocks. While
// hung, messages are still recorded but not answered.
void RecorderSim::SessionLoop(int fd)
{
    for (;;) {
        std::uint8_t head[16];
        if (!ReadAll(fd, m_wakeFd, m_stop, head, sizeof head, m_frozen))
            break;
        Bytes h(head, head + 16);
        Message m;
        const std::uint32_t w0 = GetBE32(h, 0);
        const std::uint32_t w1 = GetBE32(h, 4);
        // For example a first word of 0x181 decodes to id 3 and sub 1.
        m.id = static_cast<std::uint16_t>((w0 >> 7) & 0x1FF);
        m.sub = static_cast<std::uint8_t>(w0 & 0x7F);
        m.length = static_cast<std::uint16_t>(w1 & 0xFFFF);
        m.flags = static_cast<std::uint16_t>(w1 >> 16);
        m.header = h;
        m.payload.resize(m.length);
        if (m.length > 0 && !ReadAll(fd, m_wakeFd, m_stop, m.payload.data(), m.length, m_frozen))
            break;
        m.time = Clock::now();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_received.push_back(m);
        }
        m_changed.notify_all();
        // Dispatch runs on this thread, so a handler that blocks also stops later messages from
        // being read.
        if (!m_hung)
            Dispatch(m);
    }
    {
        // No send may be writing to the descriptor while it is released.
        std::lock_guard<std::mutex> send(m_sendLock);
        std::lock_guard<std::mutex> lock(m_lock);
        // DropClient clears m_clientFd without closing, so this descriptor number cannot be reused
        // by another accept before the close below. The check keeps a later client's descriptor
        // from being cleared.
        if (m_clientFd == fd) {
            ::shutdown(fd, SHUT_RDWR);
            m_clientFd = -1;
        }
        ::close(fd);
    }
    {
        // Held while the hooks run, so that an owner that removed its hook
        // may be destroyed right after.
        std::lock_guard<std::mutex> hooks(m_sessionEndLock);
        for (const auto& entry : m_onSessionEnd)
            entry.second(*this);
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_sessionsEnded;
    }
    // Clearing these at each session end lets the next session read and answer again.
    m_hung = false;
    m_frozen = false;
    m_changed.notify_all();
}

namespace {
// How many handlers this thread is running: a handler may replace handlers
// itself, and must not wait for its own end.
thread_local int t_handlerDepth = 0;
} // namespace

// Under the lock, in order: before login, messages other than hello are ignored when configured. A
// cancel id withdraws everything left out or held for its request and counts it. A left-out
// request is stored. Otherwise the next planned step applies: Answer runs the handler once and
// Twice twice, Drop counts as withdrawn, Hold keeps the message for AnswerLeftOut, and Delay
// queues it for DelayLoop. Handlers run only after the lock is released.
void RecorderSim::Dispatch(const Message& message)
{
    int runs = 1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_config.ignoreBeforeLogin && !m_loggedIn && message.id != id::HELLO)
            return;
        // After the withdrawal, the cancel message itself goes on to its own handling below.
        if (auto cancel = m_withdrawOn.find(message.id); cancel != m_withdrawOn.end()) {
            for (auto* kept : {&m_leftOut, &m_planHeld}) {
                if (auto it = kept->find(cancel->second); it != kept->end()) {
                    m_withdrawn[cancel->second] += it->second.size();
                    it->second.clear();
                }
            }
        }
        if (auto left = m_leftOut.find(message.id); left != m_leftOut.end()) {
            left->second.push_back(message);
            return;
        }
        if (auto plan = m_plans.find(message.id); plan != m_plans.end() && !plan->second.empty()) {
            const Reply step = plan->second.front();
            plan->second.erase(plan->second.begin());
            std::chrono::milliseconds delay = m_planDelay;
            // One entry is consumed per planned step of any kind, so entry i belongs to step i. An
            // entry of zero uses the common delay; for example {0, 50ms} gives the first step
            // m_planDelay and the second 50 ms.
            if (std::vector<std::chrono::milliseconds>& own = m_planDelays[message.id]; !own.empty()) {
                if (own.front().count() > 0)
                    delay = own.front();
                own.erase(own.begin());
            }
            switch (step) {
            case Reply::Answer:
                break;
            case Reply::Drop:
                ++m_withdrawn[message.id];
                return;
            case Reply::Hold:
                m_planHeld[message.id].push_back(message);
                return;
            case Reply::Twice:
                runs = 2;
                break;
            case Reply::Delay:
                // A simulator stopping answers nothing more, and starts no
                // thread that its stop would not join.
                if (m_stop)
                    return;
                // Never before an answer delayed earlier: a recorder answers in order.
                m_delayed.emplace_back(std::max(Clock::now() + delay, m_lastDelayed), message);
                m_lastDelayed = m_delayed.back().first;
                // A single delay thread serves every queued answer until Stop joins it.
                if (!m_delayThread.joinable())
                    m_delayThread = std::thread([this] { DelayLoop(); });
                m_changed.notify_all();
                return;
            }
        }
    }
    for (int i = 0; i < runs; ++i)
        RunHandler(message);
}

// Waits until the earliest due answer and picks the minimum afresh each round, since entries
// arrive concurrently. min_element returns the first of equal times, so answers due together go
// out in queue order. The handler runs unlocked so it can send and take the lock. The loop ends
// only on stop, dropping anything still queued.
void RecorderSim::DelayLoop()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop) {
        if (m_delayed.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const auto next = std::min_element(m_delayed.begin(), m_delayed.end(),
                                           [](const auto& a, const auto& b) { return a.first < b.first; });
        if (Clock::now() < next->first) {
            m_changed.wait_until(lock, next->first);
            continue;
        }
        const Message message = next->second;
        m_delayed.erase(next);
        lock.unlock();
        RunHandler(message);
        lock.lock();
    }
}

// Replaces any earlier plan for that request. Each later request with that id uses up one step,
// and once the plan is used up, requests are answered normally.
void RecorderSim::PlanReplies(std::uint16_t requestId, std::vector<Reply> plan,
                              std::vector<std::chrono::milliseconds> delays)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_plans[requestId] = std::move(plan);
    m_planDelays[requestId] = std::move(delays);
}

void RecorderSim::PlanDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The delay used by Delay steps whose own entry is missing or zero.
    m_planDelay = delay;
}

// One cancel id maps to one request id; a later call for the same cancel id replaces the mapping.
void RecorderSim::WithdrawOn(std::uint16_t cancelId, std::uint16_t requestId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_withdrawOn[cancelId] = requestId;
}

// Counts the steps dropped by a plan and the messages withdrawn by a cancel; an id never withdrawn
// gives 0.
std::size_t RecorderSim::Withdrawn(std::uint16_t requestId) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_withdrawn.find(requestId);
    return it == m_withdrawn.end() ? 0 : it->second;
}

// Copies the handler and counts it as running for its id under the lock, so SetHandler can wait
// for it; the handler itself runs unlocked and may call back into the simulator. With no handler,
// or an empty one, the message goes unanswered.
void RecorderSim::RunHandler(const Message& message)
{
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_handlers.find(message.id);
        if (it == m_handlers.end() || !it->second)
            return;
        handler = it->second;
        ++m_running[message.id];
    }
    ++t_handlerDepth;
    handler(*this, message);
    --t_handlerDepth;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        --m_running[message.id];
    }
    m_handlerIdle.notify_all();
}

// Outside a handler, this waits up to 30 seconds until no handler for msgId is running, so the
// replaced one is not part-way through when the test goes on. Inside a handler it replaces at
// once, since the wait could be for itself.
void RecorderSim::SetHandler(std::uint16_t msgId, Handler handler)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Bounded: a handler that a test keeps blocked must not hang the test.
    if (t_handlerDepth == 0)
        m_handlerIdle.wait_for(lock, std::chrono::seconds(30), [&] { return m_running[msgId] == 0; });
    m_handlers[msgId] = std::move(handler);
}

// try_emplace keeps messages already left out when called again. Turning it off drops the entry
// and any stored messages without answering them.
void RecorderSim::LeaveUnanswered(std::uint16_t requestId, bool leave)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (leave)
        m_leftOut.try_emplace(requestId);
    else
        m_leftOut.erase(requestId);
}

// Answers everything left out for the id, then everything held, outside the lock, and stops
// leaving it out. The held messages are cleared, but any remaining plan steps stay.
void RecorderSim::AnswerLeftOut(std::uint16_t requestId)
{
    std::vector<Message> late;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (auto left = m_leftOut.find(requestId); left != m_leftOut.end()) {
            late.swap(left->second);
            m_leftOut.erase(left);
        }
        if (auto held = m_planHeld.find(requestId); held != m_planHeld.end()) {
            late.insert(late.end(), held->second.begin(), held->second.end());
            held->second.clear();
        }
    }
    for (const Message& m : late)
        RunHandler(m);
}

// Answers at most count messages, left-out ones first and then held ones, oldest first, and keeps
// leaving the request out. For example, with 2 left out, 3 held and a count of 4, both left-out
// messages and the first 2 held ones are answered.
void RecorderSim::AnswerLeftOut(std::uint16_t requestId, std::size_t count)
{
    std::vector<Message> late;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto* kept : {&m_leftOut, &m_planHeld}) {
            auto it = kept->find(requestId);
            if (it == kept->end())
                continue;
            const std::size_t n = std::min(count - late.size(), it->second.size());
            late.insert(late.end(), it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(n));
            it->second.erase(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(n));
        }
    }
    for (const Message& m : late)
        RunHandler(m);
}

// Every later request with that id is answered with nackId, carrying reason as a big-endian word.
void RecorderSim::Refuse(std::uint16_t requestId, std::uint16_t nackId, std::int32_t reason)
{
    SetHandler(requestId,
               [nackId, reason](RecorderSim& sim, const Message&) { sim.SendReason(nackId, reason); });
}

void RecorderSim::OnHello(Hook hook)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_onHello = std::move(hook);
}

void RecorderSim::OnConnect(Hook hook)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_onConnect = std::move(hook);
}

// Keeps one hook per owner, and an empty hook removes the owner's entry. Because the session-end
// lock is held while hooks run, removing a hook waits for one that is running.
void RecorderSim::OnSessionEnd(const void* owner, Hook hook)
{
    std::lock_guard<std::mutex> lock(m_sessionEndLock);
    if (hook)
        m_onSessionEnd[owner] = std::move(hook);
    else
        m_onSessionEnd.erase(owner);
}

// m_sendLock is taken before m_lock, the same order SessionLoop uses when it releases the
// descriptor, so a send never overlaps that release. Session 0 sends to whatever client is
// current; any other number sends only while it is still the latest connection. Nothing goes out
// while hung.
bool RecorderSim::SendLocked(const Bytes& bytes, std::size_t session)
{
    std::lock_guard<std::mutex> send(m_sendLock);
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        fd = m_clientFd;
        if (session != 0 && session != m_connections)
            return false;
    }
    if (fd < 0 || m_hung)
        return false;
    // Marks the start of the write, which may block once the peer stops reading; LastSendBegan
    // reads this mark back.
    m_lastSendBegan = std::chrono::steady_clock::now().time_since_epoch().count();
    return WriteAll(fd, bytes.data(), bytes.size());
}

bool RecorderSim::Send(std::uint16_t msgId, const Bytes& payload, std::uint16_t flags, std::uint8_t sub)
{
    if (msgId == id::HELLO48_ACK) {
        // Marked before it goes out: the client may answer at once.
        std::lock_guard<std::mutex> lock(m_lock);
        m_loggedIn = true;
    }
    return SendLocked(EncodeMessage(msgId, payload, flags, sub));
}

// The reason is encoded like BE32, so a negative one such as -1 goes out as FF FF FF FF.
bool RecorderSim::SendReason(std::uint16_t msgId, std::int32_t reason)
{
    return Send(msgId, BE32(static_cast<std::uint32_t>(reason)));
}

bool RecorderSim::SendRaw(const Bytes& bytes)
{
    return SendLocked(bytes);
}

// The session number counts connections the way m_connections does, starting at 1.
bool RecorderSim::SendRawIn(std::size_t session, const Bytes& bytes)
{
    return SendLocked(bytes, session);
}

// The header declares the given length whatever the payload's real size, so the client sees a
// length that differs from the bytes that follow.
bool RecorderSim::SendDeclared(std::uint16_t msgId, std::uint16_t declared, const Bytes& payload)
{
    Bytes m = EncodeHeader(msgId, declared);
    m.insert(m.end(), payload.begin(), payload.end());
    return SendLocked(m);
}

// Sends only the first cut bytes of the encoded message, then freezes even if nothing was sent.
// The client is left holding a partial message, and the simulator neither reads nor answers any
// more. For example, a cut of 10 sends part of the header only.
bool RecorderSim::SendCutAndFreeze(std::uint16_t msgId, const Bytes& payload, std::size_t cut)
{
    Bytes m = EncodeMessage(msgId, payload);
    m.resize(std::min(cut, m.size()));
    std::lock_guard<std::mutex> send(m_sendLock);
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        fd = m_clientFd;
    }
    bool ok = false;
    if (fd >= 0 && !m_hung) {
        m_lastSendBegan = std::chrono::steady_clock::now().time_since_epoch().count();
        ok = WriteAll(fd, m.data(), m.size());
    }
    Freeze();
    return ok;
}

// Like SendCutAndFreeze, but closes the connection after the partial message instead of freezing.
bool RecorderSim::SendCutAndClose(std::uint16_t msgId, const Bytes& payload, std::size_t cut)
{
    Bytes m = EncodeMessage(msgId, payload);
    m.resize(std::min(cut, m.size()));
    const bool ok = SendLocked(m);
    CloseClient();
    return ok;
}

// Only shuts the socket down. The session thread closes the descriptor once its read returns,
// which also keeps the number from being reused meanwhile.
void RecorderSim::DropClient(bool reset)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_clientFd >= 0) {
        if (reset) {
            // A zero linger time makes the release send RST instead of FIN;
            // the shutdown would send FIN first, so it is left out.
            const linger hard{1, 0};
            ::setsockopt(m_clientFd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            // Wakes the session's read, which then releases the descriptor.
            ::shutdown(m_clientFd, SHUT_RD);
        } else {
            ::shutdown(m_clientFd, SHUT_RDWR);
        }
        m_clientFd = -1;
    }
}

void RecorderSim::Hang()
{
    // Sends and answers stop, but reading goes on, so requests are still recorded.
    m_hung = true;
}

std::chrono::steady_clock::time_point RecorderSim::LastSendBegan() const
{
    // Stored as steady_clock ticks in an atomic and turned back into a time point here.
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_lastSendBegan.load()));
}

// Also stops reading from the next poll on; a read already polling may still take bytes that
// arrive before it returns.
void RecorderSim::Freeze()
{
    m_hung = true;
    m_frozen = true;
}

void RecorderSim::CloseClient()
{
    DropClient();
    // The notify lets WaitForClientGone see the cleared descriptor at once.
    m_changed.notify_all();
}

void RecorderSim::ResetClient()
{
    DropClient(true);
    m_changed.notify_all();
}

std::vector<Message> RecorderSim::Received() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Returns a copy, so callers can look at it after the lock is released.
    return m_received;
}

std::size_t RecorderSim::Count(std::uint16_t msgId) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<std::size_t>(std::count_if(m_received.begin(), m_received.end(),
                                                  [msgId](const Message& m) { return m.id == msgId; }));
}

// Filters a copy taken through Received, so no lock is held while filtering.
std::vector<Message> RecorderSim::ReceivedOf(std::uint16_t msgId) const
{
    std::vector<Message> out;
    for (const Message& m : Received()) {
        if (m.id == msgId)
            out.push_back(m);
    }
    return out;
}

void RecorderSim::ClearReceived()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_received.clear();
}

// The predicate is called under m_lock on each notification, so it must not call the simulator's
// locking methods.
bool RecorderSim::WaitFor(const std::function<bool(const std::vector<Message>&)>& predicate,
                          std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return predicate(m_received); });
}

// Counts every message of that id since the last ClearReceived, not just those that arrive during
// the wait.
bool RecorderSim::WaitForCount(std::uint16_t msgId, std::size_t count, std::chrono::milliseconds timeout)
{
    return WaitFor(
        [&](const std::vector<Message>& all) {
            return static_cast<std::size_t>(std::count_if(
                       all.begin(), all.end(), [msgId](const Message& m) { return m.id == msgId; })) >= count;
        },
        timeout);
}

// Counts accepted connections, including the one being served.
bool RecorderSim::WaitForConnections(std::size_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return m_connections >= n; });
}

bool RecorderSim::WaitForClientGone(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return m_clientFd < 0; });
}

bool RecorderSim::WaitForSessionsEnded(std::size_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return m_sessionsEnded >= n; });
}

// Up means not down and listening. It stays false once the session limit has closed the listener.
bool RecorderSim::WaitForUp(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return !m_down && m_listenFd >= 0; });
}

bool RecorderSim::ClientConnected() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_clientFd >= 0;
}

std::size_t RecorderSim::Connections() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_connections;
}

// Connections that were closed at once because another client was being served.
std::size_t RecorderSim::Turned() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_turned;
}

} // namespace k5sim

namespace k5sim {

// 1204 bytes: a count word, then up to 100 twelve-byte rules from byte 4. The count is capped at
// 100 like the copy, and 4 + 12 * 100 fills the record exactly.
Bytes BuildDstInfo(const std::vector<std::array<std::uint8_t, 12>>& rules)
{
    Bytes out(1204, 0);
    PutBE32(out, 0, static_cast<std::uint32_t>(std::min<std::size_t>(rules.size(), 100)));
    for (std::size_t i = 0; i < rules.size() && i < 100; ++i)
        std::copy(rules[i].begin(), rules[i].end(), out.begin() + 4 + 12 * static_cast<std::ptrdiff_t>(i));
    return out;
}

// 320 bytes, with up to 64 language id bytes at the start and the rest zero.
Bytes BuildSysEtcInfo(const std::vector<std::uint8_t>& languageIds)
{
    Bytes out(320, 0);
    for (std::size_t i = 0; i < languageIds.size() && i < 64; ++i)
        out[i] = languageIds[i];
    return out;
}

// 3200 bytes with up to 64 names in 16-byte slots from byte 0. Names of 16 bytes or more are cut
// without a terminator, and everything past byte 1024 stays zero.
Bytes BuildSysEtcInfoEx(const std::vector<std::string>& languageNames)
{
    Bytes out(3200, 0);
    for (std::size_t i = 0; i < languageNames.size() && i < 64; ++i)
        std::copy_n(languageNames[i].begin(), std::min<std::size_t>(languageNames[i].size(), 16),
                    out.begin() + 16 * static_cast<std::ptrdiff_t>(i));
    return out;
}

} // namespace k5sim
