// CLocalPlayer with its play thread over a set written by the download
// writer: the run's log records, the workers made before the thread, the
// pause on a tampered picture with its mark, the stop sequence, and the
// pictures of channels a new chain lacks landing before it is set up.
#include "FakeDecodeWorker.h"
#include "LocalTestDir.h"
#include "local/LocalPlayer.h"
#include "local/LocalPlaylist.h"
#include "streams/LocalSetBuilder.h"

#include <array>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <tuple>

using namespace k5streams;

namespace {

// Accepts a frame unless the inherited discard flag is set, and counts what it accepts. Both
// counters are atomic because the test reads them from its own thread while the player calls Queue
// and Stop.
class CountingWorker : public FakeDecodeWorker
{
public:
    bool Queue(std::unique_ptr<QueuedFrame>) override
    {
        if (discard)
            return false;
        ++queued;
        return true;
    }
    void Stop() override { stopped = true; }
    std::atomic<int> queued{0};
    std::atomic<bool> stopped{false};
};

// Records what the player tells it: the (type, sub) pair of each connect log, the watermark states
// of channel 0, and every worker it made. The mutex m guards logs and marks, and cv wakes the
// tests that wait on those vectors.
class Host : public ILocalHost
{
public:
    WndHandle HostHandle() const override { return WndHandle(); }
    std::string DataLocation() const override { return {}; }
    void PostNotifyEvent(int, int) override {}
    void WriteConnectLog(int, int type, int sub, int, const char*, const char*) override
    {
        std::lock_guard<std::mutex> lock(m);
        logs.emplace_back(type, sub);
    }
    void SetVideoViewMode(int mode) override
    {
        // Workers are made after the grid shows local playback.
        EXPECT_TRUE(mode != 3 || made == 0);
        viewMode = mode;
    }
    void SetLastChannelMask(int) override {}
    // The player owns the returned worker; workers keeps only a borrowed pointer so the test can
    // read its counters.
    std::unique_ptr<IDecodeWorker> CreateLocalWorker(int) override
    {
        ++made;
        auto w = std::make_unique<CountingWorker>();
        workers.push_back(w.get());
        return w;
    }
    bool WatermarkOn() override { return true; }
    void SetWatermarkState(int channel, int state) override
    {
        std::lock_guard<std::mutex> lock(m);
        // Negative states and states of other channels are ignored, and a state equal to the last
        // one is dropped. For example, calls with 1, 1, 2 leave marks as {1, 2}.
        if (channel == 0 && state >= 0 && (marks.empty() || marks.back() != state))
            marks.push_back(state);
        cv.notify_all();
    }
    void LocalPlayEnded() override { ended = true; }

    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, int>> logs;
    std::vector<int> marks;
    std::vector<CountingWorker*> workers;
    int made = 0;
    std::atomic<int> viewMode{0};
    std::atomic<bool> ended{false};
};

} // namespace

