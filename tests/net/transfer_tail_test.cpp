// The stopped stream's tail, step by step: what ends it, what does not, when
// a next download's request may go out, which stop an answer is taken for,
// and, after a tail given up at its quiet bound, how the next stream's
// pictures and end messages are taken.
#include "net/DownloadRange.h"
#include "net/HeldPictures.h"
#include "net/HoldSpill.h"
#include "net/StreamSwitch.h"
#include "net/TransferTail.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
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
constexpr int Of(Answer a)
{
    return static_cast<int>(a);
}
constexpr int Of(Fragment f)
{
    return static_cast<int>(f);
}
constexpr int Of(Quiet q)
{
    return static_cast<int>(q);
}

constexpr int kNothing = Of(Answer::Nothing), kOfStream = Of(Answer::OfStream),
              kEndsTail = Of(Answer::EndsTail), kEndsRest = Of(Answer::EndsRest);
constexpr int kTail = Of(Fragment::Tail), kJudge = Of(Fragment::Judge), kStream = Of(Fragment::Stream),
              kAfterRest = Of(Fragment::StreamAfterRest), kNobody = Of(Fragment::Nobody);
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
         {{S::Ask, Yes},
          {S::Data, kStream},
          {S::Stop, Yes},
          {S::Data, kTail},
          {S::Ask, No},
          {S::Answer, kEndsTail},
          {S::Ask, Yes},
          {S::Data, kStream}}},
        {"own end before the answer",
         {{S::Ask, Yes},
          {S::Data, kStream},
          {S::Stop, Yes},
          {S::Data, kTail},
          {S::OwnEnd, Yes},
          {S::Ask, Yes},
          {S::Answer, kOfStream},
          {S::Data, kStream}}},
        {"quiet past the bound, data keeps it open",
         {{S::Ask, Yes},
          {S::Stop, Yes},
          {S::Wait, kStill},
          {S::Data, kTail},
          {S::Wait, kStill},
          {S::Ask, No},
          {S::Wait, kTailEnded},
          {S::Ask, Yes}}},
        // A stop after the stream's own end has no tail: the next asks at
        // once, and no answer (or none) is waited for.
        {"stop after the own end",
         {{S::Ask, Yes},
          {S::Data, kStream},
          {S::OwnEnd, No},
          {S::Stop, No},
          {S::Ask, Yes},
          {S::Data, kStream},
          {S::Stop, Yes},
          {S::Answer, kEndsTail},
          {S::Ask, Yes}}},
        // A stop with no stream, and stray end messages, leave no tail;
        // bytes with no stream asked are no one's.
        {"nothing running",
         {{S::Data, kNobody},
          {S::Stop, No},
          {S::OwnEnd, No},
          {S::Answer, kNothing},
          {S::Answer, kNothing},
          {S::Ask, Yes},
          {S::Data, kStream},
          {S::OwnEnd, No},
          {S::Data, kNobody}}},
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
         {{S::Ask, Yes},
          {S::Data, kStream},
          {S::OwnEnd, No},
          {S::Stop, No},
          {S::Ask, Yes},
          {S::Stop, Yes},
          {S::Ask, No},
          {S::Answer, kEndsTail},
          {S::Ask, Yes}}},
        // The recorder refuses (or acknowledges) a stop after an end: with
        // nothing of a stream owed, that answer is the stop of nothing's,
        // and from then on such stops are counted in their place.
        {"a stop of nothing answered, then counted",
         {{S::Ask, Yes},
          {S::Data, kStream},
          {S::OwnEnd, No},
          {S::Stop, No},
          {S::Answer, kNothing},
          {S::Ask, Yes},
          {S::Data, kStream},
          {S::OwnEnd, No},
          {S::Stop, No},
          {S::Ask, Yes},
          {S::Stop, Yes},
          {S::Ask, No},
          {S::Answer, kNothing},
          {S::Data, kTail},
          {S::Answer, kEndsTail},
          {S::Ask, Yes}}},
        // Counted, and then not answered after all: at the next stream's
        // first bytes that answer is known never to come.
        {"counted stops of nothing forgotten at the next bytes",
         {{S::Ask, Yes},
          {S::OwnEnd, No},
          {S::Stop, No},
          {S::Answer, kNothing},
          {S::Ask, Yes},
          {S::OwnEnd, No},
          {S::Stop, No},
          {S::Ask, Yes},
          {S::Data, kStream},
          {S::Stop, Yes},
          {S::Answer, kEndsTail}}},
        // Once the next stream's first bytes have come, an answer still owed
        // to a stop of a stream before its request never comes.
        {"owed answers forgotten at the next stream's bytes",
         {{S::Ask, Yes},
          {S::Stop, Yes},
          {S::Wait, kStill},
          {S::Wait, kTailEnded},
          {S::Ask, Yes},
          {S::Data, kJudge},
          {S::Own, No},
          {S::Stop, Yes},
          {S::Answer, kEndsTail}}},
    };
    for (const Case& c : cases)
        Play(c);
}

