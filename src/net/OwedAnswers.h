// The answers the recorder owes the session. The recorder answers requests in
// the order it was asked, and an answer names no request: which request an
// answer belongs to is known by counting, and where an answer carries what
// was asked (the times of a day or event list), by that. Per kind of request
// the session keeps the requests of that kind still on the wire, in the
// order sent: at most one awaited (the newest; a second request of a kind
// takes the place of the first, whose answer is then late), and before it
// those given up whose answer may still come. A request is owed as it
// leaves, whoever sends it, so that its answer is never counted before it;
// everything is forgotten when the session ends.
//
// A request given up need not be answered at all (a recorder that lost it,
// a calculation withdrawn by Cancel). So an answer that comes while one is
// awaited and others were given up before it is held aside rather than
// dropped: a further answer of the kind shows that the held one was late
// (the awaited request's answer is always the last); if the awaited
// request's own bound ends first, the held one was its own and is used
// then. A request given up is still expected for one more bound after it was
// given up; then its answer is taken for lost. So one lost answer costs at
// most the request it belonged to, and what is believed owed heals within
// two bounds.
//
// A recorder that keeps the session up but never answers a request would
// otherwise hold things up for good: live view refused while a Play is
// pending, every window that needs the setup exchange over refused while the
// image is awaited, the search window waiting. Each wait is given up after a
// bound (the session gives up its own kinds; a window gives up its requests,
// as it waits, and whatever it still awaited when it goes).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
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
        Month,  // PLAY_ or TRANS_INFO_MONTH_REQ
        Day,    // PLAY_ or TRANS_INFO_DAY_REQ
        Event,  // EVENT_INFO_REQ, EVENT_TIME_REQ
        Log,    // LOG_INFO_REQ
        Size,   // TRANS_ON_REQ
        Status, // STATUS_INFO_REQ
                // The firmware window's, one per step of a component.
        FwReply,    // FW_UPDATE_REQ: FW_UPDATE_ACK or NACK
        FwReceipt,  // the image's last FW_DATA: FW_DATA_RX_DONE or FAIL
        FwWriteEnd, // FW_DATA_RX_DONE: FW_UPDATE_DONE or FAIL
        kKinds,
    };
    static constexpr std::size_t kSessionKinds = SetupImage + 1;

    using Span = OwedSpan;
    // What a request asks for, where its answer can tell: the day of a day
    // request, the period of a ranged event request.
    static Span AskedBy(std::uint16_t msgId, const void* payload, std::size_t length);
    // What a list of intervals (start, end inclusive) covers; unknown when empty.
    static Span Covered(std::uint32_t firstStart, std::uint32_t lastEnd, bool any);

    // What an answer is found to be.
    enum class Verdict
    {
        Own,     // the awaited request's: act on it now
        Held,    // may be the awaited request's: kept aside (see Answer)
        Late,    // a request given up: it acts on nothing
        Unasked, // nothing of its kind is owed
    };
    struct Outcome
    {
        Verdict verdict = Verdict::Unasked;
        // An answer held before this one was found late.
        bool heldWasLate = false;
    };
    // What a held answer does once it is found to be the awaited one's.
    using Release = std::function<void()>;

    // The kind of answer a request is owed (false: none counted).
    static bool KindOfRequest(std::uint16_t msgId, Kind& kind);
    // The kind of request a message of the recorder answers or refuses.
    static bool KindOfReply(std::uint16_t msgId, Kind& kind);

    // How long an answer of `kind` is awaited (and a given-up one still
    // expected); 30 seconds unless set.
    void SetBound(Kind kind, std::chrono::milliseconds bound);
    std::chrono::milliseconds Bound(Kind kind) const;

    // A request of `kind` goes out: its answer is awaited from `now`. An
    // earlier request of the kind still awaited is given up in its favour.
    void Owe(Kind kind, Clock::time_point now, Span asked = Span());
    // An answer of `kind` is to come for a request that was given up (the
    // late receipt of a firmware image is followed by its writing's end).
    void OweLate(Kind kind, Clock::time_point now);
    // The request just owed could not be sent after all.
    void Withdraw(Kind kind);
    // A whole answer or refusal of `kind` came, covering `span`. Held: the
    // ledger keeps `own` and runs nothing; ReleaseDue hands it back once the
    // awaited request's bound has ended without a further answer.
    Outcome Answer(Kind kind, Clock::time_point now, Span span, Release own);
    // An answer of `kind` in several parts begins: one held before it was late.
    void AnswerBegins(Kind kind);
    // What follows an answer of `kind` held aside (the end of a firmware
    // image's writing after its receipt) waits behind it: `then` runs after
    // it if it is released, and goes with it if it is found late. False when
    // nothing of `kind` is held.
    bool Behind(Kind kind, Release then);

    // The owner's wait for `kind` passed its bound.
    enum class WaitEnd
    {
        NotAwaited, // nothing of the kind is awaited
        GivenUp,    // given up: its answer is late from here on
        Answered,   // an answer is held for it, released by ReleaseDue
        NotDue,     // its bound has not passed yet (`left` of it is left)
    };
    WaitEnd GiveUp(Kind kind, Clock::time_point now, Clock::duration* left = nullptr);
    // The owner goes: what it still awaits is given up, a held answer too.
    // True when something was awaited.
    bool Abandon(Kind kind, Clock::time_point now);
    bool Awaited(Kind kind) const;
    // Something of `kind` is on the wire: awaited, or given up and expected.
    bool Outstanding(Kind kind) const;

    // The session's own kinds past their bound with nothing held: given up
    // from here on.
    std::vector<Kind> GiveUpOverdue(Clock::time_point now);
    // When the next of the session's own kinds falls due
    // (Clock::time_point::max() for none).
    Clock::time_point NextDue() const;
    // Held answers whose awaited request's bound has ended: theirs, to run.
    std::vector<Release> ReleaseDue(Clock::time_point now);
    // When the next held answer falls due (Clock::time_point::max() for none).
    Clock::time_point NextRelease() const;
    // The session ended: nothing is owed any more.
    void Clear();

private:
    struct Request
    {
        Clock::time_point deadline; // of its own wait
        bool givenUp = false;
        Clock::time_point expires; // given up: its answer no longer expected
        Span asked;
    };
    struct Ledger
    {
        std::deque<Request> wire; // given up first, the awaited one last
        std::optional<Release> held;
        std::chrono::milliseconds bound{std::chrono::seconds(30)};

        bool Awaits() const { return !wire.empty() && !wire.back().givenUp; }
        void Prune(Clock::time_point now);
        // The held answer was late: one request given up is answered.
        void DropHeld();
    };
    static void Fold(Ledger& l, Clock::time_point now);

    mutable std::mutex m_lock;
    std::array<Ledger, kKinds> m_ledgers;
};
