#include "app/ShutdownSignals.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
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

CShutdownSignals::CShutdownSignals(std::function<void()> request) : m_request(std::move(request))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0)
        return;
    // A full pair must never block the handler: a request already waits.
    ::fcntl(m_fds[0], F_SETFL, ::fcntl(m_fds[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(m_fds[1], F_SETFL, ::fcntl(m_fds[1], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnSignalReadable(); });
    g_signalFd = m_fds[1];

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

#if QT_CONFIG(sessionmanager)
    // The desktop's session is ending (log-out, shutdown): what we hold is
    // committed now, as Quit would.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { Request(); });
#endif
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { Request(); });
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
    delete m_notifier;
    for (int& fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void CShutdownSignals::OnSignalReadable()
{
    unsigned char bytes[16];
    ssize_t arrived = 0;
    for (ssize_t n; (n = ::read(m_fds[0], bytes, sizeof bytes)) > 0;)
        arrived += n;
    if (arrived == 0)
        return;
    if (m_bRequested || arrived > 1)
        m_bAgain = true;
    Request();
}

void CShutdownSignals::Request()
{
    if (m_bRequested)
        return;
    m_bRequested = true;
    if (m_request)
        m_request();
}