// A tail given up at its bound may still come. Until the next download's
// first picture of its own, every picture is judged, and an end message is
// that tail's; the next stream must then show itself within the bound.
TEST(TransferTail, AfterATailGivenUpPicturesAreJudgedUntilTheFirstOwnOne)
{
    const std::vector<Move> givenUp = {{S::Ask, Yes},     {S::Data, kStream},    {S::Stop, Yes}, {S::Ask, No},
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
                                               {S::Data, kAfterRest},
                                               {S::Data, kStream},
                                               {S::OwnEnd, No}})},
        // Its end alone: the download's stream then begins with its own.
        {"tail's end alone", after({{S::OwnEnd, Yes},
                                    {S::Wait, kStill},
                                    {S::Data, kAfterRest},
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
                                                        {S::Data, kAfterRest},
                                                        {S::Wait, kStill},
                                                        {S::Wait, kStill},
                                                        {S::Wait, kStill},
                                                        {S::Wait, kStill},
                                                        {S::OwnEnd, No}})},
        // The first own picture ends the judging: later end messages are
        // the download's.
        {"own picture first",
         after({{S::Data, kJudge}, {S::Own, No}, {S::Data, kStream}, {S::OwnEnd, No}, {S::Stop, No}})},
        // The stop of the given-up stream answered while its rest was
        // judged: that rest is over, whatever came of it.
        {"the given-up stop answered", after({{S::Data, kJudge},
                                              {S::Foreign, Yes},
                                              {S::Answer, kEndsRest},
                                              {S::Data, kStream},
                                              {S::OwnEnd, No}})},
        // Answered before the next request goes out: nothing was judged.
        {"the given-up stop answered before the next request",
         {{S::Ask, Yes},
          {S::Data, kStream},
          {S::Stop, Yes},
          {S::Wait, kStill},
          {S::Wait, kTailEnded},
          {S::Answer, kOfStream},
          {S::Ask, Yes},
          {S::Data, kStream}}},
        // Its end message while nothing was asked since is its own: no
        // stream of the session's to end.
        {"the given-up tail's end with nothing asked",
         {{S::Ask, Yes},
          {S::Data, kStream},
          {S::Stop, Yes},
          {S::Wait, kStill},
          {S::Wait, kTailEnded},
          {S::Data, kNobody},
          {S::OwnEnd, Yes},
          {S::OwnEnd, No},
          {S::Ask, Yes},
          {S::Data, kStream}}},
        // The rest resumes after the next download's writer is made, before
        // its request has gone out: no one's, never that download's.
        {"the rest resumes before the next request",
         {{S::Ask, Yes},
          {S::Data, kStream},
          {S::Stop, Yes},
          {S::Wait, kStill},
          {S::Wait, kTailEnded},
          {S::Data, kNobody},
          {S::Data, kNobody},
          {S::Ask, Yes},
          {S::Data, kJudge}}},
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
          {S::Data, kAfterRest}}},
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

constexpr std::uint32_t T = 1000020; // a whole minute

// A picture's sum, as two streams bring the same picture: `other`, a second
// recording of its stamp (the recorder's clock set back).
std::uint32_t SumOf(std::uint8_t camera, std::uint32_t time, bool other = false)
{
    return ((camera * 1000003u + time * 7u) ^ (other ? 0x5A5A5A5Au : 0u)) | 1u;
}

// A stopped download's rest of cameras 1 and 2 from 00:00 to `last`, both
// stood at `stood` (seconds from T); the hold's rows judge against 00:05:00
// and 00:01:39.
RestShape StoppedRest(std::uint32_t last = 300, std::uint32_t stood = 99)
{
    RestShape rest;
    rest.active = true;
    rest.range = {0x3, T, T + last};
    rest.stood[0] = rest.stood[1] = BackupPicture{0, T + stood}.Stamp();
    rest.seen = 0x3;
    return rest;
}

CameraHabits Habits(std::uint16_t keyed)
{
    CameraHabits habits;
    habits.keyed = keyed;
    return habits;
}