TEST(LocalPlayerThread, PausesOnATamperedPictureAndStopsCleanly)
{
    const std::string dir = LocalScratch();
    // Frames 0 to 2 go to channel 0 up to the tampered one, so worker 0 is expected to hold
    // exactly three queued frames at the pause.
    auto frames = MakeLocalRun(0x50000000, 2, 0x1, 4, 3, 1, 1);
    frames[2].tampered = true; // 500 ms in
    LocalSetOptions o;
    o.folder = dir;
    o.name = "s";
    ASSERT_EQ(WriteLocalSets(o, frames).size(), 1u);
    Playlist list;
    const auto built = BuildLocalPlaylist(OrderAndChainSets(ScanDownloadFolder(dir, LocalScan::Play).sets),
                                          {0, 0x50000000, 0}, list);
    ASSERT_NE(built.current, list.end());

    Host host;
    CLocalPlayer player(&host);
    player.SetPlaylist(&list, built.current);
    ASSERT_TRUE(player.Start());
    player.SetPlayCommand(3);
    // All sixteen workers exist as soon as play is commanded, before any picture is checked.
    EXPECT_EQ(host.made, 16);
    EXPECT_EQ(host.viewMode.load(), 3);
    {
        std::unique_lock<std::mutex> lock(host.m);
        // The wait gives up after 30 seconds rather than hanging the suite if the second mark
        // never comes.
        ASSERT_TRUE(host.cv.wait_for(lock, std::chrono::seconds(30), [&] { return host.marks.size() >= 2; }));
        EXPECT_EQ(host.marks, (std::vector<int>{1, 2}));
    }
    // The pause is the engine's own command 4, after the queued picture.
    for (int i = 0; i < 3000 && player.m_nPlayState != 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(player.m_nPlayState.load(), 4);
    EXPECT_EQ(host.workers[0]->queued.load(), 3);

    // DestroyWindow ends the play thread first. Stop then releases the channels, restores view
    // mode 0 and reports the end of play.
    player.DestroyWindow();
    player.Stop();
    EXPECT_TRUE(host.ended.load());
    EXPECT_EQ(host.viewMode.load(), 0);
    EXPECT_EQ(player.Channel(0), nullptr);
    std::lock_guard<std::mutex> lock(host.m);
    // Exactly one log opens the run and one closes it. The event test below shows the closing one
    // following the end of play.
    EXPECT_EQ(host.logs, (std::vector<std::pair<int, int>>{{4, 1}, {4, 2}}));
}

namespace {

// One ordered record of what the player did to the host and its clock.
class EventHost : public Host
{
public:
    // Each override adds a string to events so a test can compare the player's whole sequence of
    // calls. eventLock is separate from m, so Add never has to take m.
    void ShowBookmarkBar(int mode) override { Add("bar " + std::to_string(mode)); }
    void EndBookmarkBar() override { Add("bar end"); }
    void ClearReceivedChannels() override { Add("received cleared"); }
    void SetLocalPlaybackButtons(bool enabled) override { Add(enabled ? "buttons on" : "buttons off"); }
    void WriteConnectLog(int size, int type, int sub, int r, const char* user, const char* address) override
    {
        Host::WriteConnectLog(size, type, sub, r, user, address);
        Add("log " + std::to_string(type) + "/" + std::to_string(sub));
    }
    // ended is set under m because the waiting test reads it in a predicate under m. Without the
    // lock, the notify could be lost between that check and the wait.
    void LocalPlayEnded() override
    {
        Add("ended");
        {
            std::lock_guard<std::mutex> lock(m);
            Host::LocalPlayEnded();
        }
        cv.notify_all();
    }
    void Add(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(eventLock);
        events.push_back(e);
    }
    // Returns a copy, so the caller can compare it while the player's thread may still be adding
    // events.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(eventLock);
        return events;
    }
    std::mutex eventLock;
    std::vector<std::string> events;
};

// Waits return at once; the time moves on by what was waited.
class InstantClock : public ILocalPlayClock
{
public:
    // No wait blocks. NowMs advances only by the sums passed to WaitFor: two waits of 200 and 40
    // put the time at 240.
    explicit InstantClock(EventHost& host) : m_host(host) {}
    std::int64_t NowMs() override { return m_now; }
    void WaitFor(int ms) override
    {
        m_host.Add("wait " + std::to_string(ms));
        m_now += ms;
    }
    void Wake() override {}

private:
    EventHost& m_host;
    std::atomic<std::int64_t> m_now{0};
};

// InstantClock whose first wait, the player's start pause, lasts until a
// command wakes it: the test's first command then comes before any picture,
// as the start pause gives the window time for it.
class StartHeldClock : public InstantClock
{
public:
    using InstantClock::InstantClock;
    // m_started is never reset, so only the waits before the first Wake block. Every later wait
    // passes at once, like InstantClock.
    void WaitFor(int ms) override
    {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_woken.wait(lock, [this] { return m_started; });
        }
        InstantClock::WaitFor(ms);
    }
    void Wake() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_started = true;
        m_woken.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_woken;
    bool m_started = false;
};

