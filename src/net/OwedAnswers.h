// The answers the recorder owes the session, and where each answer that comes
// is placed.
//
// The recorder answers the requests of a kind in the order it was asked, may
// leave one unanswered, and its answer names no request. So per kind the
// session keeps every request still on the wire that may yet be answered, in
// the order sent, each with what it asked; an answer belongs to one of them,
// and those before it went unanswered. Where an answer carries what was asked
// (the times of a day or event list), the requests that cannot have produced
// it are set aside by that. A wait is the operator's question: the newest
// request of a kind opens one (an earlier wait of the kind ends), and the
// session may ask it again on the wait's behalf.
//
// The steps of a firmware upgrade are one conversation answered in the order
// asked: the request, the image's receipt, the end of its writing. Their
// requests are kept in one line, and the kind of an answer (which step it
// ends) is what it carries: a step of a component given up that comes before
// the answer's own kind went unanswered.
//
// An answer decides only when every request it may belong to asks the wait's
// own question: then it is the wait's, and acts at once. One that may be the
// answer of a request given up decides nothing: where asking costs nothing
// (a list, a size, the status, the setup image, a Play), the waiting request
// is asked again at once, so that the answers that follow can only be the
// wait's own; where it may not be safe (a firmware step), the wait ends and
// the owner says that the answer cannot be placed. An answer while nothing of
// its kind is awaited changes nothing shown. Every answer uses up at least
// one request; nothing is forgotten by a timer, only when the session ends.
//
// A wait has a bound, counted from the operator's question: a recorder that
// keeps the session up but never answers is then told (the session gives up
// its own kinds, a window those it waits for). The request given up stays a
// possible answerer.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// A stretch of recorder seconds [from, to): what a request asked for, or
// what the records of an answer cover.
struct OwedSpan
{
    bool known = false;
    std::uint32_t from = 0, to = 0;
};

class COwedAnswers
{
public:
    using Clock = std::chrono::steady_clock;
    enum Kind
    {
        // Owed to no window: the session gives them up itself.
        Play,       // PLAY_ON_REQ
        SetupImage, // DB_INFO_REQ, owed until the last fragment of its image
                    // The remote search window's: it gives them up as it waits.
        PlayMonth,  // PLAY_INFO_MONTH_REQ
        TransMonth, // TRANS_INFO_MONTH_REQ
        PlayDay,    // PLAY_INFO_DAY_REQ
        TransDay,   // TRANS_INFO_DAY_REQ
        Event,      // EVENT_INFO_REQ, EVENT_TIME_REQ
        Log,        // LOG_INFO_REQ
        Size,       // TRANS_ON_REQ
        Status,     // STATUS_INFO_REQ
                    // The firmware window's, one per step of a component.
        FwReply,    // FW_UPDATE_REQ: FW_UPDATE_ACK or NACK
        FwReceipt,  // the image's last FW_DATA: FW_DATA_RX_DONE or FAIL
        FwWriteEnd, // FW_DATA_RX_DONE: FW_UPDATE_DONE or FAIL
        kKinds,
    };
    static constexpr std::size_t kSessionKinds = SetupImage + 1;

    using Span = OwedSpan;
    // What a request asked: its message and body (the question), what its
    // answer can be told by (the day of a day request, the period of a ranged
    // event request), and the owner's name for it (a firmware row).
    struct Asked
    {
        static constexpr std::size_t kBodyKept = 56; // the longest request placed
        std::uint16_t id = 0;
        std::uint16_t length = 0;
        std::array<std::uint8_t, kBodyKept> body{};
        Span span;
        std::uint64_t tag = 0;

        bool SameQuestion(const Asked& other) const;
    };
    // What a request asks, from its message.
    static Asked AskedBy(std::uint16_t msgId, const void* payload, std::size_t length);
    // What a list of intervals (start, end inclusive) covers; unknown when empty.
    static Span Covered(std::uint32_t firstStart, std::uint32_t lastEnd, bool any);

