// The recorder's silence as judged from what the connection has seen: which
// stretches count against the recorder, and which are ours.
#include "net/PeerSilence.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = CPeerSilence::Clock;

struct LookAt
{
    int ms;              // from the start
    std::uint64_t bytes; // received so far
    bool shut;           // the window we advertise
    bool held;           // the receive thread held back by the download queue
};

struct Case
{
    const char* name;
    std::vector<LookAt> looks;
    int askAt; // ms from the start
    bool silent;
};

TEST(PeerSilence, OnlyTimeTheRecorderCouldSendCounts)
{
    constexpr auto kLimit = 300ms;
    const Case cases[] = {
        {"bytes keep coming", {{0, 10, false, false}, {200, 20, false, false}, {400, 30, false, false}}, 650, false},
        {"nothing after the last bytes", {{0, 10, false, false}, {200, 10, false, false}}, 301, true},
        {"our window shut the whole time", {{0, 10, false, true}, {100, 10, true, true}, {900, 10, true, true}}, 1100,
         false},
        {"silent once the window opens", {{0, 10, true, true}, {500, 10, true, true}, {600, 10, false, true}}, 901,
         true},
        // Held back, a window that still looks open may be one the recorder
        // has filled: the system's news of it comes within its delay.
        {"held: open window in the news delay",
         {{0, 10, false, true}, {100, 50, false, true}, {300, 50, false, true}},
         560,
         false},
        {"held: open window past the news delay",
         {{0, 10, false, true}, {100, 50, false, true}, {300, 50, false, true}, {400, 50, false, true}},
         700,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Clock::time_point start{};
        CPeerSilence silence(kLimit, start);
        for (const LookAt& l : c.looks) {
            TcpSocket::Arrivals arrivals;
            arrivals.received = l.bytes;
            arrivals.windowKnown = true;
            arrivals.windowShut = l.shut;
            silence.Look(start + std::chrono::milliseconds(l.ms), &arrivals, true, l.held);
        }
        EXPECT_EQ(silence.Silent(start + std::chrono::milliseconds(c.askAt)), c.silent);
    }
}

// A socket that cannot tell: a handled message is the recorder's, and
// nothing else resets the clock.
TEST(PeerSilence, WithoutTheSystemsCountsAHandledMessageStandsIn)
{
    const Clock::time_point start{};
    CPeerSilence silence(300ms, start);
    silence.Look(start + 200ms, nullptr, true);
    EXPECT_FALSE(silence.Silent(start + 450ms));
    silence.Look(start + 450ms, nullptr, false);
    EXPECT_TRUE(silence.Silent(start + 500ms));
    EXPECT_EQ(silence.Left(start + 400ms), 100ms);
}

} // namespace