// A wait that lasts until it is woken, whatever it asked for.
class HeldClock : public ILocalPlayClock
{
public:
    std::int64_t NowMs() override { return 0; }
    // Records the length asked for, wakes the test, then blocks until Wake. Clearing woken
    // afterwards means each wait needs its own Wake. The time stays at 0.
    void WaitFor(int ms) override
    {
        std::unique_lock<std::mutex> lock(m);
        asked = ms;
        cv.notify_all();
        cv.wait(lock, [this] { return woken; });
        woken = false;
    }
    void Wake() override
    {
        std::lock_guard<std::mutex> lock(m);
        woken = true;
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    int asked = 0;
    bool woken = false;
};

} // namespace

// No playlist is set, so the thread ends on its own after the 200 ms start pause and the bar. Stop
// then closes the bar and disables the buttons.
TEST(LocalPlayerThread, StartPausesThenShowsTheBarAndStopPutsTheButtonsAway)
{
    EventHost host;
    InstantClock clock(host);
    CLocalPlayer player(&host, &clock);
    ASSERT_TRUE(player.Start());
    {
        std::unique_lock<std::mutex> lock(host.m);
        ASSERT_TRUE(host.cv.wait_for(lock, std::chrono::seconds(30), [&] { return host.ended.load(); }));
    }
    player.DestroyWindow();
    player.Stop();
    EXPECT_EQ(host.Events(),
              (std::vector<std::string>{"buttons on", "log 4/1", "received cleared", "wait 200", "bar 1",
                                        "ended", "log 4/2", "bar end", "buttons off"}));
}

// HeldClock returns only on Wake, so the thread can end here only if DestroyWindow wakes the
// clock.
TEST(LocalPlayerThread, StopCutsTheStartPauseShort)
{
    EventHost host;
    HeldClock clock;
    CLocalPlayer player(&host, &clock);
    ASSERT_TRUE(player.Start());
    {
        std::unique_lock<std::mutex> lock(clock.m);
        // asked being nonzero shows the thread has reached the start pause and is blocked in it.
        ASSERT_TRUE(clock.cv.wait_for(lock, std::chrono::seconds(30), [&] { return clock.asked != 0; }));
        EXPECT_EQ(clock.asked, 200);
    }
    // Returns only once the thread has ended: the held wait was woken.
    player.DestroyWindow();
    EXPECT_FALSE(player.IsThreadRunning());
    EXPECT_TRUE(host.ended.load());
    player.Stop();
    const auto events = host.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "buttons off");
}