    // The kind of answer a request is owed (false: none placed).
    static bool KindOfRequest(std::uint16_t msgId, Kind& kind);
    // The kind of request a message of the recorder answers or refuses.
    static bool KindOfReply(std::uint16_t msgId, Kind& kind);
    // Whether a request of `kind` may be sent again on its wait's behalf.
    // A firmware step may not: the recorder may take its image twice.
    static bool AskedAgain(Kind kind) { return kind < FwReply; }

    // Where an answer is placed.
    enum class Placed
    {
        Own,      // the wait's: act on it now
        Unplaced, // the wait's or a request's given up: it decides nothing
        Late,     // a request's given up, or nobody waits: it changes nothing
        Unasked,  // nothing on the wire can have produced it: nothing used up
    };
    struct Placement
    {
        Placed placed = Placed::Unasked;
        // Unplaced: the waiting request to send again (its repeat is owed
        // already; AgainNotSent if it cannot go). False: the wait has ended
        // (a kind not asked again) and its owner tells it.
        bool askAgain = false;
        // Own: the wait's request. Late: the request it answered, when only
        // one question can have produced it (`certain`).
        Asked asked;
        bool certain = false;
    };
    Placement Place(Kind kind, Span covers = Span());

    // How long an answer of `kind` is awaited; 30 seconds unless set.
    void SetBound(Kind kind, std::chrono::milliseconds bound);
    std::chrono::milliseconds Bound(Kind kind) const;

    // A request of `kind` goes out: a new wait from `now`. An earlier wait of
    // the kind ends in its favour; its requests stay possible answerers.
    void Owe(Kind kind, const Asked& asked, Clock::time_point now);
    // The answer just placed is followed by one of `kind` (an image's receipt
    // by the end of its writing): owed before everything asked after it, and
    // awaited (a new wait from `now`) or not (the writing of an image whose
    // receipt came late).
    void OweAfterAnswer(Kind kind, const Asked& asked, bool awaited, Clock::time_point now);
    // The request just owed could not be sent after all.
    void Withdraw(Kind kind);
    // The repeat Place asked for could not be sent.
    void AgainNotSent(Kind kind);

    // The owner's wait for `kind` passed its bound.
    enum class WaitEnd
    {
        NotAwaited, // nothing of the kind is awaited
        GivenUp,    // given up: its answer changes nothing from here on
        NotDue,     // its bound has not passed yet (`left` of it is left)
    };
    WaitEnd GiveUp(Kind kind, Clock::time_point now, Clock::duration* left = nullptr);
    // The owner goes (a window closes, Cancel): its wait ends. True when
    // something was awaited.
    bool Abandon(Kind kind);
    bool Awaited(Kind kind) const;
    // Something of `kind` may still be answered.
    bool Outstanding(Kind kind) const;
    // How many requests of `kind` may still be answered.
    std::size_t OnTheWire(Kind kind) const;

    // The session's own kinds past their bound: given up from here on.
    std::vector<Kind> GiveUpOverdue(Clock::time_point now);
    // When the next of the session's own kinds falls due
    // (Clock::time_point::max() for none).
    Clock::time_point NextDue() const;
    // The session ended: nothing is owed any more.
    void Clear();

private:
    struct Request
    {
        Kind kind;
        std::uint32_t wait; // the wait it was asked for (0: none)
        Asked asked;
    };
    struct Wait
    {
        std::uint32_t waiting = 0; // the wait open now (0: none)
        std::uint32_t last = 0;
        Asked asked;
        Clock::time_point deadline{};
        std::chrono::milliseconds bound{std::chrono::seconds(30)};
    };
    // The line `kind`'s requests wait in: the firmware steps share one.
    static std::size_t LineOf(Kind kind) { return kind >= FwReply ? FwReply : kind; }
    void Open(Kind kind, const Asked& asked, Clock::time_point now);

    mutable std::mutex m_lock;
    std::array<std::vector<Request>, kKinds> m_lines; // in the order sent
    std::array<Wait, kKinds> m_waits;
};
