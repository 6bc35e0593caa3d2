// The simulator's transport against the client's own playback path: what a
// pause, fast backward, play again and the steps show (every frame the
// client queues for its decode worker), paced by the simulator's clock where
// a rate is measured; and a resume after a pause against a recorder that
// answers a backward request with forward frames.
#include "FakeDecodeWorker.h"
#include "SessionRig.h"

#include "net/DecodeQueue.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using namespace sessionrig;

constexpr std::uint16_t k42 = 42, k43 = 43, k45 = 45, k46 = 46, k62 = 62;

// Each frame the client queues for channel 0: its time in milliseconds.
struct Shown
{
    std::mutex lock;
    std::vector<std::int64_t> times;

    std::size_t Count()
    {
        std::lock_guard<std::mutex> l(lock);
        return times.size();
    }
    std::vector<std::int64_t> Since(std::size_t from)
    {
        std::lock_guard<std::mutex> l(lock);
        return {times.begin() + static_cast<std::ptrdiff_t>(std::min(from, times.size())), times.end()};
    }
    std::int64_t Last()
    {
        std::lock_guard<std::mutex> l(lock);
        return times.empty() ? -1 : times.back();
    }
};

class ShownWorker : public FakeDecodeWorker
{
public:
    ShownWorker(Shown& shown, int channel) : FakeDecodeWorker(channel), m_shown(shown) {}
    bool Queue(std::unique_ptr<QueuedFrame> frame) override
    {
        FrameInfo info;
        std::memcpy(&info, frame->item.data(), sizeof info);
        std::lock_guard<std::mutex> l(m_shown.lock);
        m_shown.times.push_back(std::int64_t{info.time_sec} * 1000 + info.time_msec);
        return true;
    }

private:
    Shown& m_shown;
};

// Every picture a key picture: backward and fast play show each place.
k5sim::SimStream KeyStream(int frames)
{
    k5sim::SimStream s;
    for (int i = 0; i < frames; ++i) {
        k5sim::SimFrame f;
        f.key = true;
        f.data.assign(300, static_cast<std::uint8_t>(i));
        s.frames.push_back(std::move(f));
    }
    return s;
}

// A clock the test moves by hand.
struct HandClock
{
    std::atomic<std::int64_t> us{1000000};
    void Move(Session& s, std::int64_t ms)
    {
        us += ms * 1000;
        s.live.ClockMoved();
    }
};

// Channel 0 played back at `fps` from the session's start, every frame
// recorded into `shown`.
void StartOneChannel(Session& s, Shown& shown, int fps, bool forwardOnly = false)
{
    s.live.SetStream(0, KeyStream(1000));
    s.live.Play().channels = 0x0001;
    s.live.Play().fps = fps;
    s.live.Play().forwardOnly = forwardOnly;
    s.LogIn();
    s.client->SetDecodeWorkerFactory([&shown](int ch) { return std::make_unique<ShownWorker>(shown, ch); });
    s.client->m_nChannelMask = 0x0001;
    s.StartPlayback();
}

std::vector<std::uint16_t> ControlIdsAfter(const std::vector<k5sim::Message>& all, std::size_t skip)
{
    std::vector<std::uint16_t> out;
    for (const k5sim::Message& m : all)
        if ((m.id >= k42 && m.id <= k46) || m.id == k62)
            out.push_back(m.id);
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(skip, out.size())));
    return out;
}

// Pause, then fast backward: the played time goes back from the paused one,
// with nothing on the wire but the resume's own request; against a recorder
// that answers forward the picture does not freeze.
TEST(PlaybackTransport, PauseThenFastBackward)
{
    for (const bool forwardOnly : {false, true}) {
        SCOPED_TRACE(forwardOnly ? "recorder answers forward" : "recorder plays backward");
        // Outlives the session, whose workers fill it.
        Shown shown;
        Session s;
        StartOneChannel(s, shown, 100, forwardOnly);
        ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= 30; }));
        s.client->PlayControl(4);
        ASSERT_TRUE(s.client->WaitPlayCommandsIdle(10s));
        ASSERT_TRUE(s.sim.WaitForCount(k45, 1));
        const std::size_t controls = ControlIdsAfter(s.sim.Received(), 0).size();
        const std::size_t before = shown.Count();
        const std::int64_t paused = shown.Last();

        s.client->PlayControl(2);
        ASSERT_TRUE(s.client->WaitPlayCommandsIdle(10s));
        // The picture moves again.
        ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= before + 5; }, 20s));
        const std::vector<std::int64_t> after = shown.Since(before);
        if (!forwardOnly) {
            // Backward: each picture earlier than the one before, the first
            // at or before the paused one.
            EXPECT_LE(after.front(), paused);
            EXPECT_TRUE(std::is_sorted(after.rbegin(), after.rend()));
            EXPECT_LT(after.back(), paused);
            EXPECT_EQ(s.client->m_nPlaySpeed.load(), -2); // code 8: backward 2x, shown as -1
            // The recorder that goes the asked way sees only the resume's 43.
            EXPECT_EQ(ControlIdsAfter(s.sim.Received(), controls), (std::vector<std::uint16_t>{k43}));
        }
        EXPECT_EQ(s.client->m_nPlayPending.load(), 0);
    }
}

