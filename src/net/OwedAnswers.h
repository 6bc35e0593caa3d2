// The answers the recorder owes the session, and where each answer that comes
// is placed.
//
// The recorder answers the requests of a kind in the order it was asked, may
// leave one unanswered, and its answer names no request. So per kind the
// session keeps every request still on the wire that may yet be answered, in
// the order sent (a request is put on its line and written to the socket as
// one step, so the line's order is the wire's), each with what it asked and
// when it last went out. A wait is the operator's question: the newest
// request of a kind opens one (an earlier wait of the kind ends), and the
// session may ask it again once on the wait's behalf, which counts the wait's
// bound again from the repeat.
//
// The session keeps the ways the recorder may have answered so far that agree
// with every answer placed: which requests an answer used up (its own, and
// those before it, passed over). An answer is placed in each way on any
// request after those used up that can have produced it: where it carries
// what was asked (the times of a day or event list), only on requests it
// fits. A recorder may send a given-up request's answer twice while the next
// request of the kind waits: that copy is one more way.
//
// A doubt ends. A request not answered within its lifetime (three bounds)
// after it last went out is gone for good, and the ways and copies resting on
// it end with it. Ways that still differ a lifetime after the oldest request
// they differ on went out end too: the recorder is taken to have answered in
// order and lost what did not come (each repeat would otherwise keep a way
// "one answer behind" alive on fresh requests). A wait that ended unclear on
// a copy ends the doubt it came from: from the next question of the kind on,
// every request asked before is taken as answered or lost, and the recorder
// as answering in order. A wait that reaches its bound holding an answer that
// may have been its own is unclear, never unanswered. The ways, copies and
// requests kept are few and bounded whatever the session.
//
// An answer decides when in every way it answers the wait's question (a
// request given up that asked the same counts: its answer is an answer to
// the question shown): it is the wait's, and acts at once. One that in some
// way answers another question decides nothing: where asking costs nothing
// (a list, a size, the status, the setup image, a Play), the wait's question
// is asked again, once a wait, so that the answers that follow tell; where
// the only other way is a copy and the repeat was spent, the wait ends and
// its owner says that the answer is unclear; where it may not be safe (a
// firmware step), the wait ends and the owner says that the answer cannot be
// placed. An answer that in every way answers one question asked by a
// request given up is late: its owner shows it only while the operator still
// looks at that question. What a list, the status or the setup image says may
// change between two askings (a log grows): an answer of the question just
// answered that says other than what was shown, while no other question of
// the kind was asked since, is the newest answer, and its owner shows it.
//
// The steps of a firmware upgrade are one conversation answered in the order
// asked: the request, the image's receipt, the end of its writing. Their
// requests are kept in one line, placed on the first that may have produced
// an answer, and the kind of an answer (which step it ends) is what it
// carries: a step of a component given up that comes before the answer's
// own kind went unanswered.
//
// A wait has a bound, counted from the operator's question or its repeat: a
// recorder that keeps the session up but never answers is then told (the
// session gives up the waits of every kind it may ask again; the firmware
// window its own).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// A stretch of recorder seconds [from, to): what a request asked for, or
// what the records of an answer cover.
struct OwedSpan
{
    bool known = false;
    std::uint32_t from = 0, to = 0;
};

// What an answer says, as one number: two answers that say the same give the
// same. Unknown for an answer that says nothing beyond its arrival (a Play's).
struct OwedCarried
{
    bool known = false;
    std::uint64_t value = 0;

    // The message and the bytes it carries.
    static OwedCarried Of(std::uint16_t msgId, const void* bytes, std::size_t length);
    // Another part of the same answer added.
    OwedCarried& Add(const void* bytes, std::size_t length);
};

class COwedAnswers
{
public:
    using Clock = std::chrono::steady_clock;
    enum Kind
    {
        // The session's own, and the remote search window's: the session
        // gives them up at their bound, asks them again once a wait.
        Play,       // PLAY_ON_REQ
        SetupImage, // DB_INFO_REQ, owed until the last fragment of its image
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
    // The kinds the session gives up itself (the firmware window gives up its own).
    static constexpr std::size_t kSessionKinds = FwReply;

