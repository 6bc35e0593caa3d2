// The stopped stream's tail, step by step: what ends it, what does not, when
// a next download's request may go out, which stop an answer is taken for,
// and, after a tail given up at its quiet bound, how the next stream's
// pictures and end messages are taken.
#include "net/TransferTail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = CTransferTail::Clock;
using Answer = CTransferTail::Answer;
using Fragment = CTransferTail::Fragment;
using Quiet = CTransferTail::Quiet;

// One step of the wire as the client sees it, and what the tail says to it.
enum class Step
{
    Ask,     // a download's request: says whether it may go out
    Stop,    // TRANS_OFF_REQ: says whether it cut a running stream
    Answer,  // TRANS_OFF_ACK or _NACK: says what it answered
    OwnEnd,  // TRANS_ON_DONE or _FAIL: says whether it was a tail's
    Data,    // TRANS_ON_DATA: says what the fragment is
    Own,     // a judged picture, the download's own: says whether judging goes on
    Foreign, // a judged picture, not its own: says whether judging goes on
    Wait,    // the time passes by half the bound, then: says what ended by its quiet
};

struct Move
{
    Step step;
    int says;
};

constexpr int Yes = 1, No = 0;
constexpr int Of(Answer a) { return static_cast<int>(a); }
constexpr int Of(Fragment f) { return static_cast<int>(f); }
constexpr int Of(Quiet q) { return static_cast<int>(q); }

constexpr int kNothing = Of(Answer::Nothing), kOfStream = Of(Answer::OfStream), kEndsTail = Of(Answer::EndsTail);
constexpr int kTail = Of(Fragment::Tail), kJudge = Of(Fragment::Judge), kStream = Of(Fragment::Stream);
constexpr int kStill = Of(Quiet::No), kTailEnded = Of(Quiet::TailEnded), kStreamEnded = Of(Quiet::StreamEnded);

struct Case
{
    const char* name;
    std::vector<Move> moves;
};

void Play(const Case& c)
{
    constexpr auto kQuiet = 1000ms;
    SCOPED_TRACE(c.name);
    CTransferTail tail(kQuiet);
    Clock::time_point now{};
    for (std::size_t i = 0; i < c.moves.size(); ++i) {
        SCOPED_TRACE(i);
        const Move& m = c.moves[i];
        int said = 0;
        switch (m.step) {
        case Step::Ask:
            said = tail.Ask();
            break;
        case Step::Stop:
            said = tail.Stop(now);
            break;
        case Step::Answer:
            said = Of(tail.Answered());
            break;
        case Step::OwnEnd:
            said = tail.OwnEnd(now);
            break;
        case Step::Data:
            said = Of(tail.Data(now));
            break;
        case Step::Own:
        case Step::Foreign:
            tail.Judged(m.step == Step::Own);
            said = tail.Judging();
            break;
        case Step::Wait:
            now += kQuiet / 2;
            said = Of(tail.EndIfQuiet(now));
            break;
        }
        EXPECT_EQ(said, m.says);
        // The keep-alive thread is woken no later than the bound.
        if (tail.QuietDeadline() != Clock::time_point::max())
            EXPECT_LE(tail.QuietDeadline() - now, Clock::duration(kQuiet));
        else
            EXPECT_FALSE(tail.TailRuns());
    }
}

using S = Step;

TEST(TransferTail, EndsAtTheFirstOfAnswerOwnEndOrQuietAndNeverAtAnEarlierStopsAnswer)
{
    const Case cases[] = {
        {"answered",
         {{S::Ask, Yes}, {S::Data, kStream}, {S::Stop, Yes}, {S::Data, kTail}, {S::Ask, No},
          {S::Answer, kEndsTail}, {S::Ask, Yes}, {S::Data, kStream}}},
        {"own end before the answer",
         {{S::Ask, Yes}, {S::Data, kStream}, {S::Stop, Yes}, {S::Data, kTail}, {S::OwnEnd, Yes}, {S::Ask, Yes},
          {S::Answer, kOfStream}, {S::Data, kStream}}},
        {"quiet past the bound, data keeps it open",
         {{S::Ask, Yes}, {S::Stop, Yes}, {S::Wait, kStill}, {S::Data, kTail}, {S::Wait, kStill}, {S::Ask, No},
          {S::Wait, kTailEnded}, {S::Ask, Yes}}},
        // A stop after the stream's own end has no tail: the next asks at
        // once, and no answer (or none) is waited for.
        {"stop after the own end",
         {{S::Ask, Yes}, {S::Data, kStream}, {S::OwnEnd, No}, {S::Stop, No}, {S::Ask, Yes}, {S::Data, kStream},
          {S::Stop, Yes}, {S::Answer, kEndsTail}, {S::Ask, Yes}}},
        // A stop with no stream, and stray end messages, leave no tail.
        {"nothing running",
         {{S::Stop, No}, {S::OwnEnd, No}, {S::Answer, kNothing}, {S::Answer, kNothing}, {S::Ask, Yes},
          {S::Data, kStream}}},
    };
    for (const Case& c : cases)
        Play(c);
}