namespace {

// A worker whose frames stay undecoded until someone waits for it to drain.
class SlowWorker : public CountingWorker
{
public:
    // Frames stay undecoded until WaitDrained is called. WaitDrained ignores its timeout and
    // reports the drain as done.
    bool Queue(std::unique_ptr<QueuedFrame> frame) override
    {
        if (!CountingWorker::Queue(std::move(frame)))
            return false;
        ++undecoded;
        return true;
    }
    bool WaitDrained(std::chrono::milliseconds) override
    {
        undecoded = 0;
        return true;
    }
    std::atomic<int> undecoded{0};
};

// Notes each chain the player sets up with the channels outside it whose
// pictures were still undecoded then: those would land on the grid after it
// forgot them.
class ChainHost : public EventHost
{
public:
    std::unique_ptr<IDecodeWorker> CreateLocalWorker(int channel) override
    {
        ++made;
        auto w = std::make_unique<SlowWorker>();
        // at() throws for a channel outside 0 to 15, so an unexpected channel fails the test
        // instead of writing past the array.
        slow.at(static_cast<std::size_t>(channel)) = w.get();
        workers.push_back(w.get());
        return w;
    }
    // late is a bit mask of channels outside the new chain whose worker still holds undecoded
    // frames. For example, if chain 4 (channel 2) were set up before the workers of channels 0 and
    // 1 had drained, late would be 3.
    void LocalChainSetup(std::uint32_t mask, int, bool, int) override
    {
        int late = 0;
        for (int ch = 0; ch < 16; ++ch)
            if (!((mask >> ch) & 1u) && slow[static_cast<std::size_t>(ch)] &&
                slow[static_cast<std::size_t>(ch)]->undecoded > 0)
                late |= 1 << ch;
        Add("chain " + std::to_string(mask) + " late " + std::to_string(late));
        {
            std::lock_guard<std::mutex> lock(m);
            ++chains;
        }
        cv.notify_all();
    }
    void ReportNextDownload(const std::string& name, bool) override
    {
        Add("next " + name);
        {
            std::lock_guard<std::mutex> lock(m);
            ++told;
        }
        cv.notify_all();
    }
    void LocalCommandDone(int command) override
    {
        {
            std::lock_guard<std::mutex> lock(m);
            // Only command 4 is counted, as the pause at the end of a download.
            pauses += command == 4;
        }
        cv.notify_all();
    }
    std::array<SlowWorker*, 16> slow{};
    int chains = 0;
    int told = 0;
    int pauses = 0;
};

} // namespace

TEST(LocalPlayerThread, CrossingIntoAChainOfOtherChannelsLetsTheirPicturesLandFirst)
{
    const std::string dir = LocalScratch();
    constexpr std::uint32_t t0 = 0x50000000;
    // Download "a" covers channels 0 and 1 (mask 0x3), and "b" covers channel 2 (mask 0x4),
    // starting two seconds later.
    for (const auto& [name, start, mask] : {std::tuple{"a", t0, 0x3}, std::tuple{"b", t0 + 2, 0x4}}) {
        LocalSetOptions o;
        o.folder = dir;
        o.name = name;
        ASSERT_EQ(
            WriteLocalSets(o, MakeLocalRun(start, 2, static_cast<std::uint16_t>(mask), 4, 0, 1, 1)).size(),
            1u);
    }
    Playlist list;
    const auto built = BuildLocalPlaylist(OrderAndChainSets(ScanDownloadFolder(dir, LocalScan::Play).sets),
                                          {0, t0, 0}, list);
    ASSERT_NE(built.current, list.end());

    ChainHost host;
    // The held start pause makes the first Play command arrive before any picture of "a" is
    // queued.
    StartHeldClock clock(host);
    CLocalPlayer player(&host, &clock);
    player.SetPlaylist(&list, built.current);
    ASSERT_TRUE(player.Start());
    player.SetPlayCommand(3);
    {
        // Play pauses at the first download's end and names the next; Play
        // goes on into it.
        std::unique_lock<std::mutex> lock(host.m);
        ASSERT_TRUE(host.cv.wait_for(lock, std::chrono::seconds(30),
                                     [&] { return host.told >= 1 && host.pauses >= 1; }));
    }
    EXPECT_EQ(player.m_nPlayState.load(), 4);
    player.SetPlayCommand(3);
    {
        std::unique_lock<std::mutex> lock(host.m);
        ASSERT_TRUE(host.cv.wait_for(lock, std::chrono::seconds(30), [&] { return host.chains >= 2; }));
    }
    player.DestroyWindow();
    // Channels 0 and 1 did receive pictures, so "late 0" in the second chain shows they were
    // drained, not merely empty.
    EXPECT_GT(host.slow[0]->queued.load(), 0);
    EXPECT_GT(host.slow[1]->queued.load(), 0);
    player.Stop();
    std::vector<std::string> chains;
    for (const std::string& e : host.Events())
        if (e.rfind("chain", 0) == 0)
            chains.push_back(e);
    EXPECT_EQ(chains, (std::vector<std::string>{"chain 3 late 0", "chain 4 late 0"}));
    const auto events = host.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "next b"), events.end());
}