    using Span = OwedSpan;
    using Carried = OwedCarried;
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
        Unplaced, // the wait's or another question's: it decides nothing
        Unclear,  // the wait's or the copy of another's, no repeat left to tell: the wait ends, told
        Late,     // a request's given up, or nobody waits: it changes nothing
        Unasked,  // nothing on the wire can have produced it: nothing used up
    };
    struct Placement
    {
        Placed placed = Placed::Unasked;
        // Unplaced: the wait's question is to be asked again now (AskAgain
        // with `wait`). False: asked again already, or of a kind not asked
        // again the wait has ended, and its owner tells it.
        bool askAgain = false;
        std::uint32_t wait = 0;
        // Own, Unclear: the wait's question (Own after its wait ended: the
        // newest answer of the question just answered). Late: the question of
        // the requests it may answer, when they all ask one and it cannot be
        // a copy of another's (`certain`).
        Asked asked;
        bool certain = false;
    };
    // An answer of `kind` that came at `now`.
    Placement Place(Kind kind, Clock::time_point now, Span covers = Span(), Carried carried = Carried());

    // How long an answer of `kind` is awaited; 30 seconds unless set.
    void SetBound(Kind kind, std::chrono::milliseconds bound);
    std::chrono::milliseconds Bound(Kind kind) const;
    // How long after it last went out a request may still be answered: its
    // answer is taken as lost from then on.
    static constexpr int kLifetimeBounds = 3;
    std::chrono::milliseconds Lifetime(Kind kind) const;

    // What is kept for `kind`, to see it stays bounded: requests on its
    // line, ways, and copies over all ways.
    struct Kept
    {
        std::size_t requests = 0, ways = 0, copies = 0;
    };
    Kept KeptFor(Kind kind) const;
    // The most of each that is ever kept.
    static constexpr std::size_t kLineKept = 48;
    static constexpr std::size_t kWaysKept = 8;
    static constexpr std::size_t kCopiesKept = 4;
    // An answer this soon after its request went out was answered at once.
    static constexpr int kAtOnceDivisor = 10; // of the bound

    // A request of `kind` goes out through `send` (which writes it to the
    // socket and says whether it left): a new wait from `now`, owed on its
    // line in the order of the wire. An earlier wait of the kind ends in its
    // favour; its requests stay possible answerers. The wait opened, 0 (and
    // nothing owed) when it did not leave: known before any answer of it can
    // be placed, so its owner never has to read it after the send.
    std::uint32_t Ask(Kind kind, const Asked& asked, Clock::time_point now,
                      const std::function<bool()>& send);
    // The same without a socket: owed as if it had left.
    void Owe(Kind kind, const Asked& asked, Clock::time_point now);
    // The wait `wait` asked again through `send`, in the order of the wire,
    // as Place said: only while it still waits and was not asked again
    // already. Its bound is counted again from `now`. False when nothing left.
    bool AskAgain(Kind kind, std::uint32_t wait, Clock::time_point now,
                  const std::function<bool(const Asked&)>& send);
    // The answer just placed is followed by one of `kind` (an image's receipt
    // by the end of its writing): owed before everything asked after it, and
    // awaited (a new wait from `now`) or not (the writing of an image whose
    // receipt came late).
    void OweAfterAnswer(Kind kind, const Asked& asked, bool awaited, Clock::time_point now);

    // The owner's wait for `kind` passed its bound.
    enum class WaitEnd
    {
        NotAwaited, // nothing of the kind is awaited
        GivenUp,    // given up: its answer changes nothing from here on
        Unclear,    // given up holding an answer that may be a copy of another's
        NotDue,     // its bound has not passed yet (`left` of it is left)
    };
    WaitEnd GiveUp(Kind kind, Clock::time_point now, Clock::duration* left = nullptr);
    // The owner goes (a window closes, Cancel): its wait ends. True when
    // something was awaited.
    bool Abandon(Kind kind);
    bool Awaited(Kind kind) const;
    // The wait open now (0: none), and what it asks.
    std::uint32_t Waiting(Kind kind) const;
    Asked WaitQuestion(Kind kind) const;
    // Something of `kind` may still be answered.
    bool Outstanding(Kind kind) const;
    // How many requests of `kind` may still be answered.
    std::size_t OnTheWire(Kind kind) const;
    // How many of them an answer already taken may have answered.
    std::size_t PerhapsAnswered(Kind kind) const;

