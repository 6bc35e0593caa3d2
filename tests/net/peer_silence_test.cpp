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
    int ms;        // from the start
    int sinceData; // ms since the system last took data from the recorder
    bool full;     // our buffer may be too full for the recorder to send into
    bool held;     // the receive thread held back by the download queue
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
        {"data keeps coming",
         {{0, 0, false, false}, {200, 5, false, false}, {400, 10, false, false}},
         650,
         false},
        {"nothing after the last data", {{0, 0, false, false}, {200, 200, false, false}}, 310, true},
        // The system counts in ticks: data it counts 200 ms ago may have
        // come a tick later, and the limit is never cut short.
        {"the limit by the system's count, less than a tick",
         {{0, 0, false, false}, {200, 200, false, false}},
         301,
         false},
        // The first look after a busy stretch may come long after the last
        // data: silence still counts from the data, not from the look.
        {"first look long after the last data", {{0, 0, false, false}, {320, 320, false, false}}, 320, true},
        {"data a moment before the look", {{0, 0, false, false}, {301, 2, false, false}}, 301, false},
        {"held with the buffer full the whole time",
         {{0, 0, true, true}, {100, 100, true, true}, {900, 900, true, true}},
         1100,
         false},
        // Once the buffer has room for the recorder again, nothing of ours
        // holds it back: silence counts from the last look that found it
        // full, or from the last data if that came later.
        {"held, room again: silent from when it was last full",
         {{0, 0, true, true}, {500, 500, true, true}, {600, 600, false, true}},
         799,
         false},
        {"held, room again: past the limit",
         {{0, 0, true, true}, {500, 500, true, true}, {600, 600, false, true}},
         800,
         true},
        {"held, room the whole time", {{0, 0, false, true}, {350, 350, false, true}}, 350, true},
        // Not held, the thread reads what waits: it holds nothing back.
        {"full buffer while reading", {{0, 0, false, false}, {350, 350, true, false}}, 350, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Clock::time_point start{};
        CPeerSilence silence(kLimit, start);
        for (const LookAt& l : c.looks) {
            TcpSocket::Arrivals arrivals;
            arrivals.sinceData = std::chrono::milliseconds(l.sinceData);
            arrivals.unread = l.full ? 4096 : 0;
            arrivals.mayHoldBack = l.full;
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
