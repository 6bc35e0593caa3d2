// Feeds arbitrary bytes, as a recorder would send them, to the connection's
// receive loop and dispatcher over a real socket pair, the recorder's side
// written by a thread of its own: the whole path end to end, slower than its
// fast twin net_receive_fuzz (a socket pair per input and a handover to the
// writer and back), which runs without socket or thread. The first byte
// chooses which streams the session pretends to run (ApplySessionMode).
#include "NetFuzzHost.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The recorder's side: one thread for the whole run (a thread made per
// input cost more than the rest of the input under the sanitizer), handed
// each input's socket and bytes in turn. It writes everything and then
// closes its end for writing.
class RecorderSide
{
public:
    RecorderSide() : m_thread([this] { Run(); }) {}

    void Begin(int fd, const std::uint8_t* data, std::size_t size)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_fd = fd;
        m_data = data;
        m_size = size;
        m_busy = true;
        m_changed.notify_all();
    }

    void AwaitEnd()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return !m_busy; });
    }

private:
    [[noreturn]] void Run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_changed.wait(lock, [this] { return m_busy; });
            const int fd = m_fd;
            const std::uint8_t* data = m_data;
            const std::size_t size = m_size;
            lock.unlock();
            std::size_t done = 0;
            while (done < size) {
                const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            ::shutdown(fd, SHUT_WR);
            lock.lock();
            m_busy = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_fd = -1;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_busy = false;
    std::thread m_thread;
};

// The keep-alive thread a login starts runs its first round beside the
// receive loop. A session that logged in is ended only once that round has
// begun: the thread's start takes longer than the rest of a short input,
// and ending first would leave its round out.
class SessionHost : public k5fuzz::NullHost
{
public:
    void WriteConnectLog(int type, int event, const std::string&, const std::string&) override
    {
        if (type == kLogTypeConnection && event == kLogConnected)
            m_loggedIn = true;
    }

    void BeginInput()
    {
        m_loggedIn = false;
        std::lock_guard<std::mutex> lock(m_lock);
        m_aliveLooked = false;
    }

    // The session's clock of a stopped stream's quiet, which each round of
    // the keep-alive thread reads.
    std::chrono::steady_clock::time_point Now()
    {
        if (std::this_thread::get_id() != m_fuzzThread) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_aliveLooked = true;
            m_changed.notify_all();
        }
        return std::chrono::steady_clock::now();
    }

    void AwaitAliveRound()
    {
        if (!m_loggedIn)
            return;
        // The bound only keeps a fault in the session from hanging the run.
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_aliveLooked; });
    }

private:
    const std::thread::id m_fuzzThread = std::this_thread::get_id();
    std::atomic<bool> m_loggedIn{false};
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_aliveLooked = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static SessionHost host;
    // Never destroyed: its thread waits for the next input until the
    // process ends.
    static RecorderSide& recorder = *new RecorderSide;
    const std::uint8_t mode = data[0];
    ++data;
    --size;

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;

    NetTimings timings;
    timings.keepAlive = std::chrono::hours(1);
    timings.receiveLimit = std::chrono::milliseconds(200);
    timings.idleWait = std::chrono::milliseconds(200);
    timings.tailClock = [] { return host.Now(); };
    host.BeginInput();
    auto client = CNetClient::Create(host, timings);
    k5fuzz::ApplySessionMode(*client, mode);
    client->AttachSocketForTesting(std::make_unique<TcpSocket>(fds[0]));

    // The loop reads until the recorder's close or until a handler ends it.
    recorder.Begin(fds[1], data, size);
    client->Thread_Connecting();
    host.AwaitAliveRound();
    // A loop that ended early leaves the writer blocked on a full buffer.
    ::shutdown(fds[1], SHUT_RDWR);
    recorder.AwaitEnd();
    client->DestroyWindow();
    client.reset();
    ::close(fds[1]);
    return 0;
}
