// The stopped stream's tail, step by step: what ends it, what does not, when
// a next download's request may go out, which stop an answer is taken for,
// and, after a tail given up at its quiet bound, how the next stream's
// pictures and end messages are taken.
#include "net/DownloadRange.h"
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
    AskLike, // one whose pictures could be taken for the stopped one's rest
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
constexpr int kStill = Of(Quiet::No), kTailEnded = Of(Quiet::TailEnded),
              kStreamEnded = Of(Quiet::StreamEnded), kNoStream = Of(Quiet::NoStream);

struct Case
{
    const char* name;
    std::vector<Move> moves;
};

void Play(const Case& c)
{
    // The answer bound is two quiet bounds: four Waits.
    constexpr auto kQuiet = 1000ms, kAnswer = 2000ms;
    SCOPED_TRACE(c.name);
    CTransferTail tail(kQuiet, kAnswer);
    Clock::time_point now{};
    for (std::size_t i = 0; i < c.moves.size(); ++i) {
        SCOPED_TRACE(i);
        const Move& m = c.moves[i];
        int said = 0;
        switch (m.step) {
        case Step::Ask:
        case Step::AskLike:
            said = tail.Ask(now, m.step == Step::AskLike);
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
        // The keep-alive thread is woken no later than the bound, and
        // always while a tail runs or a stream is awaited.
        if (tail.QuietDeadline() != Clock::time_point::max())
            EXPECT_LE(tail.QuietDeadline() - now, Clock::duration(kAnswer));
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
        {"tail comes on, then its end", after({{S::Data, kJudge},
                                               {S::Foreign, Yes},
                                               {S::Data, kJudge},
                                               {S::Foreign, Yes},
                                               {S::OwnEnd, Yes},
                                               {S::Data, kStream},
                                               {S::OwnEnd, No}})},
        // Its end alone: the download's stream then begins with its own.
        {"tail's end alone", after({{S::OwnEnd, Yes},
                                    {S::Wait, kStill},
                                    {S::Data, kStream},
                                    {S::Wait, kStill},
                                    {S::Wait, kStill},
                                    {S::OwnEnd, No}})},
        // An end message and then nothing within the answer bound: it was
        // the empty range's own end. A stream slower to begin than the
        // quiet bound is still its own.
        {"nothing after the end", after({{S::OwnEnd, Yes},
                                         {S::Wait, kStill},
                                         {S::Wait, kStill},
                                         {S::Wait, kStill},
                                         {S::Wait, kStreamEnded},
                                         {S::Stop, No},
                                         {S::Ask, Yes}})},
        {"a stream slow to begin after the end", after({{S::OwnEnd, Yes},
                                                        {S::Wait, kStill},
                                                        {S::Wait, kStill},
                                                        {S::Wait, kStill},
                                                        {S::Data, kStream},
                                                        {S::Wait, kStill},
                                                        {S::Wait, kStill},
                                                        {S::Wait, kStill},
                                                        {S::Wait, kStill},
                                                        {S::OwnEnd, No}})},
        // The first own picture ends the judging: later end messages are
        // the download's.
        {"own picture first",
         after({{S::Data, kJudge}, {S::Own, No}, {S::Data, kStream}, {S::OwnEnd, No}, {S::Stop, No}})},
        // The stop of the given-up stream answered: that stream has ended.
        {"the given-up stop answered", after({{S::Data, kJudge},
                                              {S::Foreign, Yes},
                                              {S::Answer, kOfStream},
                                              {S::Data, kStream},
                                              {S::OwnEnd, No}})},
        // The tail given up with no download waiting: the next one asked
        // later is judged as well.
        {"given up with none waiting",
         {{S::Ask, Yes},
          {S::Stop, Yes},
          {S::Wait, kStill},
          {S::Wait, kTailEnded},
          {S::Wait, kStill},
          {S::Ask, Yes},
          {S::Data, kJudge},
          {S::Foreign, Yes},
          {S::Data, kJudge},
          {S::Own, No}}},
        // Stopped before its first own picture: its own tail runs, and the
        // two stops' answers end the given-up tail and then its own.
        {"stopped while judged", after({{S::Data, kJudge},
                                        {S::Foreign, Yes},
                                        {S::Stop, Yes},
                                        {S::Data, kTail},
                                        {S::Answer, kOfStream},
                                        {S::Ask, No},
                                        {S::Answer, kEndsTail},
                                        {S::Ask, Yes},
                                        {S::Data, kStream}})},
    };
    for (const Case& c : cases)
        Play(c);
}

// A request whose pictures could be taken for the stopped stream's rest
// (the ranges touch or overlap) waits past the quiet bound for the word
// that the stopped stream is over, up to the answer bound; what comes
// meanwhile is the tail's. Past that bound it goes, and its pictures are
// judged. Every stream asked must show itself within the answer bound:
// one taken and never served is to be stopped, and its stop cuts it.
TEST(TransferTail, AConfusableRequestWaitsForTheProofAndEveryStreamMustShowItself)
{
    const Case cases[] = {
        {"the tail's end within the answer bound",
         {{S::Ask, Yes},
          {S::Data, kStream},
          {S::Stop, Yes},
          {S::AskLike, No},
          {S::Wait, kStill},
          {S::Wait, kStill},
          {S::Wait, kStill},
          {S::Data, kTail},
          {S::Wait, kStill},
          {S::OwnEnd, Yes},
          {S::AskLike, Yes},
          {S::Data, kStream}}},
        {"the stop answered within the answer bound",
         {{S::Ask, Yes},
          {S::Data, kStream},
          {S::Stop, Yes},
          {S::AskLike, No},
          {S::Wait, kStill},
          {S::Wait, kStill},
          {S::Answer, kEndsTail},
          {S::AskLike, Yes},
          {S::Data, kStream}}},
        {"no proof within the answer bound: judged",
         {{S::Ask, Yes},
          {S::Data, kStream},
          {S::Stop, Yes},
          {S::AskLike, No},
          {S::Wait, kStill},
          {S::Wait, kStill},
          {S::Wait, kStill},
          {S::Wait, kTailEnded},
          {S::AskLike, Yes},
          {S::Data, kJudge},
          {S::Foreign, Yes},
          {S::OwnEnd, Yes},
          {S::Data, kStream}}},
        // Given up with no download waiting, and asked for within the
        // answer bound: the rest is waited for again.
        {"given up, then asked within the bound",
         {{S::Ask, Yes},
          {S::Stop, Yes},
          {S::Wait, kStill},
          {S::Wait, kTailEnded},
          {S::AskLike, No},
          {S::Data, kTail},
          {S::Answer, kEndsTail},
          {S::AskLike, Yes},
          {S::Data, kStream}}},
        {"given up, then asked past the bound",
         {{S::Ask, Yes},
          {S::Stop, Yes},
          {S::Wait, kStill},
          {S::Wait, kTailEnded},
          {S::Wait, kStill},
          {S::Wait, kStill},
          {S::AskLike, Yes},
          {S::Data, kJudge},
          {S::Own, No}}},
        // A request plainly apart from the rest goes at the quiet bound.
        {"not confusable",
         {{S::Ask, Yes},
          {S::Data, kStream},
          {S::Stop, Yes},
          {S::Ask, No},
          {S::Wait, kStill},
          {S::Wait, kTailEnded},
          {S::Ask, Yes},
          {S::Data, kJudge}}},
        {"taken and never served",
         {{S::Ask, Yes},
          {S::Wait, kStill},
          {S::Wait, kStill},
          {S::Wait, kStill},
          {S::Wait, kNoStream},
          {S::Wait, kStill},
          {S::Stop, Yes},
          {S::Data, kTail},
          {S::Answer, kEndsTail},
          {S::Ask, Yes}}},
        // The given-up rest keeps coming: the stream is awaited from its last sign.
        {"a long rest before the stream",
         {{S::Ask, Yes},
          {S::Stop, Yes},
          {S::Wait, kStill},
          {S::Wait, kTailEnded},
          {S::Ask, Yes},
          {S::Wait, kStill},
          {S::Wait, kStill},
          {S::Wait, kStill},
          {S::Data, kJudge},
          {S::Foreign, Yes},
          {S::Wait, kStill},
          {S::Wait, kStill},
          {S::Wait, kStill},
          {S::Data, kJudge},
          {S::Own, No},
          {S::Wait, kStill},
          {S::Wait, kStill},
          {S::Wait, kStill},
          {S::Wait, kStill}}},
    };
    for (const Case& c : cases)
        Play(c);
}

// Whose a picture is, from both streams' shapes: the stopped stream's rest
// runs on forward from where it was cut, within its range; the running
// range's stream begins at its start or at the key picture before it, and
// runs forward; a camera's time that goes back begins the next stream.
// Where both could hold a picture (touching or overlapping ranges), nothing
// tells, and the judge says so.
TEST(TailJudge, APictureIsJudgedByBothStreamsShapes)
{
    using V = CTailJudge::Verdict;
    constexpr std::uint32_t T = 1000000;
    struct Pic
    {
        std::uint8_t camera;
        std::uint32_t time; // from T
        bool key;
        V verdict;
    };
    struct Row
    {
        const char* name;
        DownloadRange stopped;
        std::uint32_t cutAt; // from T: the stopped one's last picture of cameras 0 and 1
        DownloadRange next;
        std::uint32_t window; // how early the next stream may begin
        bool confusable;
        std::vector<Pic> pictures;
    };
    const DownloadRange first{0x3, T, T + 100};
    const Row rows[] = {
        {"an hour later",
         first,
         20,
         {0x3, T + 3600, T + 3700},
         60,
         false,
         {{0, 21, false, V::Stopped}, {1, 99, true, V::Stopped}, {0, 3600, false, V::Own}}},
        {"a camera not asked before",
         first,
         20,
         {0x4, T, T + 100},
         60,
         false,
         {{1, 30, false, V::Stopped}, {2, 0, true, V::Own}}},
        // The next range's key picture before its start, and the pictures
        // after it, are its own; a picture before its start that no key
        // picture began is not.
        {"the key picture before the start",
         first,
         20,
         {0x3, T + 3600, T + 3700},
         60,
         false,
         {{0, 3590, false, V::Stopped}, {0, 3580, true, V::Own}}},
        {"after the key picture before the start",
         first,
         20,
         {0x1, T + 3600, T + 3700},
         60,
         false,
         {{0, 3550, true, V::Own}, {0, 3551, false, V::Own}, {0, 3600, false, V::Own}}},
        // Back to back: a picture before the next start that no key picture
        // began is the rest's; its last second fits both.
        {"touching",
         first,
         95,
         {0x3, T + 100, T + 200},
         60,
         true,
         {{0, 96, false, V::Stopped},
          {0, 100, false, V::Either},
          {0, 100, false, V::Either},
          {0, 101, false, V::Own}}},
        // Asked again from inside the stopped range: the rest fits both
        // from the next start on, until the time goes back there.
        {"overlapping",
         first,
         10,
         {0x3, T + 60, T + 160},
         60,
         true,
         {{0, 11, false, V::Stopped},
          {0, 59, false, V::Stopped},
          {0, 60, false, V::Either},
          {0, 99, false, V::Either},
          {1, 99, false, V::Either},
          {0, 60, false, V::Own},
          {1, 60, false, V::Own}}},
        // Before the stopped one's cut the rest cannot be: its own.
        {"before the cut",
         first,
         50,
         {0x3, T, T + 40},
         60,
         false,
         {{0, 0, true, V::Own}, {0, 51, false, V::Stopped}}},
        // A known spacing narrows how early the next stream may begin.
        {"a known spacing",
         first,
         20,
         {0x3, T + 130, T + 230},
         10,
         false,
         {{0, 99, true, V::Stopped}, {0, 125, true, V::Own}}},
        {"the spacing not known", first, 20, {0x3, T + 130, T + 230}, 60, true, {{0, 99, true, V::Either}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CTailJudge judge;
        EXPECT_FALSE(judge.Confusable(r.next, r.window)) << "nothing stopped yet";
        std::array<std::uint32_t, 16> last{};
        last[0] = last[1] = T + r.cutAt;
        judge.Stopped(r.stopped, last, 0x3);
        EXPECT_EQ(judge.Confusable(r.next, r.window), r.confusable);
        judge.NewStream();
        for (std::size_t i = 0; i < r.pictures.size(); ++i) {
            SCOPED_TRACE(i);
            const Pic& p = r.pictures[i];
            EXPECT_EQ(judge.Judge(r.next, BackupPicture{p.camera, T + p.time, p.key}, r.window), p.verdict);
        }
    }
}

// The spacing of key pictures is learnt from two of one camera in one
// stream, never across streams or a gap; until then a stream may begin as
// early as a recorder spaces them at most.
TEST(TailJudge, KeySpacingIsLearntFromTwoKeyPicturesOfOneStream)
{
    CKeySpacing spacing;
    EXPECT_EQ(spacing.Window(), CKeySpacing::kLongest);
    spacing.See({0, 100, true});
    spacing.See({0, 130, false});
    EXPECT_EQ(spacing.Window(), CKeySpacing::kLongest);
    spacing.NewStream();
    spacing.See({0, 145, true});
    EXPECT_EQ(spacing.Window(), CKeySpacing::kLongest) << "not spaced against the last stream's";
    spacing.See({0, 145 + CKeySpacing::kLongest + 1, true});
    EXPECT_EQ(spacing.Window(), CKeySpacing::kLongest) << "a gap in the recordings";
    spacing.See({1, 400, true});
    spacing.See({1, 440, true});
    EXPECT_EQ(spacing.Window(), 40u);
    spacing.See({1, 455, true});
    EXPECT_EQ(spacing.Window(), 40u) << "the longest seen";
}

} // namespace