    // A wait of the session's kinds past its bound, given up.
    struct Overdue
    {
        Kind kind;
        std::uint32_t wait;
        bool unclear; // it held an answer that may be a copy of another's
    };
    std::vector<Overdue> GiveUpOverdue(Clock::time_point now);
    // When the next of the session's kinds falls due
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
        std::uint64_t serial = 0;
        std::uint64_t question = 0; // its question, as one number
        // Its wait ended without an answer: an answer of it is late, and
        // may come twice.
        bool givenUp = false;
        Clock::time_point sent{}; // when it went out
    };
    struct Wait
    {
        std::uint32_t waiting = 0; // the wait open now (0: none)
        std::uint32_t last = 0;
        Asked asked;
        std::uint64_t question = 0;
        Clock::time_point deadline{};
        std::chrono::milliseconds bound{std::chrono::seconds(30)};
        bool repeated = false; // asked again once already
        // An answer came that was its own unless it was the copy of
        // another's: the bound then says that its answer is unclear.
        bool copyDoubt = false;
        bool copyOnly = false; // the doubt held is a copy's
        // The question last answered as a wait's own, and what it said,
        // until the next question of the kind: a newer answer of it is shown.
        std::uint32_t shown = 0;
        std::uint64_t shownQuestion = 0, shownValue = 0;
        bool shownKnown = false;
    };
    // One way the recorder may have answered so far, consistent with every
    // answer placed: the requests up to `after` are used up (answered, or
    // passed over), and the answers of given-up requests in `copyable` may
    // still come once more (while the next request of the kind waits, and
    // within their request's lifetime).
    struct Copyable
    {
        std::uint64_t value;
        std::uint64_t question;
        Asked asked;
        // The wait that comes next after it: a copy comes while the next
        // request of the kind waits, not after that wait has ended.
        std::uint32_t within;
        Clock::time_point until;
    };
    struct Hypothesis
    {
        std::uint64_t after = 0;
        std::vector<Copyable> copyable;
        // When an answer last came in this way later than at once after
        // its request went out (the epoch: never).
        Clock::time_point lateAt{};
    };
    // A line's doubt: whether it is over from the next question on, and
    // since when the ways have differed. A doubt lives no longer than a
    // request where the recorder answers at once: each repeat may keep a way
    // "one answer behind" alive on fresh requests, so the requests' own
    // lifetimes alone would never end it. A recorder that answered late
    // within the last lifetime keeps its doubt: its answers still come.
    struct Doubt
    {
        bool ended = false;        // the next question heals
        bool open = false;         // the ways differ
        Clock::time_point since{}; // when the oldest request they differ on went out
    };
    // The line `kind`'s requests wait in: the firmware steps share one.
    static std::size_t LineOf(Kind kind) { return kind >= FwReply ? FwReply : kind; }
    static std::uint64_t QuestionOf(const Asked& asked);
    std::chrono::milliseconds LifeOf(Kind kind) const { return m_waits[kind].bound * kLifetimeBounds; }
    void Open(Kind kind, const Asked& asked, Clock::time_point now);
    void EndWait(Kind kind, bool answered);
    // The wait ends at its bound holding answers that may be a copy or
    // another question's.
    void EndUnclear(Kind kind, Clock::time_point now);
    // The way that used up the most.
    std::vector<Hypothesis>::iterator Most(std::size_t line);
    // In the way that used up the most, every answer of the last lifetime
    // came at once after its request went out.
    bool AnsweredAtOnce(std::size_t line, Clock::time_point now);
    void Push(Kind kind, std::uint32_t wait, const Asked& asked, std::uint64_t serial, Clock::time_point now);
    void Unpush(Kind kind, std::uint64_t serial);
    // A firmware step's answer: the first request that may have produced it.
    Placement PlaceStep(Kind kind);
    // Keeps the ways within bounds, and lets go the requests every way has used up.
    void Settle(std::size_t line);
    // Lets go what is older than its lifetime, and ends a doubt that outlived it.
    void Expire(std::size_t line, Clock::time_point now);
    // Notes when the ways came to differ (`oldest`: the first request that
    // was on the line before the answer that split them).
    void NoteDoubt(std::size_t line, Clock::time_point oldest);
    // The requests up to `serial` are used up in every way.
    void UseUpTo(std::size_t line, std::uint64_t serial);
    // The doubt is over: every request asked so far is taken as answered or
    // lost, and the recorder as answering in order from here.
    void Heal(std::size_t line);

    // Held while a request is put on its line and written to the socket.
    std::mutex m_order;
    mutable std::mutex m_lock;
    std::uint64_t m_nSerial = 0;
    std::array<std::vector<Request>, kKinds> m_lines; // in the order sent
    std::array<std::vector<Hypothesis>, kKinds> m_ways;
    std::array<Wait, kKinds> m_waits;
    std::array<Doubt, kKinds> m_doubts;
};
