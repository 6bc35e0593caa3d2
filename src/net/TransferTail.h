// The backup stream as the wire carries it, seen from the client: whether the
// stream last asked for still runs, and the tail of one that a stop cut.
//
// A stop (TRANS_OFF_REQ) of a running stream leaves what the recorder had
// sent, and may still send, before it takes the stop: that tail is the
// stopped download's and never the next one's. Nothing on the wire tells the
// tail from the next download's stream (both carry the same recordings), so
// the next download's request goes out only once the recorder has said the
// stopped stream is over: its answer to the stop (TRANS_OFF_ACK or _NACK) or
// the stream's own end message (TRANS_ON_DONE or _FAIL). A silence says
// nothing (a recorder may pause the rest and resume it on the next start).
// Once the answer bound has passed since the stop without that word, the
// tail is overdue: the session that carries it is to be renewed as soon as
// the tail goes on coming or a next download is to be asked (the caller).
//
// Every stream asked must show itself: its first bytes are awaited within
// the answer bound from its request. One that does not was taken and never
// served; it is stopped and told.
//
// Answers carry nothing that names their stop; they are taken in the order
// the stops went out. Only a stop that cut a running stream is owed one: a
// recorder need not answer a stop that comes after the stream's own end (or
// with none asked), and such an answer, should one come, must not be taken
// for a later stop's. One that comes while no stop of a stream is owed shows
// that this recorder answers them: from then on they are counted too, in
// their place. The recorder handles what it is sent in order, so an answer
// still owed to a stop sent before a stream was asked never comes after that
// stream's first bytes: from those on it is no longer waited for.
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

    // `answerBound`: how long the recorder's word that a stopped stream is
    // over, and a stream's first bytes, are waited for.
    explicit CTransferTail(Clock::duration answerBound) : m_answer(answerBound) {}

    // A download's stream request (TRANS_DATA_REQ) is about to go out at
    // `now`: true when it may (the stream runs from here); false while a
    // stopped stream's tail runs, when the request must wait for its end.
    bool Ask(Clock::time_point now);
    // A stop is about to go out at `now`: true when it cuts a running stream,
    // whose tail then runs.
    bool Stop(Clock::time_point now);

    // What a TRANS_OFF_ACK or _NACK answered.
    enum class Answer
    {
        Nothing,  // no stop that cut a stream: a stop after an end, or none of ours
        OfStream, // the stop of a stream; the running tail (if any) is not its
        EndsTail, // the stop of the stream whose tail ran: it has ended
    };
    Answer Answered();
    // TRANS_ON_DONE or _FAIL: true when it was the end of the tail, which
    // ends there; false when it ends the running stream, or comes with no
    // stream the client knows.
    bool OwnEnd(Clock::time_point now);

    // What a TRANS_ON_DATA fragment is.
    enum class Fragment
    {
        Tail,   // the running tail's: drained
        Stream, // the running stream's
        // No stream runs (none asked yet, or it has ended): no one's. What
        // comes before a request goes out is never its stream, also where its
        // download's writer is already made.
        Nobody,
    };
    Fragment Data(Clock::time_point now);

    // The running stream never showed itself within the answer bound: true
    // once, and it is no longer waited for (the caller stops it).
    bool NotServed(Clock::time_point now);

    bool TailRuns() const;
    bool StreamRuns() const;
    // The tail runs and the answer bound has passed since its stop.
    bool Overdue(Clock::time_point now) const;
    // When the next bound passes that the caller acts on: the tail's answer
    // bound while it is still ahead of `now`, or a running stream's first
    // bytes' (max when none).
    Clock::time_point Deadline(Clock::time_point now) const;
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
    // The running stream's first bytes have come.
    void HeardLocked();

    const Clock::duration m_answer;
    mutable std::mutex m_lock;
    std::uint32_t m_nStream = 0; // streams asked so far; the last one's number
    bool m_bRuns = false;        // stream m_nStream runs: asked, neither stopped nor ended
    bool m_bHeard = false;       // its first bytes have come
    bool m_bTail = false;        // the tail of stream m_nStream runs
    Clock::time_point m_stoppedAt{};
    // The running stream's first bytes are awaited from here.
    Clock::time_point m_awaitFrom{};
    // The recorder has been seen to answer a stop sent after a stream's end.
    bool m_bAnswersAfterEnd = false;
    // Stops after an end sent, not counted, since the last stream's first bytes.
    std::uint32_t m_nUncounted = 0;
    // The stops whose answer may still come, in the order they went out.
    std::deque<Owed> m_owed;
};