// Where the switch from a stopped download's rest to the next download's
// stream may be, by both streams' shapes; a picture before every place left
// is the rest's, one at or after all of them (once the rest can no longer
// come) the download's own, one between them not known yet. The rows are the
// ways a rest and a stream meet: apart, the rest running into the range or
// stopping short of it, a gap in the rest's recordings that resumes at a key
// picture where the stream may begin (by minutes, 30 s, on the hour, a
// second before it), the download's own time going back (a recorder's clock
// set back), and the download's end that says its stream is all here.
TEST(StreamSwitch, APictureIsPlacedByBothStreamsShapes)
{
    enum class Place
    {
        Rest,
        Own,
        Open, // not known
        Out,  // neither stream brings it
    };
    enum class Step
    {
        Picture,
        RestOver, // the stop's answer, or a stream after the rest's end message
        OwnEnded, // the download's own end message
    };
    struct Pic
    {
        Step step;
        std::uint8_t camera = 0;
        std::uint32_t time = 0; // from T
        bool key = false;
        Place place = Place::Own;
        bool other = false; // a second recording of its stamp
    };
    struct Row
    {
        const char* name;
        DownloadRange stopped;
        std::uint32_t stood; // from T: where the rest stood in cameras 0 and 1
        DownloadRange next;
        CameraHabits habits;
        std::vector<Pic> pictures;
    };
    constexpr auto P = Step::Picture;
    constexpr auto R = Place::Rest, O = Place::Own, U = Place::Open, X = Place::Out;
    const Pic restOver{Step::RestOver}, ownEnded{Step::OwnEnded};
    const Row rows[] = {
        {"an hour later",
         {0x3, T, T + 100},
         20,
         {0x3, T + 3600, T + 3700},
         Habits(0x3),
         {{P, 0, 21, false, R}, {P, 1, 99, true, R}, {P, 0, 3600, true, O}, {P, 1, 3600, true, O}}},
        {"a camera not asked before",
         {0x3, T, T + 100},
         20,
         {0x4, T, T + 100},
         Habits(0x7),
         {{P, 1, 30, false, R}, {P, 2, 0, true, O}}},
        {"neither stream's",
         {0x1, T, T + 100},
         50,
         {0x1, T + 3600, T + 3700},
         Habits(0x1),
         {{P, 2, 60, true, X}, {P, 0, 51, false, R}}},
        // Measured from where the rest truly stood (drained up to a second
        // before the start), its resuming at the start is no leap: the
        // pictures fit both until the rest runs past the range, or the
        // stream brings the same pictures again.
        {"the rest stood just before the start and runs past the range",
         {0x1, T, T + 3000},
         1199,
         {0x1, T + 1200, T + 1291},
         Habits(0x1),
         {{P, 0, 1200, true, R},
          {P, 0, 1201, false, R},
          {P, 0, 1291, false, R},
          {P, 0, 1292, true, R},
          restOver,
          {P, 0, 1200, true, O},
          {P, 0, 1201, false, O}}},
        {"the rest stood just before the start and stops in the range",
         {0x1, T, T + 3000},
         1199,
         {0x1, T + 1200, T + 1291},
         Habits(0x1),
         {{P, 0, 1200, true, R},
          {P, 0, 1201, false, R},
          {P, 0, 1202, true, R},
          {P, 0, 1203, false, R},
          {P, 0, 1200, true, O},
          {P, 0, 1201, false, O},
          {P, 0, 1202, true, O},
          {P, 0, 1203, false, O}}},
        // Gaps in the rest's recordings that resume at a key picture where
        // the stream may begin prove nothing by themselves.
        {"a gap resuming 20 s before the start, the rest running past the range",
         {0x1, T, T + 7200},
         780,
         {0x1, T + 3600, T + 4140},
         Habits(0x1),
         {{P, 0, 3580, true, R}, {P, 0, 3581, false, R}, {P, 0, 4140, false, R}, {P, 0, 4141, false, R}}},
        {"a gap resuming 20 s before the start, the rest stopping in the range",
         {0x1, T, T + 7200},
         780,
         {0x1, T + 3600, T + 4140},
         Habits(0x1),
         {{P, 0, 3580, true, R},
          {P, 0, 3581, false, R},
          {P, 0, 3600, true, R},
          {P, 0, 3601, false, R},
          {P, 0, 3600, true, O},
          {P, 0, 3601, false, O}}},
        {"a gap resuming 30 s before a touching range, then the rest's end",
         {0x1, T, T + 100},
         13,
         {0x1, T + 100, T + 200},
         Habits(0x1),
         {{P, 0, 70, true, R},
          {P, 0, 71, false, R},
          {P, 0, 90, true, R},
          {P, 0, 99, false, R},
          restOver,
          {P, 0, 90, true, O},
          {P, 0, 100, false, O}}},
        // The stream's key picture after the rest's last, at or before its
        // start: the stream does not begin at an earlier one.
        {"a gap resuming 30 s before a touching range, the rest cut short",
         {0x1, T, T + 100},
         13,
         {0x1, T + 100, T + 200},
         Habits(0x1),
         {{P, 0, 70, true, R},
          {P, 0, 71, false, R},
          {P, 0, 85, false, R},
          {P, 0, 90, true, O},
          {P, 0, 100, false, O},
          {P, 0, 101, false, O}}},
        {"a schedule resuming on the hour, the start",
         {0x1, T, T + 7200},
         1500,
         {0x1, T + 3600, T + 3659},
         Habits(0x1),
         {{P, 0, 3600, true, R},
          {P, 0, 3601, false, R},
          {P, 0, 3605, false, R},
          {P, 0, 3600, true, O},
          {P, 0, 3601, false, O}}},
        {"a stamp skipped a second before the start",
         {0x1, T, T + 7200},
         3597,
         {0x1, T + 3600, T + 3659},
         Habits(0x1),
         {{P, 0, 3599, true, R},
          {P, 0, 3600, true, R},
          {P, 0, 3602, true, R},
          {P, 0, 3600, true, O},
          {P, 0, 3602, true, O}}},
        // Asked again from inside the stopped range: the rest runs into it,
        // and the stream goes back to its start.
        {"overlapping",
         {0x3, T, T + 100},
         10,
         {0x3, T + 60, T + 160},
         Habits(0x3),
         {{P, 0, 11, false, R},
          {P, 0, 59, false, R},
          {P, 0, 60, true, R},
          {P, 1, 60, true, R},
          {P, 0, 99, false, R},
          {P, 1, 99, false, R},
          {P, 0, 60, true, O},
          {P, 1, 60, true, O},
          {P, 0, 61, false, O}}},
        {"a camera without key pictures begins at the start",
         {0x1, T, T + 100},
         20,
         {0x1, T + 3600, T + 3700},
         Habits(0),
         {{P, 0, 21, false, R}, {P, 0, 3600, false, O}}},
        {"a later key picture at or before the start",
         {0x1, T, T + 100},
         20,
         {0x1, T + 130, T + 230},
         Habits(0x1),
         {{P, 0, 99, true, R}, {P, 0, 125, true, O}, {P, 0, 126, false, O}}},
        // The rest short of the range inside the stopped one: the stream's
        // leap from it to its beginning proves nothing (a gap could end
        // there); its own end message does, as a picture its range surely
        // holds never came again.
        {"inside after the cut, the rest short of it, to the end",
         {0x1, T, T + 300},
         10,
         {0x1, T + 60, T + 70},
         Habits(0x1),
         {{P, 0, 60, true, O}, {P, 0, 61, false, O}, {P, 0, 65, false, O}, ownEnded}},
        {"inside after the cut, the rest short of it, stopped before the end",
         {0x1, T, T + 300},
         10,
         {0x1, T + 60, T + 70},
         Habits(0x1),
         {{P, 0, 60, true, U}, {P, 0, 61, false, U}, {P, 0, 65, false, U}}},
        // Nothing the range surely holds came: its stream may have brought
        // nothing.
        {"its end with nothing its range surely holds",
         {0x1, T, T + 100},
         10,
         {0x1, T + 60, T + 70},
         Habits(0x1),
         {{P, 0, 45, true, U}, {P, 0, 46, false, U}, ownEnded}},
        // The recorder's clock set back in the download's own stream while
        // its first pictures could still be the rest's: the second
        // recording of those times is no picture again, and at its end the
        // first recording never brought again was its own.
        {"its own time goes back, to its end",
         {0x1, T, T + 300},
         10,
         {0x1, T + 50, T + 150},
         Habits(0x1),
         {{P, 0, 40, true, O},
          {P, 0, 50, false, O},
          {P, 0, 60, true, O},
          {P, 0, 100, true, O},
          {P, 0, 60, true, O, true},
          {P, 0, 61, false, O, true},
          {P, 0, 120, true, O, true},
          ownEnded}},
        {"its own time goes back, stopped before its end",
         {0x1, T, T + 300},
         10,
         {0x1, T + 50, T + 150},
         Habits(0x1),
         {{P, 0, 40, true, U},
          {P, 0, 50, false, U},
          {P, 0, 60, true, U},
          {P, 0, 100, true, U},
          {P, 0, 60, true, O, true},
          {P, 0, 61, false, O, true}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RestShape rest;
        rest.active = true;
        rest.range = r.stopped;
        rest.stood[0] = rest.stood[1] = BackupPicture{0, T + r.stood}.Stamp();
        rest.seen = 0x3;
        CStreamSwitch judged;
        judged.Begin(r.next, rest);
        std::vector<std::pair<std::uint64_t, Place>> placed;
        for (const Pic& p : r.pictures) {
            if (p.step == Step::RestOver) {
                judged.RestOver();
                continue;
            }
            if (p.step == Step::OwnEnded) {
                judged.OwnEnded();
                continue;
            }
            BackupPicture picture{p.camera, T + p.time, p.key};
            picture.sum = SumOf(p.camera, T + p.time, p.other);
            placed.emplace_back(judged.Add(picture, r.habits), p.place);
        }
        for (std::size_t i = 0; i < placed.size(); ++i) {
            SCOPED_TRACE(i);
            const std::uint64_t seq = placed[i].first;
            const Place place = seq == 0                    ? Place::Out
                                : seq < judged.RestBefore() ? Place::Rest
                                : seq >= judged.OwnFrom()   ? Place::Own
                                                            : Place::Open;
            EXPECT_EQ(static_cast<int>(place), static_cast<int>(placed[i].second));
        }
    }
}

// Where a settled stream stood, for its own stop: its pictures from the
// switch on, per camera; nothing while it is not settled.
TEST(StreamSwitch, WhereItStoodIsKnownOnceSettled)
{
    CStreamSwitch judged;
    judged.Begin({0x3, T + 3600, T + 3700}, StoppedRest(100, 20));
    std::array<std::uint64_t, 16> at{};
    std::uint16_t seen = 0;
    EXPECT_FALSE(judged.Stood(at, seen));
    EXPECT_NE(judged.Add(BackupPicture{1, T + 21}, Habits(0x3)), 0u);
    EXPECT_FALSE(judged.Stood(at, seen)) << "the rest may still come";
    BackupPicture own{0, T + 3600, true};
    own.msec = 400;
    EXPECT_NE(judged.Add(own, Habits(0x3)), 0u);
    ASSERT_TRUE(judged.Stood(at, seen));
    EXPECT_EQ(seen, 0x1) << "camera 2's picture was the rest's";
    EXPECT_EQ(at[0], own.Stamp());
}

// Whether a camera has key pictures, and whether it repeats a stamp in a
// stream, are learnt as its pictures show them; a repeat only within one
// stream.
TEST(PictureHabits, KeyPicturesAndRepeatedStampsAreLearntAsTheyShow)
{
    CPictureHabits habits;
    EXPECT_EQ(habits.Now().keyed, 0);
    habits.See({0, 100, true});
    habits.See({1, 100, false});
    habits.See({1, 101, false});
    EXPECT_EQ(habits.Now().keyed, 0x1);
    EXPECT_EQ(habits.Now().repeats, 0);
    habits.See({3, 500, false});
    habits.See({3, 500, false});
    EXPECT_EQ(habits.Now().repeats, 0x8) << "two pictures of one stamp in a row";
    BackupPicture later{4, 500, false};
    habits.See(later);
    later.msec = 40;
    habits.See(later);
    EXPECT_EQ(habits.Now().repeats, 0x8) << "its milliseconds tell them apart";
    habits.NewStream();
    habits.See({4, 500, false});
    habits.NewStream();
    habits.See({4, 500, false});
    EXPECT_EQ(habits.Now().repeats, 0x8) << "not across streams";
}

// The pictures of a download on their way to its writer: what nothing has
// placed is held back, and the download's own wait behind it (the set keeps
// the stream's order); the rest's are left out. Past the hold's room, with
// no room on the drive either (these rows give the hold no file), nothing
// is written unplaced: what would wait is not kept, and counted as the
// rest's or as its own not kept once placed. What nothing sure placed (the
// rest's end, the same picture again, a picture the rest cannot be) is
// counted unsure however the shapes placed it. Where a rest may come the
// guard leaves out a picture outside the range asked or of a camera not
// asked, and what of its run follows, but keeps the key picture before the
// start where a camera's stream begins, however far before it; with no rest
// the whole stream is written.
TEST(HeldPictures, TheSetKeepsTheStreamsOrderAndTheGuardPassesNothingOutsideTheRange)
{
    using F = CHeldPictures::Fate;
    using Tally = CHeldPictures::Tally;
    enum class Step
    {
        Picture,
        RestOver,
        Release, // the download ends, not by its own end message
        OwnEnd,  // the download's own end message
    };
    struct Pic
    {
        Step step;
        std::uint8_t camera = 0;
        std::uint32_t time = 0; // from T
        bool key = false;
        bool other = false; // a second recording of its stamp
    };
    struct Written
    {
        std::uint8_t camera;
        std::uint32_t time;
        F fate;
        bool newSet = false;
    };
    struct Row
    {
        const char* name;
        bool rest; // a rest (cameras 1 and 2, 00:00-05:00, stood at 00:01:39) may come
        DownloadRange next;
        std::size_t room; // pictures the hold keeps
        CameraHabits habits;
        std::vector<Pic> steps;
        std::vector<Written> written; // in the order written
        Tally tally;
    };
    constexpr auto P = Step::Picture;
    const Row rows[] = {
        {"the rest's left out, the download's own behind what is held, sure from its picture come again",
         true,
         {0x1, T + 100, T + 200},
         8,
         Habits(0x1),
         {{P, 0, 100, true}, {P, 0, 101}, {P, 0, 100, true}, {P, 0, 101}, {P, 0, 102, true}},
         {{0, 100, F::LeftOut}, {0, 101, F::LeftOut}, {0, 100, F::Own}, {0, 101, F::Own}, {0, 102, F::Own}},
         Tally{.leftOut = 2}},
        {"a full hold: past its room nothing is kept, and what proves the rest's is counted so",
         true,
         {0x1, T + 100, T + 200},
         2,
         Habits(0x1),
         {{P, 0, 100, true}, {P, 0, 101}, {P, 0, 102}, {P, 0, 103}, {P, 0, 100, true}, {P, 0, 101}},
         {{0, 100, F::LeftOut}, {0, 101, F::LeftOut}, {0, 100, F::Own}, {0, 101, F::Own}},
         Tally{.leftOut = 4, .pastRoom = 2}},
        {"a full hold: what proves its own was not kept, and the end says so",
         true,
         {0x5, T + 100, T + 200},
         2,
         Habits(0x5),
         {{P, 0, 100, true}, {P, 0, 101}, {P, 0, 102}, {P, 2, 100, true}, {Step::OwnEnd}},
         {{0, 100, F::Own}, {0, 101, F::Own}},
         Tally{.unsure = 2,
               .unsureUpTo = T + 101,
               .notKept = 2,
               .notKeptFrom = T + 100,
               .notKeptUpTo = T + 102,
               .pastRoom = 2}},
        {"nothing told until the download is stopped",
         true,
         {0x1, T + 100, T + 200},
         8,
         Habits(0x1),
         {{P, 0, 100, true}, {P, 0, 101}, {Step::Release}},
         {{0, 100, F::Unplaced}, {0, 101, F::Unplaced}},
         Tally{.unsure = 2, .unsureUpTo = T + 101}},
        // The recorder's clock set back in the download's own stream while
        // its first pictures are held: at its end they are its own, written
        // in the stream's order, but the shapes placed them, not proof.
        {"its own time goes back while its first pictures are held",
         true,
         {0x1, T + 100, T + 200},
         8,
         Habits(0x1),
         {{P, 0, 100, true},
          {P, 0, 101},
          {P, 0, 150, true},
          {P, 0, 120, true, true},
          {P, 0, 121, false, true},
          {Step::OwnEnd}},
         {{0, 100, F::Own}, {0, 101, F::Own}, {0, 150, F::Own}, {0, 120, F::Own}, {0, 121, F::Own}},
         Tally{.unsure = 5, .unsureUpTo = T + 150}},
        {"the rest over",
         true,
         {0x1, T + 100, T + 200},
         8,
         Habits(0x1),
         {{P, 0, 100, true}, {P, 0, 101}, {Step::RestOver}, {P, 0, 100, true}},
         {{0, 100, F::LeftOut}, {0, 101, F::LeftOut}, {0, 100, F::Own}},
         Tally{.leftOut = 2}},
        // A camera the stopped download did not ask: from it on the stream
        // is surely the download's own, and only what came before is unsure.
        {"a picture the rest cannot be",
         true,
         {0x5, T + 250, T + 350},
         8,
         Habits(0x5),
         {{P, 0, 250, true}, {P, 2, 250, true}, {P, 0, 251}, {Step::OwnEnd}},
         {{0, 250, F::Own}, {2, 250, F::Own}, {0, 251, F::Own}},
         Tally{.unsure = 1, .unsureUpTo = T + 250}},
        // Two shapes that are no proof: a rest whose clock was set back
        // steps back as the next stream would begin, and copies of one
        // recorded picture whose bytes differ between the streams are not
        // matched. Whatever the shapes make of them, nothing is told sure.
        {"a rest whose clock was set back",
         true,
         {0x1, T + 40, T + 200},
         8,
         Habits(0x1),
         {{P, 0, 50, true, true}, {P, 0, 51, false, true}, {Step::OwnEnd}},
         {{0, 50, F::Own}, {0, 51, F::Own}},
         Tally{.unsure = 2, .unsureUpTo = T + 51}},
        {"copies whose bytes differ",
         true,
         {0x1, T + 100, T + 200},
         8,
         Habits(0x1),
         {{P, 0, 100, true}, {P, 0, 101}, {P, 0, 100, true, true}, {P, 0, 101, false, true}, {Step::OwnEnd}},
         {{0, 100, F::Own}, {0, 101, F::Own}, {0, 100, F::Own}, {0, 101, F::Own}},
         Tally{.unsure = 4, .unsureUpTo = T + 101}},
        // No rest: whatever the stream brings is its own, written whole,
        // also a key picture and its run more than a minute before the start.
        {"no rest: the whole stream",
         false,
         {0x1, T + 100, T + 200},
         8,
         Habits(0x1),
         {{P, 0, 30, true}, {P, 0, 31}, {P, 0, 100}, {P, 0, 200}, {P, 0, 201}},
         {{0, 30, F::Own}, {0, 31, F::Own}, {0, 100, F::Own}, {0, 200, F::Own}, {0, 201, F::Own}},
         Tally{}},
        // Where a rest may come: what follows of a run begun in a picture
        // left out is left out too, up to the run's next key picture.
        {"the guard with a rest that may come",
         true,
         {0x1, T + 300, T + 400},
         8,
         Habits(0x1),
         {{P, 0, 290, true}, {P, 0, 291}, {Step::RestOver}, {P, 0, 292}, {P, 0, 300, true}, {P, 0, 301}},
         {{0, 290, F::LeftOut},
          {0, 291, F::LeftOut},
          {0, 292, F::LeftOut},
          {0, 300, F::Own},
          {0, 301, F::Own}},
         Tally{.leftOut = 3}},
        // Once the rest is over, a camera's stream begins at its key picture
        // before the start however far before it (keys 70 s apart); a
        // picture after the end, or of a camera not asked, is left out.
        {"the guard keeps the key picture before the start where its camera begins",
         true,
         {0x1, T + 300, T + 400},
         8,
         Habits(0x3),
         {{Step::RestOver}, {P, 0, 230, true}, {P, 0, 231}, {P, 1, 300, true}, {P, 0, 300}, {P, 0, 401}},
         {{0, 230, F::Own}, {0, 231, F::Own}, {1, 300, F::LeftOut}, {0, 300, F::Own}, {0, 401, F::LeftOut}},
         Tally{.leftOut = 2}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        constexpr std::size_t kBytes = 100;
        CHeldPictures held(r.next, r.room * (kBytes + 64));
        if (r.rest)
            held.Judge(StoppedRest());
        std::vector<Written> written;
        const CHeldPictures::Write write = [&](BackupItem&& item, const BackupPicture& p, F fate) {
            if (fate != F::LeftOut) {
                EXPECT_EQ(item.Size(), kBytes);
            }
            written.push_back({p.channel, p.time - T, fate, item.newSet});
        };
        for (const Pic& step : r.steps) {
            switch (step.step) {
            case Step::Picture: {
                BackupPicture picture{step.camera, T + step.time, step.key};
                picture.sum = SumOf(step.camera, T + step.time, step.other);
                const auto make = [&] {
                    BackupItem item;
                    item.bytes.assign(kBytes, step.camera);
                    return item;
                };
                BackupItem own;
                const CHeldPictures::Way way = held.Take(picture, r.habits, make, own, write);
                switch (way) {
                case CHeldPictures::Way::Held:
                    break;
                case CHeldPictures::Way::LeftOut:
                    written.push_back({step.camera, step.time, F::LeftOut});
                    break;
                case CHeldPictures::Way::Write:
                case CHeldPictures::Way::NewSet:
                    EXPECT_EQ(own.Size(), kBytes);
                    written.push_back({step.camera, step.time, F::Own, way == CHeldPictures::Way::NewSet});
                    break;
                }
                break;
            }
            case Step::RestOver:
                held.RestOver(write);
                break;
            case Step::Release:
            case Step::OwnEnd:
                held.Release(step.step == Step::OwnEnd, r.habits, write);
                break;
            }
        }
        ASSERT_EQ(written.size(), r.written.size());
        for (std::size_t i = 0; i < written.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(written[i].camera, r.written[i].camera);
            EXPECT_EQ(written[i].time, r.written[i].time);
            EXPECT_EQ(static_cast<int>(written[i].fate), static_cast<int>(r.written[i].fate));
            EXPECT_EQ(written[i].newSet, r.written[i].newSet);
        }
        const CHeldPictures::Tally tally = held.Count();
        EXPECT_EQ(tally.leftOut, r.tally.leftOut);
        EXPECT_EQ(tally.unsure, r.tally.unsure);
        EXPECT_EQ(tally.unsureUpTo, r.tally.unsureUpTo);
        EXPECT_EQ(tally.notKept, r.tally.notKept);
        EXPECT_EQ(tally.notKeptFrom, r.tally.notKeptFrom);
        EXPECT_EQ(tally.notKeptUpTo, r.tally.notKeptUpTo);
        EXPECT_EQ(tally.pastRoom, r.tally.pastRoom);
    }
}

// The hold with a small memory room and a long run of pictures nothing
// places yet: a stopped download's rest (cameras 1 and 2 up to 00:05:00,
// stood at 00:01:39) may come ahead of a download of cameras 1 and 3 from
// 00:01:40. Camera 1's pictures from 00:01:40 on could be either's; camera
// 3's (the rest cannot be one) show the download's stream begun, and wait
// behind them until the end or the stop's answer tells whose they were.
// Every picture placed as its own is handed on whole (its bytes read back
// from the file where they lie there) and in the stream's order; the rest's
// are left out unread; the hold's memory never passes its room; past the
// file's cap, pictures are not kept and counted so.
TEST(HeldPictures, PastItsRoomTheHoldKeepsPicturesOnTheDriveAndHandsOnItsOwnWhole)
{
    using F = CHeldPictures::Fate;
    enum class End
    {
        OwnEnd,   // the download's own end message
        Stopped,  // the download is stopped: what nothing placed is written so
        RestOver, // the stop's answer after camera 1's run, before camera 3
    };
    struct Row
    {
        const char* name;
        End end;
        std::uint64_t cap; // the file's
        std::size_t kept;  // pictures kept at all (in memory or the file)
    };
    constexpr std::size_t kBytes = 4000;
    // Four pictures in memory and the records of a hundred or more.
    constexpr std::size_t kRoom = 6 * (kBytes + 64);
    constexpr int kRun = 40, kOwn = 40; // camera 1's run, then camera 3's
    const Row rows[] = {
        {"its own end places them its own", End::OwnEnd, CHoldSpill::kMaxBytes, kRun + kOwn},
        {"stopped: written as nothing placed them", End::Stopped, CHoldSpill::kMaxBytes, kRun + kOwn},
        {"the stop's answer places the run the rest's", End::RestOver, CHoldSpill::kMaxBytes, kRun + kOwn},
        {"past the file's cap, not kept", End::OwnEnd, 10 * kBytes, 4 + 10},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string folder = dir.path().toStdString();
        CHeldPictures held({0x5, T + 100, T + 200}, kRoom, std::make_shared<CHoldSpill>(folder, r.cap));
        held.Judge(StoppedRest());
        CameraHabits habits;
        habits.keyed = 0x5;

        // What the stream brings, and each picture's bytes by its place.
        struct Sent
        {
            BackupPicture picture;
            std::vector<std::uint8_t> bytes;
        };
        std::vector<Sent> sent;
        for (int i = 0; i < kRun; ++i)
            sent.push_back({{0, T + 100 + static_cast<std::uint32_t>(i), i % 10 == 0}, {}});
        const std::size_t run = sent.size();
        for (int i = 0; i < kOwn; ++i)
            sent.push_back({{2, T + 100 + static_cast<std::uint32_t>(i), i % 10 == 0}, {}});
        for (std::size_t n = 0; n < sent.size(); ++n) {
            sent[n].bytes.assign(kBytes, static_cast<std::uint8_t>(n));
            sent[n].bytes[n % kBytes] = static_cast<std::uint8_t>(~n);
            sent[n].picture.sum = static_cast<std::uint32_t>(n * 2 + 1);
        }

        struct Written
        {
            std::uint8_t camera;
            std::uint32_t time;
            F fate;
        };
        std::vector<Written> written;
        const CHeldPictures::Write write = [&](BackupItem&& item, const BackupPicture& p, F fate) {
            written.push_back({p.channel, p.time, fate});
            if (fate == F::LeftOut)
                return;
            std::vector<std::uint8_t> buffer;
            int err = 0;
            const std::uint8_t* bytes = item.Load(buffer, err);
            ASSERT_NE(bytes, nullptr) << err;
            const auto it = std::find_if(sent.begin(), sent.end(), [&](const Sent& s) {
                return s.picture.channel == p.channel && s.picture.time == p.time;
            });
            ASSERT_NE(it, sent.end());
            EXPECT_TRUE(std::equal(it->bytes.begin(), it->bytes.end(), bytes, bytes + item.Size()))
                << "camera " << int(p.channel) << " at " << p.time - T;
        };
        const auto take = [&](const Sent& s) {
            BackupItem own;
            const auto make = [&] {
                BackupItem item;
                item.bytes = s.bytes;
                return item;
            };
            switch (held.Take(s.picture, habits, make, own, write)) {
            case CHeldPictures::Way::Held:
                break;
            case CHeldPictures::Way::LeftOut:
                written.push_back({s.picture.channel, s.picture.time, F::LeftOut});
                break;
            case CHeldPictures::Way::Write:
            case CHeldPictures::Way::NewSet:
                ASSERT_EQ(own.Size(), kBytes);
                EXPECT_TRUE(own.Data() != nullptr && std::equal(s.bytes.begin(), s.bytes.end(), own.Data()));
                written.push_back({s.picture.channel, s.picture.time, F::Own});
                break;
            }
            EXPECT_LE(held.Bytes(), kRoom) << "the hold's memory";
        };
        for (std::size_t n = 0; n < run; ++n)
            take(sent[n]);
        if (r.end == End::RestOver)
            held.RestOver(write);
        for (std::size_t n = run; n < sent.size(); ++n)
            take(sent[n]);
        held.Release(r.end == End::OwnEnd, habits, write);
        EXPECT_EQ(held.Bytes(), 0u);

        // What the hold handed on, in order: camera 1's run (its own, or
        // the rest's left out), then camera 3's; past the file's cap
        // nothing, counted as not kept.
        const F runFate = r.end == End::RestOver ? F::LeftOut : r.end == End::Stopped ? F::Unplaced : F::Own;
        std::vector<Written> want;
        for (std::size_t n = 0; n < sent.size() && n < r.kept; ++n)
            want.push_back({sent[n].picture.channel, sent[n].picture.time, n < run ? runFate : F::Own});
        ASSERT_EQ(written.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(written[i].camera, want[i].camera);
            EXPECT_EQ(written[i].time - T, want[i].time - T);
            EXPECT_EQ(static_cast<int>(written[i].fate), static_cast<int>(want[i].fate));
        }
        const CHeldPictures::Tally tally = held.Count();
        const std::uint64_t lost = sent.size() - r.kept;
        EXPECT_GT(tally.spilled, 9u) << "the hold overflowed into the file many times over";
        EXPECT_EQ(tally.notKept, lost);
        EXPECT_EQ(tally.pastRoom, lost);
        EXPECT_EQ(tally.leftOut, r.end == End::RestOver ? static_cast<std::uint64_t>(kRun) : 0u);
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the file is nowhere in the folder";
    }
}

// The download stopped (on another thread) while the receive thread puts a
// picture on the drive: the drive is written without the hold's lock, so the
// stop never waits for it; what the stop hands on is all the hold had, and
// the picture that was on its way to the drive comes after the end: left
// out, never held for good. Drawn many times, so that the stop falls inside
// a write as well as between two.
TEST(HeldPictures, AStopWhileAPictureGoesToTheDriveEndsTheHoldWhole)
{
    using F = CHeldPictures::Fate;
    constexpr std::size_t kBytes = 4000, kRoom = 2 * (kBytes + 64);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        CHeldPictures held({0x5, T + 100, T + 200}, kRoom,
                           std::make_shared<CHoldSpill>(dir.path().toStdString()));
        held.Judge(StoppedRest());
        CameraHabits habits;
        habits.keyed = 0x1;
        std::atomic<bool> stopped{false};
        std::atomic<int> heldAfterStop{0};
        std::atomic<int> taken{0};
        std::thread receive([&] {
            const CHeldPictures::Write none = [](BackupItem&&, const BackupPicture&, F) {};
            for (std::uint32_t i = 0; i < 200; ++i) {
                const bool before = stopped.load();
                BackupItem own;
                const auto make = [&] {
                    BackupItem item;
                    item.bytes.assign(kBytes, static_cast<std::uint8_t>(i));
                    return item;
                };
                // Camera 1 from the download's start: the rest's or its own.
                BackupPicture picture{0, T + 100 + i, i % 10 == 0};
                picture.sum = 2 * i + 1;
                const CHeldPictures::Way way = held.Take(picture, habits, make, own, none);
                ++taken;
                if (before && way == CHeldPictures::Way::Held)
                    ++heldAfterStop;
                if (before)
                    return;
            }
        });
        while (taken.load() < 3 + round % 7)
            std::this_thread::yield();
        std::vector<F> handedOn;
        held.Release(false, habits, [&](BackupItem&& item, const BackupPicture&, F fate) {
            handedOn.push_back(fate);
            std::vector<std::uint8_t> buffer;
            int err = 0;
            EXPECT_NE(item.Load(buffer, err), nullptr) << err;
        });
        stopped = true;
        receive.join();
        EXPECT_EQ(heldAfterStop.load(), 0) << "a picture held after the download's end";
        EXPECT_EQ(held.Bytes(), 0u);
        for (const F fate : handedOn)
            EXPECT_EQ(static_cast<int>(fate), static_cast<int>(F::Unplaced));
    }
}

} // namespace
