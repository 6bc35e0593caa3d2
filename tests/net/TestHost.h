// A NetHost that records what the connection asks of the main window, with
// condition waits for the tests.
#pragma once

#include "net/NetHost.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One call the connection made on the host. Which fields carry data depends on the kind. Post
// fills target, msg, wParam and lParam. Notify fills target and lParam. Disconnect, Renewal,
// LiveStart, AudioChannel, ClosePtz and HelloTimerStart put their number in a. Log and Button use
// a and b, and Log and PlainMessage fill text.
struct HostEvent
{
    enum Kind
    {
        Notify,
        Post,
        Disconnect,
        PlainMessage,
        HelloTimerStart,
        HelloTimerKill,
        Log,
        Button,
        LiveStart,
        AudioChannel,
        ClosePtz,
        LiveStopped,
        PlayStopped,
        DownloadClosed, // the writer's closing summary went out
        Renewal,        // the session asked to be renewed
    };
    // Every field but the kind defaults to zero or an empty handle, so kinds that carry no window
    // message are built from the kind alone.
    explicit HostEvent(Kind k, WndHandle t = WndHandle(), UINT m = 0, WPARAM w = 0, LPARAM l = 0)
        : kind(k), target(t), msg(m), wParam(w), lParam(l)
    {
    }
    Kind kind;
    WndHandle target;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::string text;
    // Session ids arrive as uint32 and are stored through static_cast<int>, so a test compares
    // against the same cast.
    int a = 0;
    int b = 0;
};

// Records the grid calls under one mutex so a test thread can read them while another thread
// drives the grid. Blocked channels live in a 16-entry array read and written with at(), so a
// channel outside 0..15 throws std::out_of_range.
class FakeGrid : public VideoGridSink
{
public:
    void SetChannelBlocked(int channel, bool blocked) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_blocked.at(channel) = blocked;
    }
    bool IsChannelBlocked(int channel) const override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_blocked.at(channel);
    }
    // Each call is appended in order with its reset flag; repeated masks are not merged.
    void SetActiveChannels(std::uint32_t mask, bool reset) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_activeCalls.push_back({mask, reset});
    }
    void Repaint(bool) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_repaints;
    }
    void LeaveFullScreen() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_leaveFullScreen;
    }
    // The inspection getters return copies taken under the lock, so the caller holds no lock while
    // examining them.
    std::array<bool, 16> Blocked() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_blocked;
    }
    std::vector<std::pair<std::uint32_t, bool>> ActiveCalls() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_activeCalls;
    }
    int Repaints() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_repaints;
    }
    // Puts every record back to its starting state: all channels unblocked, no calls, zero counts.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_blocked = {};
        m_activeCalls.clear();
        m_repaints = 0;
        m_leaveFullScreen = 0;
    }
    int LeaveFullScreenCalls() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_leaveFullScreen;
    }

private:
    mutable std::mutex m_lock;
    std::array<bool, 16> m_blocked{};
    std::vector<std::pair<std::uint32_t, bool>> m_activeCalls;
    int m_repaints = 0;
    int m_leaveFullScreen = 0;
};

// What the host records, shared with the report target of its download
// writers, which may outlive the host.
struct TestHostStore
{
    // The event is appended under the lock and waiters are woken after it is released. Each waiter
    // in TestHost::WaitFor then retakes the lock and re-tests its predicate.
    void Add(const HostEvent& e)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            events.push_back(e);
        }
        changed.notify_all();
    }
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<HostEvent> events;
    // Filled only by TestHostReports::DownloadClosed, under the same lock as events.
    std::vector<DownloadSummary> downloads;
};

// The writers' reports: the bar's messages as posts to the main window, the
// closing summaries kept. Never the host itself.
class TestHostReports : public DownloadReports
{
public:
    // Holds the store rather than the host, so a writer that reports after the host is gone still
    // writes into live memory.
    TestHostReports(std::shared_ptr<TestHostStore> store, WndHandle main)
        : m_store(std::move(store)), m_main(main)
    {
    }
    // Transfer progress becomes a Post to the main window with the serial as lParam, so
    // TestHost::PostsOf sees it next to the host's own posts.
    void PostTransfer(UINT msg, WPARAM wParam, std::uint32_t serial) override
    {
        m_store->Add(HostEvent(HostEvent::Post, m_main, msg, wParam, static_cast<LPARAM>(serial)));
    }
    // The summary is stored before the DownloadClosed event is added, so a test that waits for
    // that kind finds the summary already present. The lock is dropped first because Add takes the
    // same non-recursive mutex.
    void DownloadClosed(const DownloadSummary& summary) override
    {
        {
            std::lock_guard<std::mutex> lock(m_store->lock);
            m_store->downloads.push_back(summary);
        }
        m_store->Add(HostEvent(HostEvent::DownloadClosed));
    }
    std::vector<DownloadSummary> Downloads() const
    {
        std::lock_guard<std::mutex> lock(m_store->lock);
        return m_store->downloads;
    }

private:
    const std::shared_ptr<TestHostStore> m_store;
    const WndHandle m_main;
};

