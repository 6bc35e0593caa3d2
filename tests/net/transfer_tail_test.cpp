// The stopped stream's tail, step by step: what ends it, what does not, when
// a next download's request may go out, which stop an answer is taken for,
// and, after a tail given up at its quiet bound, how the next stream's
// pictures and end messages are taken.
#include "net/DownloadRange.h"
#include "net/HeldPictures.h"
#include "net/TransferTail.h"

#include <gtest/gtest.h>

#include <optional>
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

// How early each camera's stream may begin: `window` seconds for all,
// `second` for camera 1.
KeyWindows Windows(std::uint32_t window, std::optional<std::uint32_t> second = std::nullopt)
{
    KeyWindows windows{};
    windows.fill(window);
    if (second)
        windows[1] = *second;
    return windows;
}

// Whose a picture is, from both streams' shapes: the stopped stream's rest
// runs on forward from where it was cut, within its range; the running
// range's stream begins each camera at its start or at the key picture
// before it, and runs forward. A camera's time that goes back, or leaps
// forward to exactly where the running stream begins it, is the seam.
// Where both could hold a picture (touching or overlapping ranges) and no
// seam shows, nothing tells, and the judge says so.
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
        bool leapt = false; // its camera leapt from the rest's picture to the stream's beginning
    };
    struct Row
    {
        const char* name;
        DownloadRange stopped;
        std::uint32_t cutAt; // from T: the stopped one's last picture of cameras 0 and 1
        DownloadRange next;
        KeyWindows windows; // how early the next stream may begin each camera
        bool confusable;
        std::vector<Pic> pictures;
    };
    const DownloadRange first{0x3, T, T + 100};
    const Row rows[] = {
        {"an hour later",
         first,
         20,
         {0x3, T + 3600, T + 3700},
         Windows(60),
         false,
         {{0, 21, false, V::Stopped}, {1, 99, true, V::Stopped}, {0, 3600, false, V::Own, true}}},
        {"a camera not asked before",
         first,
         20,
         {0x4, T, T + 100},
         Windows(60),
         false,
         {{1, 30, false, V::Stopped}, {2, 0, true, V::Own}}},
        // The next range's key picture before its start, and the pictures
        // after it, are its own; a picture before its start that no key
        // picture began is not.
        {"the key picture before the start",
         first,
         20,
         {0x3, T + 3600, T + 3700},
         Windows(60),
         false,
         {{0, 3590, false, V::Stopped}, {0, 3580, true, V::Own}}},
        {"after the key picture before the start",
         first,
         20,
         {0x1, T + 3600, T + 3700},
         Windows(60),
         false,
         {{0, 3550, true, V::Own}, {0, 3551, false, V::Own}, {0, 3600, false, V::Own}}},
        // Back to back: a picture before the next start that no key picture
        // began is the rest's; its last second fits both.
        {"touching",
         first,
         98,
         {0x3, T + 100, T + 200},
         Windows(60),
         true,
         {{0, 99, false, V::Stopped},
          {0, 100, false, V::Either},
          {0, 100, false, V::Either},
          {0, 101, false, V::Own}}},
        // The rest cut well before the next start never came: a camera
        // that leaps from its cut to exactly that start is the next stream.
        {"touching, nothing of the rest",
         first,
         20,
         {0x3, T + 100, T + 200},
         Windows(60),
         true,
         {{0, 100, false, V::Own}, {1, 100, false, V::Own}}},
        // Asked again from inside the stopped range: the rest fits both
        // from the next start on, until the time goes back there.
        {"overlapping",
         first,
         10,
         {0x3, T + 60, T + 160},
         Windows(60),
         true,
         {{0, 11, false, V::Stopped},
          {0, 59, false, V::Stopped},
          {0, 60, false, V::Either},
          {0, 99, false, V::Either},
          {1, 99, false, V::Either},
          {0, 60, false, V::Own},
          {1, 60, false, V::Own}}},
        // Inside the stopped range after its cut: the rest stops short of
        // the next start, and the next stream leaps there.
        {"inside after the cut, the rest short of it",
         first,
         10,
         {0x3, T + 60, T + 70},
         Windows(60),
         true,
         {{0, 11, false, V::Stopped},
          {1, 11, false, V::Stopped},
          {0, 40, false, V::Stopped},
          {0, 60, false, V::Own, true},
          {1, 60, false, V::Own, true}}},
        // A rest that leaps over a gap in its recordings to a time past the
        // next start is no seam, nor one that runs on second by second
        // into the next range.
        {"inside after the cut, no seam",
         first,
         10,
         {0x3, T + 60, T + 70},
         Windows(60),
         true,
         {{0, 11, false, V::Stopped},
          {0, 62, false, V::Either},
          {1, 59, false, V::Stopped},
          {1, 60, false, V::Either},
          {1, 61, false, V::Either}}},
        // Where the next stream begins at the key picture before its start,
        // a leap there is the seam; one to a key picture it would not begin
        // at (past its spacing) is no one's.
        {"a leap to the key picture before the start",
         first,
         10,
         {0x3, T + 65, T + 80},
         Windows(10),
         true,
         {{0, 11, false, V::Stopped}, {0, 50, true, V::Stopped}, {0, 60, true, V::Own, true}}},
        // The same range again: the stream goes back to its start.
        {"the same range",
         first,
         30,
         first,
         Windows(60),
         true,
         {{0, 31, false, V::Either}, {1, 31, false, V::Either}, {0, 0, true, V::Own}, {1, 0, true, V::Own}}},
        // Before the stopped one's cut the rest cannot be: its own.
        {"before the cut",
         first,
         50,
         {0x3, T, T + 40},
         Windows(60),
         false,
         {{0, 0, true, V::Own}, {0, 51, false, V::Stopped}}},
        // A known spacing narrows how early the next stream may begin.
        {"a known spacing",
         first,
         20,
         {0x3, T + 130, T + 230},
         Windows(10),
         false,
         {{0, 99, true, V::Stopped}, {0, 125, true, V::Own, true}}},
        // Not known, a stream may begin a camera at any key picture up to
        // the longest spacing before its start: a rest that runs on into
        // that stretch fits both.
        {"the spacing not known",
         first,
         20,
         {0x3, T + 130, T + 230},
         Windows(60),
         true,
         {{0, 98, false, V::Stopped}, {0, 99, true, V::Either}, {1, 99, true, V::Own}}},
        // Each camera by its own spacing: one spaced 2 s apart never
        // narrows how early one spaced 30 s apart may begin.
        {"spacing by camera",
         first,
         20,
         {0x3, T + 3625, T + 3700},
         Windows(2, 30),
         false,
         {{1, 3600, true, V::Own},
          {0, 3600, true, V::Stopped},
          {1, 3601, false, V::Own},
          {0, 3624, true, V::Own, true}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CTailJudge judge;
        EXPECT_FALSE(judge.Confusable(r.next, r.windows)) << "nothing stopped yet";
        std::array<std::uint32_t, 16> last{};
        last[0] = last[1] = T + r.cutAt;
        judge.Stopped(r.stopped, last, 0x3);
        EXPECT_EQ(judge.Confusable(r.next, r.windows), r.confusable);
        judge.NewStream();
        for (std::size_t i = 0; i < r.pictures.size(); ++i) {
            SCOPED_TRACE(i);
            const Pic& p = r.pictures[i];
            bool leapt = false;
            EXPECT_EQ(judge.Judge(r.next, BackupPicture{p.camera, T + p.time, p.key}, r.windows, &leapt),
                      p.verdict);
            EXPECT_EQ(leapt, p.leapt);
        }
    }
}

// The spacing of key pictures is learnt per camera from two of it in one
// stream, never across streams or a gap; until then a stream may begin that
// camera as early as a recorder spaces them at most.
TEST(TailJudge, KeySpacingIsLearntFromTwoKeyPicturesOfOneCameraInOneStream)
{
    CKeySpacing spacing;
    EXPECT_EQ(spacing.Window(0), CKeySpacing::kLongest);
    spacing.See({0, 100, true});
    spacing.See({0, 130, false});
    EXPECT_EQ(spacing.Window(0), CKeySpacing::kLongest);
    spacing.NewStream();
    spacing.See({0, 145, true});
    EXPECT_EQ(spacing.Window(0), CKeySpacing::kLongest) << "not spaced against the last stream's";
    spacing.See({0, 145 + CKeySpacing::kLongest + 1, true});
    EXPECT_EQ(spacing.Window(0), CKeySpacing::kLongest) << "a gap in the recordings";
    spacing.See({1, 400, true});
    spacing.See({1, 440, true});
    EXPECT_EQ(spacing.Window(1), 40u);
    spacing.See({1, 455, true});
    EXPECT_EQ(spacing.Window(1), 40u) << "the longest seen";
    spacing.See({2, 400, true});
    spacing.See({2, 402, true});
    EXPECT_EQ(spacing.Window(2), 2u);
    EXPECT_EQ(spacing.Window(1), 40u) << "each camera its own";
    EXPECT_EQ(spacing.Window(3), CKeySpacing::kLongest) << "none seen of it";
    const KeyWindows windows = spacing.Windows();
    EXPECT_EQ(windows[1], 40u);
    EXPECT_EQ(windows[2], 2u);
    EXPECT_EQ(windows[0], CKeySpacing::kLongest);
}

// The pictures nothing has placed yet are held back from the set: a seam
// shows those before it the rest's (left out), the recorder's word that the
// rest is over shows every one held, and once the download's own stream has
// begun and every held camera has come on past what it held, nothing will
// tell and they are written as such. The set keeps the stream's order; a
// full hold writes its oldest, which a later seam names the rest's.
TEST(HeldPictures, WhatASeamShowsTheRestsIsLeftOutAndTheSetKeepsTheStreamsOrder)
{
    using V = CTailJudge::Verdict;
    using F = CHeldPictures::Fate;
    enum class Event
    {
        Picture,
        RestOver, // the stop's answer, or a stream after the rest's end message
        Release,  // the download ends
    };
    struct Step
    {
        Event event;
        std::uint8_t camera = 0;
        std::uint32_t time = 0;
        V verdict = V::Own;
        bool leapt = false;
    };
    struct Fated
    {
        std::uint8_t camera;
        std::uint32_t time;
        F fate;
        bool operator==(const Fated& o) const
        {
            return camera == o.camera && time == o.time && fate == o.fate;
        }
    };
    struct Row
    {
        const char* name;
        std::size_t room; // pictures the hold keeps
        std::vector<Step> steps;
        std::vector<Fated> fates; // in the order given
        CHeldPictures::Tally tally;
    };
    constexpr auto P = Event::Picture;
    const Row rows[] = {
        {"a seam back leaves out what came before it",
         8,
         {{P, 0, 100, V::Either},
          {P, 1, 100, V::Either},
          {P, 0, 101, V::Either},
          {P, 1, 101, V::Either},
          {P, 0, 50, V::Own},
          {P, 1, 50, V::Own},
          {P, 0, 51, V::Own}},
         {{0, 100, F::LeftOut},
          {1, 100, F::LeftOut},
          {0, 101, F::LeftOut},
          {1, 101, F::LeftOut},
          {0, 50, F::Own},
          {1, 50, F::Own},
          {0, 51, F::Own}},
         {4, 0, 0, 0, 0}},
        {"a leap to the stream's beginning",
         8,
         {{P, 0, 59, V::Either}, {P, 0, 61, V::Own, true}, {P, 0, 62, V::Own}},
         {{0, 59, F::LeftOut}, {0, 61, F::Own}, {0, 62, F::Own}},
         {1, 0, 0, 0, 0}},
        {"the rest's pictures of no one's range go at once",
         8,
         {{P, 0, 30, V::Stopped}, {P, 0, 10, V::Own}, {P, 0, 11, V::Own}},
         {{0, 30, F::LeftOut}, {0, 10, F::Own}, {0, 11, F::Own}},
         {1, 0, 0, 0, 0}},
        {"the recorder's word that the rest is over",
         8,
         {{P, 0, 60, V::Either}, {P, 1, 60, V::Either}, {Event::RestOver}, {P, 0, 60, V::Own}},
         {{0, 60, F::LeftOut}, {1, 60, F::LeftOut}, {0, 60, F::Own}},
         {2, 0, 0, 0, 0}},
        // Both came on forward past what they held, from the stream's own
        // pictures: nothing will tell.
        {"nothing will tell once every held camera came on",
         8,
         {{P, 0, 60, V::Either}, {P, 1, 61, V::Own}, {P, 1, 62, V::Own}, {P, 0, 62, V::Own}},
         {{0, 60, F::Unplaced}, {1, 61, F::Own}, {1, 62, F::Own}, {0, 62, F::Own}},
         {0, 1, 60, 0, 0}},
        {"nothing told until the end",
         8,
         {{P, 0, 60, V::Either}, {P, 1, 61, V::Either}, {Event::Release}},
         {{0, 60, F::Unplaced}, {1, 61, F::Unplaced}},
         {0, 2, 61, 0, 0}},
        // The hold keeps two: the oldest is written, and the seam that
        // comes later names it the rest's.
        {"a full hold",
         2,
         {{P, 0, 70, V::Either},
          {P, 1, 70, V::Either},
          {P, 0, 71, V::Either},
          {P, 0, 60, V::Own},
          {P, 1, 60, V::Own}},
         {{0, 70, F::Unplaced}, {1, 70, F::LeftOut}, {0, 71, F::LeftOut}, {0, 60, F::Own}, {1, 60, F::Own}},
         {2, 0, 0, 1, 70}},
        // A seam that shows only the first of two written for want of room
        // the rest's names neither: nothing tells which.
        {"a full hold, a seam short of the last written",
         1,
         {{P, 0, 70, V::Either},
          {P, 1, 70, V::Either},
          {P, 1, 71, V::Either},
          {P, 0, 60, V::Own},
          {Event::Release}},
         {{0, 70, F::Unplaced}, {1, 70, F::Unplaced}, {1, 71, F::Unplaced}, {0, 60, F::Own}},
         {0, 3, 71, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        constexpr std::size_t kBytes = 100;
        CHeldPictures held(r.room * (kBytes + 64));
        std::vector<Fated> fates;
        const CHeldPictures::Write write = [&](BackupItem&& item, const BackupPicture& p, F fate) {
            if (fate != F::LeftOut) {
                EXPECT_EQ(item.Size(), kBytes);
            }
            fates.push_back({p.channel, p.time, fate});
        };
        for (const Step& step : r.steps) {
            switch (step.event) {
            case Event::Picture: {
                BackupItem item;
                item.bytes.assign(kBytes, step.camera);
                held.Add(std::move(item), BackupPicture{step.camera, step.time, false}, step.verdict,
                         step.leapt, write);
                break;
            }
            case Event::RestOver:
                held.RestOver(write);
                break;
            case Event::Release:
                held.Release(write);
                break;
            }
        }
        EXPECT_FALSE(held.Holding());
        EXPECT_EQ(fates, r.fates);
        const CHeldPictures::Tally tally = held.Count();
        EXPECT_EQ(tally.leftOut, r.tally.leftOut);
        EXPECT_EQ(tally.unsure, r.tally.unsure);
        EXPECT_EQ(tally.unsureUpTo, r.tally.unsureUpTo);
        EXPECT_EQ(tally.named, r.tally.named);
        EXPECT_EQ(tally.namedUpTo, r.tally.namedUpTo);
    }
}

} // namespace