// Backward play stops at the start of the recording with the recorder's end
// message, and Play goes forward from there again.
TEST(PlaybackTransport, BackwardStopsAtTheStartOfTheRecording)
{
    Shown shown;
    Session s;
    s.live.Play().recordedFrom = s.live.Play().startTime;
    s.live.Play().recordedTo = s.live.Play().startTime + 3600;
    StartOneChannel(s, shown, 100);
    ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= 30; }));
    s.client->PlayControl(2);
    // The end message pauses the client, which tells the recorder so (45).
    ASSERT_TRUE(s.sim.WaitForCount(k45, 1, 20s));
    ASSERT_TRUE(s.client->WaitPlayCommandsIdle(10s));
    EXPECT_TRUE(s.live.PlayIdle());
    const std::int64_t first = std::int64_t{s.live.Play().startTime} * 1000;
    ASSERT_TRUE(WaitUntil([&] { return shown.Last() == first; }));
    const std::vector<std::int64_t> all = shown.Since(0);
    EXPECT_EQ(*std::min_element(all.begin(), all.end()), first) << "nothing before the recording";

    const std::size_t before = shown.Count();
    s.client->PlayControl(3);
    ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= before + 10; }));
    const std::vector<std::int64_t> after = shown.Since(before);
    EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
    EXPECT_GT(after.back(), first);
}

// Play again: 2x sends twice the pictures per second of 1x by the
// simulator's clock, each frame carrying the speed's code.
TEST(PlaybackTransport, PlayAgainDoublesThePicturesPerSecond)
{
    // Both outlive the session that reads them.
    HandClock clock;
    Shown shown;
    Session s;
    s.live.SetClock([&clock] { return clock.us.load(); });
    StartOneChannel(s, shown, 25);
    // The first picture goes at once; 990 ms bring 24 more at 1x.
    ASSERT_TRUE(WaitUntil([&] { return s.live.PlayFramesSent() == 1; }));
    clock.Move(s, 990);
    ASSERT_TRUE(WaitUntil([&] { return s.live.PlayFramesSent() >= 25; }));
    ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= 25; }));
    EXPECT_EQ(s.live.PlayFramesSent(), 25u);
    EXPECT_EQ(s.client->m_nSpeedCode.load(), 11);
    EXPECT_EQ(s.client->m_nPlaySpeed.load(), 1);

    struct Step
    {
        int code;
        int speed;
        std::size_t pictures; // in 990 ms of the simulator's clock
        std::int64_t spanMs;  // of recorded time they cover
    };
    // 2x: every picture, twice as fast; 4x: every second one, as fast again.
    const Step steps[] = {{12, 2, 50, 1960}, {13, 3, 50, 3920}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.code);
        const std::size_t sent = s.live.PlayFramesSent();
        const std::size_t from = shown.Count();
        s.client->PlayControl(3);
        ASSERT_TRUE(s.client->WaitPlayCommandsIdle(10s));
        ASSERT_TRUE(WaitUntil(
            [&] { return s.live.SpeedCode() == step.code && s.live.PlayFramesSent() == sent + 1; }));
        clock.Move(s, 990);
        ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= from + step.pictures; }, 20s));
        EXPECT_EQ(s.live.PlayFramesSent(), sent + step.pictures);
        const std::vector<std::int64_t> got = shown.Since(from);
        EXPECT_EQ(got.back() - got.front(), step.spanMs);
        EXPECT_EQ(s.client->m_nSpeedCode.load(), step.code);
        EXPECT_EQ(s.client->m_nPlaySpeed.load(), step.speed);
    }
}

// In step mode each step shows one picture, forward or back, with the step's
// code, and nothing more comes until the next.
TEST(PlaybackTransport, AStepShowsOnePicture)
{
    Shown shown;
    Session s;
    StartOneChannel(s, shown, 100);
    ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= 30; }));
    s.client->PlayControl(4);
    ASSERT_TRUE(s.client->WaitPlayCommandsIdle(10s));
    // The first step leaves the pause through the resume and ends in step
    // mode: the recorder paused, its step out.
    s.client->PlayControl(7);
    ASSERT_TRUE(s.client->WaitPlayCommandsIdle(10s));
    ASSERT_TRUE(WaitUntil([&] { return s.sim.Count(k46) == 1 && s.live.PlayIdle(); }, 20s));
    ASSERT_TRUE(WaitUntil([&] { return s.client->m_nSpeedCode.load() == 10; }));

    struct Case
    {
        int command;
        std::uint16_t control;
        int code;
        std::int64_t moveMs;
    };
    for (const Case& c : {Case{7, k46, 10, 10}, Case{7, k46, 10, 10}, Case{1, k42, 9, -10}}) {
        SCOPED_TRACE(c.command);
        const std::size_t sent = s.live.PlayFramesSent();
        const std::size_t controls = s.sim.Count(c.control);
        // Whatever was under way has arrived: the last picture sent is shown.
        ASSERT_TRUE(WaitUntil([&] { return shown.Last() == s.live.LastPlayTimeMs(); }));
        const std::size_t from = shown.Count();
        const std::int64_t last = shown.Last();
        s.client->PlayControl(c.command);
        ASSERT_TRUE(s.client->WaitPlayCommandsIdle(10s));
        ASSERT_TRUE(WaitUntil([&] { return s.sim.Count(c.control) == controls + 1 && s.live.PlayIdle(); }));
        ASSERT_TRUE(WaitUntil([&] { return shown.Count() == from + 1; }));
        EXPECT_EQ(s.live.PlayFramesSent(), sent + 1);
        EXPECT_EQ(shown.Last(), last + c.moveMs);
        EXPECT_EQ(s.client->m_nSpeedCode.load(), c.code);
        EXPECT_EQ(s.client->m_nPlayPending.load(), 0);
    }
}

} // namespace