// Every override turns the call into a HostEvent in a shared store. Queries are answered from the
// public fields below, which a test sets before the connection runs.
class TestHost : public NetHost
{
public:
    // The handle the main window is given. PostNotify without an owner and all writer reports aim
    // at it.
    static constexpr WndHandle kMain{1000};

    WndHandle MainWindow() const override { return kMain; }
    void PostMessageTo(WndHandle target, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        HostEvent e(HostEvent::Post, target, msg, wParam, lParam);
        Add(e);
    }
    void PostNotify(LPARAM lParam, WndHandle owner) override
    {
        // A null owner falls back to the main window.
        HostEvent e(HostEvent::Notify, owner ? owner : kMain, 0, 0, lParam);
        Add(e);
    }
    void RequestDisconnect(std::uint32_t session) override
    {
        HostEvent e(HostEvent::Disconnect);
        e.a = static_cast<int>(session);
        Add(e);
    }
    void RequestRenewal(std::uint32_t session) override
    {
        HostEvent e(HostEvent::Renewal);
        e.a = static_cast<int>(session);
        Add(e);
    }
    void ShowPlainMessage(const std::string& text) override
    {
        HostEvent e(HostEvent::PlainMessage);
        e.text = text;
        Add(e);
    }
    void StartHelloTimer(std::chrono::milliseconds timeout) override
    {
        HostEvent e(HostEvent::HelloTimerStart);
        // The timeout is kept in milliseconds, e.g. 5 s is recorded as a = 5000.
        e.a = static_cast<int>(timeout.count());
        Add(e);
    }
    void KillHelloTimer() override { Add(HostEvent(HostEvent::HelloTimerKill)); }
    void WriteConnectLog(int type, int subtype, const std::string& user, const std::string& address) override
    {
        HostEvent e(HostEvent::Log);
        e.a = type;
        e.b = subtype;
        e.text = user + "@" + address;
        Add(e);
    }
    void SetButtonState(int buttonId, int state) override
    {
        HostEvent e(HostEvent::Button);
        e.a = buttonId;
        e.b = state;
        Add(e);
    }
    bool IsLocalPlaybackRunning() const override { return localPlayback; }
    bool HasSoundDevice() const override { return soundDevice; }
    void RequestLiveStart(std::uint32_t session) override
    {
        HostEvent e(HostEvent::LiveStart);
        e.a = static_cast<int>(session);
        Add(e);
    }
    void SetAudioChannel(int channel) override
    {
        HostEvent e(HostEvent::AudioChannel);
        e.a = channel;
        Add(e);
    }
    WndHandle PasswordPrompt() const override { return passwordPrompt; }
    WndHandle SessionQuestion() const override { return sessionQuestion; }
    void ClosePtzPanel(int mode) override
    {
        HostEvent e(HostEvent::ClosePtz);
        e.a = mode;
        Add(e);
    }
    VideoGridSink* VideoGrid() override { return &grid; }
    void OnLiveStopped() override { Add(HostEvent(HostEvent::LiveStopped)); }
    void OnRemotePlayStopped() override { Add(HostEvent(HostEvent::PlayStopped)); }
    // No audio player is ever made; callers get null.
    std::unique_ptr<NetWorker> CreateAudioPlayer(bool) override { return nullptr; }
    // The same reports object is returned on every call, so all writers feed one store.
    std::shared_ptr<DownloadReports> WriterReports() override { return m_reports; }

