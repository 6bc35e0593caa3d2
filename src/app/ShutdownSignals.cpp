#include "app/ShutdownSignals.h"

#include <QGuiApplication>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include "platform/QueuedCall.h"
#include "platform/TcpSocket.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};

// The write end of the socket pair, for the handler; -1 while none is set.
std::atomic<int> g_signalFd{-1};
std::array<struct sigaction, kSignals.size()> g_previous{};

extern "C" void OnShutdownSignal(int signalNumber)
{
    // Only what a signal handler may do: one write, errno kept.
    const int savedErrno = errno;
    const int fd = g_signalFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

void WriteStderrLine(const std::string& text)
{
    const std::string line = "clientk5: " + text + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

CShutdownSignals::CShutdownSignals(std::function<void()> request, Bounds bounds, std::function<void()> end)
    : m_request(std::move(request)), m_end(std::move(end)), m_bounds(bounds)
{
    if (!m_end)
        m_end = [] { HardEnd(); };
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0)
        return;
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0)
        return;
    // A full pair must never block the handler: a request already waits.
    ::fcntl(m_fds[0], F_SETFL, ::fcntl(m_fds[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(m_fds[1], F_SETFL, ::fcntl(m_fds[1], F_GETFL) | O_NONBLOCK);
    g_signalFd = m_fds[1];
    m_watch = std::thread([this] { Watch(); });

    struct sigaction action = {};
    action.sa_handler = &OnShutdownSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction previous = {};
        ::sigaction(kSignals[i], nullptr, &previous);
        g_previous[i] = previous;
        // A signal the starter chose to ignore (nohup, a background job's
        // Ctrl+C) stays ignored.
        if (previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(kSignals[i], &action, nullptr);
    }
    m_bInstalled = true;

    // The desktop's session is ending (log-out, shutdown): what we hold is
    // committed now, as Quit would, within the same bound as a signal's.
    const auto ask = [this] {
        const unsigned char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_fds[1], &byte, 1);
    };
#if QT_CONFIG(sessionmanager)
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, [ask](QSessionManager&) { ask(); });
#endif
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, ask);
}

CShutdownSignals::~CShutdownSignals()
{
    if (m_bInstalled) {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            if (g_previous[i].sa_handler != SIG_IGN)
                ::sigaction(kSignals[i], &g_previous[i], nullptr);
        }
    }
    g_signalFd = -1;
    if (m_watch.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
        m_watch.join();
    }
    for (int& fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

bool CShutdownSignals::event(QEvent* e)
{
    // The request comes from the watch thread as a queued call, which marks
    // its order after the post where Qt's own queue cannot be seen.
    return RunQueuedCall(e) || QObject::event(e);
}

void CShutdownSignals::HardEnd()
{
    static constexpr char kLine[] =
        "clientk5: ended at the shutdown's bound: what was still being written (a download's last "
        "set, pictures, log records) is left unfinished\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    std::_Exit(kExitSetsLeftCut);
}

void CShutdownSignals::Watch()
{
    for (;;) {
        int timeout = -1;
        if (m_bRequested) {
            const auto next = std::min(m_goodbyeEnd, Deadline());
            timeout = static_cast<int>(std::clamp<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count(), 0, INT_MAX));
        }
        pollfd fds[2] = {{m_fds[0], POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        const int rc = ::poll(fds, 2, timeout);
        if (rc < 0 && errno != EINTR)
            return;
        if (rc > 0 && (fds[1].revents & POLLIN))
            return;
        if (rc > 0 && (fds[0].revents & POLLIN)) {
            unsigned char bytes[16];
            int arrived = 0;
            for (ssize_t n; (n = ::read(m_fds[0], bytes, sizeof bytes)) > 0;)
                arrived += static_cast<int>(n);
            if (arrived > 0)
                Arrived(arrived);
        }
        if (!m_bRequested)
            continue;
        const auto now = Clock::now();
        if (now >= m_goodbyeEnd) {
            // The recorder has had its time to take the goodbye.
            TcpSocket::EndSendsNow();
            m_goodbyeEnd = Clock::time_point::max();
        }
        if (now >= Deadline()) {
            m_end();
            return;
        }
    }
}

void CShutdownSignals::Arrived(int count)
{
    const auto now = Clock::now();
    if (!m_bRequested) {
        m_goodbyeEnd = now + m_bounds.goodbye;
        m_deadline = (now + m_bounds.whole).time_since_epoch().count();
        TcpSocket::EndSendsBy(m_goodbyeEnd);
        m_bRequested = true;
        PostQueuedCall(this, [this] {
            if (m_request)
                m_request();
        });
        if (count == 1)
            return;
    }
    // The sender will not wait: nothing does any longer.
    m_bAgain = true;
    TcpSocket::EndSendsNow();
    m_goodbyeEnd = Clock::time_point::max();
    const auto last = now + m_bounds.afterAgain;
    if (last < Deadline())
        m_deadline = last.time_since_epoch().count();
}