// Only a stop that cut a running stream is owed an answer, until the
// recorder shows that it answers stops after an end as well; an answer to
// a stop of nothing is told as such (its refusal is no one's).
TEST(TransferTail, AnAnswerIsTakenForTheStopOfAStreamOnlyWhereNoStopOfNothingCanOweIt)
{
    const Case cases[] = {
        // The recorder answers no stop after an end: the stop after the
        // first stream's end is not owed, and the answer that comes is the
        // second stop's, which cut a stream asked and not yet heard.
        {"unanswered stop after an end, then a cut answered",
         {{S::Ask, Yes}, {S::Data, kStream}, {S::OwnEnd, No}, {S::Stop, No}, {S::Ask, Yes}, {S::Stop, Yes},
          {S::Ask, No}, {S::Answer, kEndsTail}, {S::Ask, Yes}}},
        // The recorder refuses (or acknowledges) a stop after an end: with
        // nothing of a stream owed, that answer is the stop of nothing's,
        // and from then on such stops are counted in their place.
        {"a stop of nothing answered, then counted",
         {{S::Ask, Yes}, {S::Data, kStream}, {S::OwnEnd, No}, {S::Stop, No}, {S::Answer, kNothing}, {S::Ask, Yes},
          {S::Data, kStream}, {S::OwnEnd, No}, {S::Stop, No}, {S::Ask, Yes}, {S::Stop, Yes}, {S::Ask, No},
          {S::Answer, kNothing}, {S::Data, kTail}, {S::Answer, kEndsTail}, {S::Ask, Yes}}},
        // Counted, and then not answered after all: at the next stream's
        // first bytes that answer is known never to come.
        {"counted stops of nothing forgotten at the next bytes",
         {{S::Ask, Yes}, {S::OwnEnd, No}, {S::Stop, No}, {S::Answer, kNothing}, {S::Ask, Yes}, {S::OwnEnd, No},
          {S::Stop, No}, {S::Ask, Yes}, {S::Data, kStream}, {S::Stop, Yes}, {S::Answer, kEndsTail}}},
        // Once the next stream's first bytes have come, an answer still owed
        // to a stop of a stream before its request never comes.
        {"owed answers forgotten at the next stream's bytes",
         {{S::Ask, Yes}, {S::Stop, Yes}, {S::Wait, kStill}, {S::Wait, kTailEnded}, {S::Ask, Yes}, {S::Data, kJudge},
          {S::Own, No}, {S::Stop, Yes}, {S::Answer, kEndsTail}}},
    };
    for (const Case& c : cases)
        Play(c);
}

// A tail given up at its bound may still come. Until the next download's
// first picture of its own, every picture is judged, and an end message is
// that tail's; the next stream must then show itself within the bound.
TEST(TransferTail, AfterATailGivenUpPicturesAreJudgedUntilTheFirstOwnOne)
{
    const std::vector<Move> givenUp = {{S::Ask, Yes},  {S::Data, kStream},    {S::Stop, Yes}, {S::Ask, No},
                                       {S::Wait, kStill}, {S::Wait, kTailEnded}, {S::Ask, Yes}};
    auto after = [&](std::vector<Move> more) {
        std::vector<Move> all = givenUp;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
        // The paused tail comes on: its pictures are left out, its end is
        // its own, then the download's stream is written and ends it.
        {"tail comes on, then its end",
         after({{S::Data, kJudge}, {S::Foreign, Yes}, {S::Data, kJudge}, {S::Foreign, Yes}, {S::OwnEnd, Yes},
                {S::Data, kStream}, {S::OwnEnd, No}})},
        // Its end alone: the download's stream then begins with its own.
        {"tail's end alone",
         after({{S::OwnEnd, Yes}, {S::Wait, kStill}, {S::Data, kStream}, {S::Wait, kStill}, {S::Wait, kStill},
                {S::OwnEnd, No}})},
        // An end message and then nothing: it was the empty range's own end.
        {"nothing after the end",
         after({{S::OwnEnd, Yes}, {S::Wait, kStill}, {S::Wait, kStreamEnded}, {S::Stop, No}, {S::Ask, Yes}})},
        // The first own picture ends the judging: later end messages are
        // the download's.
        {"own picture first",
         after({{S::Data, kJudge}, {S::Own, No}, {S::Data, kStream}, {S::OwnEnd, No}, {S::Stop, No}})},
        // The stop of the given-up stream answered: that stream has ended.
        {"the given-up stop answered",
         after({{S::Data, kJudge}, {S::Foreign, Yes}, {S::Answer, kOfStream}, {S::Data, kStream},
                {S::OwnEnd, No}})},
        // The tail given up with no download waiting: the next one asked
        // later is judged as well.
        {"given up with none waiting",
         {{S::Ask, Yes}, {S::Stop, Yes}, {S::Wait, kStill}, {S::Wait, kTailEnded}, {S::Wait, kStill}, {S::Ask, Yes},
          {S::Data, kJudge}, {S::Foreign, Yes}, {S::Data, kJudge}, {S::Own, No}}},
        // Stopped before its first own picture: its own tail runs, and the
        // two stops' answers end the given-up tail and then its own.
        {"stopped while judged",
         after({{S::Data, kJudge}, {S::Foreign, Yes}, {S::Stop, Yes}, {S::Data, kTail}, {S::Answer, kOfStream},
                {S::Ask, No}, {S::Answer, kEndsTail}, {S::Ask, Yes}, {S::Data, kStream}})},
    };
    for (const Case& c : cases)
        Play(c);
}

} // namespace
