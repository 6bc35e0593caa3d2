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
// the stream for that long after the stop or the tail's last message. A stop
// of a stream that has ended already has no tail, and no answer is counted
// on for it.
//
// Answers carry nothing that names their stop; they are taken in the order
// the stops went out. The recorder handles what it is sent in order, so an
// answer still owed to a stop sent before a stream was asked never comes
// after that stream's first bytes: from those on it is no longer waited for,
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

    explicit CTransferTail(Clock::duration quietBound) : m_quiet(quietBound) {}

    // A download's stream request (TRANS_DATA_REQ) is about to go out: true
    // when it may (the stream runs from here); false while a stopped
    // stream's tail runs, when the request must wait for the tail's end.
    bool Ask();
    // A stop is about to go out: true when it cuts a running stream, whose
    // tail then runs from `now`.
    bool Stop(Clock::time_point now);
    // TRANS_OFF_ACK or _NACK: true when it ended the tail.
    bool Answered();
    // TRANS_ON_DONE or _FAIL: true when it was the end of the tail (the
    // stopped stream's own end), which ends there; false when it ends the
    // running stream, or comes with no stream the client knows.
    bool OwnEnd();
    // A TRANS_ON_DATA fragment: true when it is the tail's (to be drained).
    bool Data(Clock::time_point now);
    // Ends a tail that has been quiet for the bound; true when it did.
    bool EndIfQuiet(Clock::time_point now);

    bool TailRuns() const;
    bool StreamRuns() const;
    // When a running tail passes its quiet bound (max when none runs).
    Clock::time_point QuietDeadline() const;
    // Stops whose answer may still come.
    std::size_t AnswersOwed() const;

private:
    // Answers owed beyond this are forgotten, oldest first: a recorder that
    // answers no stop never makes the client keep count for ever.
    static constexpr std::size_t kOwedKept = 16;

    const Clock::duration m_quiet;
    mutable std::mutex m_lock;
    std::uint32_t m_nStream = 0; // streams asked so far; the last one's number
    bool m_bRuns = false;        // stream m_nStream runs: asked, neither stopped nor ended
    bool m_bHeard = false;       // its first bytes have come
    bool m_bTail = false;        // the tail of stream m_nStream runs
    Clock::time_point m_lastTail{};
    // The stream each stop whose answer may still come was sent for, in the
    // order the stops went out.
    std::deque<std::uint32_t> m_owed;
};
