// The system's request that the client end: SIGTERM (a service stop, the
// machine shutting down), SIGHUP (the terminal or login session went),
// SIGINT (Ctrl+C), and the desktop session manager's end of the session.
// Each is met as Quit is, without its question, so that a download under way
// keeps every set whole. A signal handler may do next to nothing: it writes
// the signal's number into a socket pair, and the event loop that reads it
// does the rest.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

class CShutdownSignals : public QObject
{
    Q_OBJECT
public:
    // `request` runs on the GUI thread, at most once, when the first of the
    // signals or the session manager's request arrives. One object at a time.
    explicit CShutdownSignals(std::function<void()> request);
    // Gives the signals back the handling they had before.
    ~CShutdownSignals() override;
    CShutdownSignals(const CShutdownSignals&) = delete;
    CShutdownSignals& operator=(const CShutdownSignals&) = delete;

    // The handlers are in place.
    bool Installed() const { return m_bInstalled; }
    // A request has arrived.
    bool Requested() const { return m_bRequested; }
    // A signal came after the first request: the sender will not wait.
    bool RequestedAgain() const { return m_bAgain; }

private:
    void OnSignalReadable();
    void Request();

    std::function<void()> m_request;
    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    bool m_bInstalled = false;
    bool m_bRequested = false;
    bool m_bAgain = false;
};
