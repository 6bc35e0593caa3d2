// The system's request that the client end: SIGTERM (a service stop, the
// machine shutting down), SIGHUP (the terminal or login session went),
// SIGINT (Ctrl+C), and the desktop session manager's end of the session.
// Each is met as Quit is, without its question, so that a download under way
// keeps every set whole. A signal handler may do next to nothing: it writes
// the signal's number into a socket pair, and a thread of this object's
// reads it, whatever the GUI thread is doing at the time.
//
// The sender of a signal gives up on a process that does not end (a service
// manager kills it after its own time-out), so the whole shutdown has a
// bound that counts from the first request's arrival: the goodbye to the
// recorder may take a few seconds of it, the disk the rest, and the process
// ends at the bound whatever step still runs. A second signal means the
// sender will not wait: every step gives up at once.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

// The program's exit status when it ended with a download's last set left
// cut (a failure while it finished, Quit now, or a signal's bound): whoever
// started it (a service manager, a script) learns that not all was written.
constexpr int kExitSetsLeftCut = 2;
// The program's exit status when every download ended whole but a still
// picture or a data folder job (an address book write) was left unfinished
// at its end, or failed after its window went: told only on the standard
// error and kept for the next start.
constexpr int kExitWorkLeftUnfinished = 3;
// The program's exit status when all it wrote is whole and finished, but its
// end stopped a download that ran (its sets closed up to where it was) or
// dropped a Backup that waited for the drive: each told by its name.
constexpr int kExitDownloadStopped = 4;

// One line, "clientk5: " and `text`, on the standard error by write(2): the
// program's end tells what it leaves this way, since a thread still at work
// may hold a stdio stream's lock for good (a print to a pipe nobody reads),
// and a process ended by _Exit flushes nothing.
void WriteStderrLine(const std::string& text);

// The bounds of a shutdown the system asked for.
struct ShutdownBounds
{
    // After the request: how long sends to the recorder may still wait
    // for it to take them (the stop requests and the goodbye).
    std::chrono::milliseconds goodbye{3000};
    // After the request: when the process ends, whatever still runs.
    // Below the 90 s a service manager commonly grants before it kills.
    std::chrono::milliseconds whole{60000};
    // After a second signal: what is left of the process's time (the
    // connection log's last records).
    std::chrono::milliseconds afterAgain{2500};
};

class CShutdownSignals : public QObject
{
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    using Bounds = ShutdownBounds;

    // `request` runs on the GUI thread, at most once, when the first of the
    // signals or the session manager's request arrives. `end` ends the
    // process at the bound (by default HardEnd); it runs on this object's own
    // thread. One object at a time.
    explicit CShutdownSignals(std::function<void()> request, Bounds bounds = Bounds(),
                              std::function<void()> end = nullptr);
    // Gives the signals back the handling they had before.
    ~CShutdownSignals() override;
    CShutdownSignals(const CShutdownSignals&) = delete;
    CShutdownSignals& operator=(const CShutdownSignals&) = delete;

    // The end at the bound: one line on the standard error by write(2) and
    // the status kExitSetsLeftCut, at once. No stdio: a thread still at work
    // may hold a stream's lock for good (a print to a pipe nobody reads).
    [[noreturn]] static void HardEnd();

    // The handlers are in place.
    bool Installed() const { return m_bInstalled; }
    // A request has arrived.
    bool Requested() const { return m_bRequested.load(); }
    // A signal came after the first request: the sender will not wait.
    bool RequestedAgain() const { return m_bAgain.load(); }
    // When the shutdown must be over (the process ends then); meaningful once
    // Requested().
    Clock::time_point Deadline() const { return Clock::time_point(Clock::duration(m_deadline.load())); }

protected:
    bool event(QEvent* e) override;

private:
    void Watch();
    void Arrived(int count);

    std::function<void()> m_request;
    std::function<void()> m_end;
    const Bounds m_bounds;
    int m_fds[2] = {-1, -1};
    int m_stopFd = -1;
    bool m_bInstalled = false;
    std::atomic<bool> m_bRequested{false};
    std::atomic<bool> m_bAgain{false};
    std::atomic<Clock::rep> m_deadline{Clock::time_point::max().time_since_epoch().count()};
    Clock::time_point m_goodbyeEnd = Clock::time_point::max(); // the watch thread's
    std::thread m_watch;
};
