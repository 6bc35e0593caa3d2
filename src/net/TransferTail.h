// The backup stream as the wire carries it, seen from the client: whether the
// stream last asked for still runs, and the tail of one that a stop cut.
//
// A stop (TRANS_OFF_REQ) of a running stream leaves what the recorder had
// sent, and may still send, before it takes the stop: that tail is the
// stopped download's and never the next one's. Nothing promises how it ends:
// the recorder may answer the stop (TRANS_OFF_ACK or _NACK) or not, may
// answer it only after streaming on to the stream's own end (TRANS_ON_DONE or
// _FAIL), or may simply fall quiet. So the tail ends at the first of the
// stop's answer, the stream's own end message, or a quiet bound: no byte of
// the stream for that long after the stop or the tail's last message.
//
// A tail given up at the quiet bound may still come: a recorder slow to
// stop may only have paused. Where the next download's range could hold
// pictures like that rest's (the two touch or overlap, which the caller
// judges), its request waits longer for what proves the stopped stream over
// (the stop's answer or its end message), up to the session's answer bound;
// whatever comes meanwhile is still the tail's. Otherwise, or past that
// bound, the request goes out and the wire cannot tell the rest from the
// next stream, but the pictures can: until a picture shows the running
// download's stream begun (judged by the caller from both streams' shapes),
// every whole picture is judged, and an end message is the given-up tail's
// end, not the download's: while every picture could still be the rest's,
// so could the end.
//
// Every stream asked must show itself: its first bytes of its own are
// awaited within the answer bound from its request (or from the last of a
// given-up rest before them). A stream that does not is ended: after a
// given-up tail's end message that end was perhaps its own (an empty
// range's looks the same); otherwise the recorder took the request and
// sent nothing.
//
// Answers carry nothing that names their stop; they are taken in the order
// the stops went out. Only a stop that cut a running stream is owed one: a
// recorder need not answer a stop that comes after the stream's own end (or
// with none asked), and such an answer, should one come, must not be taken
// for a later stop's. One that comes while no stop of a stream is owed shows
// that this recorder answers them: from then on they are counted too, in
// their place. The recorder handles what it is sent in order, so an answer
// still owed to a stop sent before a stream was asked never comes after that
// stream's first bytes of its own: from those on it is no longer waited for,
// and a late answer cannot end a later stop's tail.
//
// Thread-safe: the receive thread feeds it, any thread stops and asks.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

class CTransferTail
{
public:
    using Clock = std::chrono::steady_clock;

    // `quietBound`: a tail's quiet; `answerBound`: how long a stream's first
    // bytes, and the proof that a confusable tail is over, are waited for.
    CTransferTail(Clock::duration quietBound, Clock::duration answerBound)
        : m_quiet(quietBound), m_answer(answerBound)
    {
    }

    // A download's stream request (TRANS_DATA_REQ) is about to go out at
    // `now`: true when it may (the stream runs from here); false while a
    // stopped stream's tail runs, when the request must wait for the tail's
    // end. `confusable`: its stream could hold pictures like the stopped
    // one's rest; it then waits for the tail's end up to the answer bound,
    // also after a tail given up at the quiet bound.
    bool Ask(Clock::time_point now, bool confusable = false);
    // A stop is about to go out: true when it cuts a running stream, whose
    // tail then runs from `now`.
    bool Stop(Clock::time_point now);

    // What a TRANS_OFF_ACK or _NACK answered.
    enum class Answer
    {
        Nothing,  // no stop that cut a stream: a stop after an end, or none of ours
        OfStream, // the stop of a stream; the running tail (if any) is not its
        EndsTail, // the stop of the stream whose tail ran: it has ended
        // The stop of the stream whose given-up rest may precede the running
        // stream, before any picture of that stream's own: everything since
        // the request was that rest.
        EndsRest,
    };
    Answer Answered();
    // TRANS_ON_DONE or _FAIL: true when it was the end of the tail (the
    // stopped stream's own end, also of one given up that still came),
    // which ends there; false when it ends the running stream, or comes with
    // no stream the client knows.
    bool OwnEnd(Clock::time_point now);

    // What a TRANS_ON_DATA fragment is.
    enum class Fragment
    {
        Tail,   // the running tail's: drained
        Judge,  // a given-up tail may still come: the whole picture says whose
        Stream, // the running stream's
        // The running stream's, after an end message taken for a given-up
        // rest's: that was the rest's end, and everything before it the rest.
        StreamAfterRest,
        // No stream runs (none asked yet, or it has ended): no one's. What
        // comes before a request goes out is never its stream, also where its
        // download's writer is already made.
        Nobody,
    };
    Fragment Data(Clock::time_point now);
    // After the picture a Judge fragment ended: whether the pictures so far
    // show the running download's stream begun (the rest can no longer
    // come). The first that does ends the wait for the given-up tail.
    void Judged(bool own);

    enum class Quiet
    {
        No,
        TailEnded,   // a running tail ended by its quiet (given up)
        StreamEnded, // after a given-up tail's end message, nothing came
        NoStream,    // the running stream never showed itself: it is to be stopped
    };
    // Ends what has been quiet for its bound.
    Quiet EndIfQuiet(Clock::time_point now);

    bool TailRuns() const;
    bool StreamRuns() const;
    // The running stream may be preceded by a tail given up at its bound.
    bool Judging() const;
    // An end message was taken for a given-up rest's: the running stream is
    // awaited after it, within the answer bound.
    bool AwaitsStreamAfterRest() const;
    // When what is watched passes its bound (max when nothing is).
    Clock::time_point QuietDeadline() const;
    // Stops whose answer may still come.
    std::size_t AnswersOwed() const;

private:
    // Answers owed beyond this are forgotten, oldest first: a recorder that
    // answers no stop never makes the client keep count for ever.
    static constexpr std::size_t kOwedKept = 16;

    struct Owed
    {
        std::uint32_t stream; // the stream the stop was sent for
        bool cut;             // it cut that stream (else sent after its end)
    };

    void Owe(Owed owed);
    bool JudgingLocked() const { return m_nGivenUp != 0 && m_bRuns && !m_bHeard; }
    Clock::duration TailBoundLocked() const { return m_bHeldConfusable ? m_answer : m_quiet; }
    // The running stream's first bytes of its own have come.
    void HeardLocked();

    const Clock::duration m_quiet;
    const Clock::duration m_answer;
    mutable std::mutex m_lock;
    std::uint32_t m_nStream = 0; // streams asked so far; the last one's number
    bool m_bRuns = false;        // stream m_nStream runs: asked, neither stopped nor ended
    bool m_bHeard = false;       // its first bytes of its own have come
    bool m_bTail = false;        // the tail of stream m_nStream runs
    Clock::time_point m_lastTail{};
    // The request held behind the tail is confusable with it.
    bool m_bHeldConfusable = false;
    // The running stream's first bytes are awaited from here.
    Clock::time_point m_awaitFrom{};
    // The stream whose tail was given up at the quiet bound and may still
    // come (0: none).
    std::uint32_t m_nGivenUp = 0;
    // A given-up tail's end message came: the running stream may have
    // ended with it.
    bool m_bAwaitStream = false;
    // The recorder has been seen to answer a stop sent after a stream's end.
    bool m_bAnswersAfterEnd = false;
    // Stops after an end sent, not counted, since the last stream's first bytes.
    std::uint32_t m_nUncounted = 0;
    // The stops whose answer may still come, in the order they went out.
    std::deque<Owed> m_owed;
};
