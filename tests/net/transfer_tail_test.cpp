// The stopped stream's tail, step by step: what ends it, what does not, and
// when a next download's request may go out.
#include "net/TransferTail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = CTransferTail::Clock;

// One step of the wire as the client sees it, and what the tail says to it.
enum class Step
{
    Ask,      // a download's request: says whether it may go out
    Stop,     // TRANS_OFF_REQ: says whether it cut a running stream
    Answer,   // TRANS_OFF_ACK or _NACK: says whether it ended the tail
    OwnEnd,   // TRANS_ON_DONE or _FAIL: says whether it was the tail's
    Data,     // TRANS_ON_DATA: says whether it is drained as the tail's
    Wait,     // the time passes by half the bound, then: says whether the tail ended by its quiet
};

struct Move
{
    Step step;
    bool says;
};

TEST(TransferTail, EndsAtTheFirstOfAnswerOwnEndOrQuietAndNeverAtAnEarlierStopsAnswer)
{
    constexpr auto kQuiet = 1000ms;
    struct Case
    {
        const char* name;
        std::vector<Move> moves;
    };
    using S = Step;
    const Case cases[] = {
        {"answered",
         {{S::Ask, true}, {S::Data, false}, {S::Stop, true}, {S::Data, true}, {S::Ask, false},
          {S::Answer, true}, {S::Ask, true}, {S::Data, false}}},
        {"own end before the answer",
         {{S::Ask, true}, {S::Data, false}, {S::Stop, true}, {S::Data, true}, {S::OwnEnd, true},
          {S::Ask, true}, {S::Answer, false}, {S::Data, false}}},
        {"quiet past the bound, data keeps it open",
         {{S::Ask, true}, {S::Stop, true}, {S::Wait, false}, {S::Data, true}, {S::Wait, false},
          {S::Ask, false}, {S::Wait, true}, {S::Ask, true}}},
        // A stop after the stream's own end has no tail: the next asks at
        // once, and no answer (or none) is waited for.
        {"stop after the own end",
         {{S::Ask, true}, {S::Data, false}, {S::OwnEnd, false}, {S::Stop, false}, {S::Ask, true},
          {S::Data, false}, {S::Stop, true}, {S::Answer, true}, {S::Ask, true}}},
        // The answer to the stop after an end comes late, after the next
        // stream was asked and stopped before its first bytes: it is that
        // earlier stop's, and leaves the new tail running.
        {"an earlier stop's late answer",
         {{S::Ask, true}, {S::OwnEnd, false}, {S::Stop, false}, {S::Ask, true}, {S::Stop, true},
          {S::Answer, false}, {S::Data, true}, {S::Answer, true}, {S::Ask, true}}},
        // Once the next stream's first bytes have come, an answer still owed
        // to a stop before its request never comes: the next answer is its
        // own stop's.
        {"owed answers forgotten at the next stream's bytes",
         {{S::Ask, true}, {S::OwnEnd, false}, {S::Stop, false}, {S::Ask, true}, {S::Data, false},
          {S::Stop, true}, {S::Answer, true}}},
        // A stop with no stream, and stray end messages, leave no tail.
        {"nothing running",
         {{S::Stop, false}, {S::OwnEnd, false}, {S::Answer, false}, {S::Answer, false}, {S::Ask, true},
          {S::Data, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTransferTail tail(kQuiet);
        Clock::time_point now{};
        for (std::size_t i = 0; i < c.moves.size(); ++i) {
            SCOPED_TRACE(i);
            const Move& m = c.moves[i];
            bool said = false;
            switch (m.step) {
            case Step::Ask:
                said = tail.Ask();
                break;
            case Step::Stop:
                said = tail.Stop(now);
                break;
            case Step::Answer:
                said = tail.Answered();
                break;
            case Step::OwnEnd:
                said = tail.OwnEnd();
                break;
            case Step::Data:
                said = tail.Data(now);
                break;
            case Step::Wait:
                now += kQuiet / 2;
                said = tail.EndIfQuiet(now);
                break;
            }
            EXPECT_EQ(said, m.says);
            if (tail.TailRuns())
                EXPECT_LE(tail.QuietDeadline() - now, Clock::duration(kQuiet));
            else
                EXPECT_EQ(tail.QuietDeadline(), Clock::time_point::max());
        }
    }
}

} // namespace