    // --- Inspection ---------------------------------------------------------
    // The closing summaries of the downloads, in order.
    std::vector<DownloadSummary> Downloads() const { return m_reports->Downloads(); }
    std::vector<HostEvent> Events() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    // Filters a snapshot, so events added during the loop are not seen.
    std::vector<HostEvent> EventsOf(HostEvent::Kind kind) const
    {
        std::vector<HostEvent> out;
        for (const HostEvent& e : Events()) {
            if (e.kind == kind)
                out.push_back(e);
        }
        return out;
    }
    std::vector<LPARAM> Notifications() const
    {
        std::vector<LPARAM> out;
        for (const HostEvent& e : EventsOf(HostEvent::Notify))
            out.push_back(e.lParam);
        return out;
    }
    std::vector<HostEvent> PostsOf(UINT msg) const
    {
        std::vector<HostEvent> out;
        for (const HostEvent& e : EventsOf(HostEvent::Post)) {
            if (e.msg == msg)
                out.push_back(e);
        }
        return out;
    }
    // The text of the last plain message box asked for, or empty.
    std::string PlainMessage() const
    {
        const auto boxes = EventsOf(HostEvent::PlainMessage);
        return boxes.empty() ? std::string() : boxes.back().text;
    }
    // The predicate runs with the store's lock held, once at the start and again after each Add.
    // It must not call this host's inspection methods, which would lock the same mutex again.
    // Returns false if the timeout passes with the predicate still false.
    bool WaitFor(const std::function<bool(const std::vector<HostEvent>&)>& predicate,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, timeout, [&] { return predicate(m_events); });
    }
    // Scans every recorded event, so a matching notification recorded before the call satisfies it
    // at once.
    bool WaitForNotify(LPARAM lParam, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        return WaitFor(
            [lParam](const std::vector<HostEvent>& all) {
                return std::any_of(all.begin(), all.end(), [lParam](const HostEvent& e) {
                    return e.kind == HostEvent::Notify && e.lParam == lParam;
                });
            },
            timeout);
    }
    // Counts all events of the kind since the last Clear. For example, with one already recorded,
    // count = 2 waits for one more.
    bool WaitForKind(HostEvent::Kind kind, std::size_t count = 1,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        return WaitFor(
            [kind, count](const std::vector<HostEvent>& all) {
                return static_cast<std::size_t>(std::count_if(
                           all.begin(), all.end(), [kind](const HostEvent& e) { return e.kind == kind; })) >=
                       count;
            },
            timeout);
    }
    // Only events are dropped; download summaries stay.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.clear();
    }
    // Pair with EventsSince to see only what happened after this point.
    std::size_t Mark() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events.size();
    }
    std::vector<HostEvent> EventsSince(std::size_t mark) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The mark is clamped to the current size. A mark of 5 taken before a Clear that left 2
        // events gives min(5, 2) = 2 and so an empty result, not an out-of-range start.
        return std::vector<HostEvent>(
            m_events.begin() + static_cast<std::ptrdiff_t>(std::min(mark, m_events.size())), m_events.end());
    }

    bool localPlayback = false;
    bool soundDevice = true;
    WndHandle passwordPrompt;
    WndHandle sessionQuestion;
    FakeGrid grid;

private:
    void Add(const HostEvent& e) { m_store->Add(e); }

    // Members initialise in declaration order. The store must come first, because the three
    // references below bind to its members and the reports object is built from it.
    const std::shared_ptr<TestHostStore> m_store = std::make_shared<TestHostStore>();
    std::mutex& m_lock = m_store->lock;
    std::condition_variable& m_changed = m_store->changed;
    std::vector<HostEvent>& m_events = m_store->events;
    const std::shared_ptr<TestHostReports> m_reports = std::make_shared<TestHostReports>(m_store, kMain);
};

// A search frame link whose calls are counted.
class TestSearchFrame : public SearchFrameLink
{
public:
    // Counts the frame's calls in atomics and keeps answers under a mutex, so a test can read them
    // while another thread calls in.
    explicit TestSearchFrame(WndHandle frame, WndHandle archivePrompt = WndHandle())
        : m_frame(frame), m_archive(archivePrompt)
    {
    }
    WndHandle Frame() const override { return m_frame; }
    WndHandle ArchivePasswordPrompt() const override { return m_archive; }
    WndHandle NamePrompt() const override { return namePrompt; }
    void ClearRequestPending(std::uint16_t, int) override { ++clearedPending; }
    void ClearDayRecords() override { ++clearedDays; }
    // The answer is moved out of its box into the list; the emptied box is freed when the pointer
    // goes out of scope.
    void DeliverAnswer(std::unique_ptr<SearchAnswer> answer) override
    {
        std::lock_guard<std::mutex> lock(m_answerLock);
        m_answers.push_back(std::move(*answer));
    }
    std::vector<SearchAnswer> Answers() const
    {
        std::lock_guard<std::mutex> lock(m_answerLock);
        return m_answers;
    }
    // Only the last size is kept, while late and regular answers are counted separately.
    void DeliverBackupSize(uint32_t kb, AnswerOf of, const COwedAnswers::Asked&) override
    {
        backupSize = kb;
        ++(of == AnswerOf::Late ? lateBackupSizes : backupSizes);
    }
    void EndWait(COwedAnswers::Kind, std::uint32_t) override { ++waitsOver; }
    std::atomic<std::uint32_t> backupSize{0};
    std::atomic<int> backupSizes{0};
    std::atomic<int> lateBackupSizes{0};
    std::atomic<int> waitsOver{0};
    std::atomic<int> clearedPending{0};
    std::atomic<int> clearedDays{0};
    WndHandle namePrompt;

private:
    WndHandle m_frame;
    WndHandle m_archive;
    mutable std::mutex m_answerLock;
    std::vector<SearchAnswer> m_answers;
};

// A worker that notes its stop.
class TestWorker : public NetWorker
{
public:
    // Keeps a reference to the caller's counter, which must outlive the worker.
    explicit TestWorker(std::atomic<int>& stops) : m_stops(stops) {}
    void Stop() override { ++m_stops; }

private:
    std::atomic<int>& m_stops;
};
