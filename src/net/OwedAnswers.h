// The answers the recorder owes the session, and whose each answer is.
//
// The recorder answers the requests of a kind in the order it was asked, may
// leave one unanswered or answer it late, and its answer names no request.
// So a kind's line carries requests of one question at a time: an answer of
// the kind is then the answer of that question, whichever of its requests it
// answers, and is placed on the oldest by order alone. A request is owed from
// when it is sent until its answer comes or its lifetime ends. Another
// question of the kind asked meanwhile waits until every owed request has
// ended, then goes by itself (the session sends it, ReleaseWaiting); a newer
// question takes a waiting one's place. The same question asked again goes
// out at once beside the owed ones: every answer that comes answers it.
//
// A wait is the operator's question: it opens as it is asked (sent, or
// waiting its turn), is answered by the first answer of its question, and is
// told unanswered once its bound has passed after its request went out. Its
// requests stay owed then: their answer, if it comes, is late, and its owner
// shows it only while it still shows that question. An answer with nothing of
// its kind owed is nobody's.
//
// The steps of a firmware upgrade (the request, the image's receipt, the end
// of its writing) are one conversation answered in order: their requests
// share one line, the answer of a step ends the steps asked before it (the
// recorder answered them, or never will), and each step's kind of answer
// (which names the step) carries one row's question at a time.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class COwedAnswers
{
public:
    using Clock = std::chrono::steady_clock;
    enum Kind
    {
        // The session's own, and the remote search window's: the session
        // tells them unanswered at their bound.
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
    // The kinds the session tells unanswered itself (the firmware window its own).
    static constexpr std::size_t kSessionKinds = FwReply;

    // What a request asks: its message and body (the question), the stretch
    // of recorder seconds [from, to) it asks about where it asks one (a day,
    // an event range), and the owner's name for it (a firmware row's window).
    struct Asked
    {
        static constexpr std::size_t kBodyKept = 56; // the longest request placed
        std::uint16_t id = 0;
        std::uint16_t length = 0;
        std::array<std::uint8_t, kBodyKept> body{};
        bool spanKnown = false;
        std::uint32_t from = 0, to = 0;
        std::uint64_t tag = 0;

        bool SameQuestion(const Asked& other) const;
        // A record of [start, end] (inclusive) lies wholly outside the
        // stretch asked: the answer that carries it is not this question's.
        bool Excludes(std::uint32_t start, std::uint32_t end) const;
    };
    // What a request asks, from its message.
    static Asked AskedBy(std::uint16_t msgId, const void* payload, std::size_t length);

    // The kind of answer a request is owed (false: none placed).
    static bool KindOfRequest(std::uint16_t msgId, Kind& kind);
    // The kind of request a message of the recorder answers or refuses.
    static bool KindOfReply(std::uint16_t msgId, Kind& kind);

    // How long an answer of `kind` is awaited; 30 seconds unless set.
    void SetBound(Kind kind, std::chrono::milliseconds bound);
    std::chrono::milliseconds Bound(Kind kind) const;
    // How long after it went out a request is owed: twice its bound. An
    // answer comes within the bound but from a recorder under strain, which
    // is still placed for as long again; and a question asked after a loss
    // waits for it at most one bound after its owner was told.
    static constexpr int kLifetimeBounds = 2;
    std::chrono::milliseconds Lifetime(Kind kind) const;
    // The most requests of one question a line owes at once (the same
    // question asked again past them waits like another).
    static constexpr std::size_t kOwedKept = 8;

    // A question of `kind` asked: it goes out through `send` (which writes
    // it to the socket and says whether it left) now, owed on its line in
    // the order of the wire, when nothing of another question is owed there;
    // else it waits its turn. Either way a new wait (`wait`, 0 when the
    // request did not leave), which ends an earlier wait of the kind. No
    // `send`: owed as if it had left (a firmware image stopped part way,
    // whose receipt the recorder may still send).
    struct Asking
    {
        std::uint32_t wait = 0;
        bool waits = false; // not sent yet: another question is owed
    };
    Asking Ask(Kind kind, const Asked& asked, Clock::time_point now, const std::function<bool()>& send);
    // The questions whose turn has come (every owed request of their line
    // has ended) go out through `send`, each owed as it leaves, in the order
    // of the wire: the waits opened. A question that did not leave ends its
    // wait (its owner is told as for a request that never left).
    struct Released
    {
        Kind kind;
        std::uint32_t wait;
        bool sent;
    };
    std::vector<Released> ReleaseWaiting(Clock::time_point now,
                                         const std::function<bool(Kind, const Asked&)>& send);

    // Whose an answer is.
    enum class Placed
    {
        Own,     // the question the wait asks: act on it (`again`: its wait was answered already)
        Late,    // a question whose wait was told unanswered or left: `asked` says which
        Dropped, // nothing of the kind owed, or what it carries rules out the question owed
    };
    struct Placement
    {
        Placed placed = Placed::Dropped;
        bool again = false;
        std::uint32_t wait = 0;
        Asked asked;
    };
    // An answer of `kind` that came at `now`; `fits`, where the answer
    // carries what was asked (a day's or an event range's records), says
    // whether it can answer the question owed: one that cannot ends nothing.
    Placement Place(Kind kind, Clock::time_point now,
                    const std::function<bool(const Asked&)>& fits = std::function<bool(const Asked&)>());
    // The answer just placed is followed by one of `kind` (an image's receipt
    // by the end of its writing): owed before everything asked after it, and
    // awaited (a new wait from `now`) or not (the writing of an image whose
    // receipt came late).
    void OweAfterAnswer(Kind kind, const Asked& asked, bool awaited, Clock::time_point now);

    // The owner's wait for `kind` passed its bound.
    enum class WaitEnd
    {
        NotAwaited, // nothing of the kind is awaited
        GivenUp,    // told unanswered: its answer is late from here on
        NotDue,     // its bound has not passed yet (`left` of it is left)
    };
    WaitEnd GiveUp(Kind kind, Clock::time_point now, Clock::duration* left = nullptr);
    // The waits of the session's kinds past their bound, told unanswered.
    struct Overdue
    {
        Kind kind;
        std::uint32_t wait;
    };
    std::vector<Overdue> GiveUpOverdue(Clock::time_point now);
    // When the keep-alive thread is to look next: the nearest bound of a
    // wait of the session's kinds, or the end of the owed requests a
    // question waits for (Clock::time_point::max() for none).
    Clock::time_point NextDue() const;
    // The owner goes (a window closes): its wait ends, a question of it
    // waiting its turn is dropped; what was sent stays owed. True when
    // something was awaited.
    bool Abandon(Kind kind);
    // The session ended: nothing is owed any more.
    void Clear();

    // A request of `kind` was sent and its wait is open (0: none).
    std::uint32_t Waiting(Kind kind) const;
    bool Awaited(Kind kind) const { return Waiting(kind) != 0; }
    // A question of `kind` waits its turn: how long at most until it goes.
    std::optional<Clock::duration> WaitsFor(Kind kind, Clock::time_point now) const;
    // How many requests of `kind` are owed.
    std::size_t Owed(Kind kind) const;

private:
    struct Request
    {
        Kind kind;
        std::uint32_t wait; // the wait it was sent for (0: none)
        Clock::time_point sent;
        Asked asked;
    };
    // A kind's line (the firmware steps share one): the owed requests, of
    // one question a kind, and the question waiting its turn.
    struct Line
    {
        std::vector<Request> owed; // in the order sent
        bool waiting = false;
        Kind waitingKind = Play;
        Asked waitingAsked;
        std::uint32_t waitingWait = 0;
    };
    struct Wait
    {
        enum class State
        {
            None,
            Queued,   // asked, waits its turn
            Open,     // sent, its answer awaited
            Answered, // its answer came: a further one of its question is the newest
            Told,     // told unanswered: an answer of its question is late
        };
        State state = State::None;
        std::uint32_t id = 0, last = 0;
        Asked asked;
        Clock::time_point deadline{};
        std::chrono::milliseconds bound{std::chrono::seconds(30)};
    };
    static std::size_t LineOf(Kind kind) { return kind >= FwReply ? FwReply : kind; }
    std::chrono::milliseconds LifeOf(Kind kind) const { return m_waits[kind].bound * kLifetimeBounds; }
    // Lets go the requests whose lifetime has ended.
    void Expire(Line& line, Clock::time_point now);
    // Whether `asked` may go on `line` beside what is owed of its kind.
    static bool Free(const Line& line, Kind kind, const Asked& asked);
    // When the last owed request of `kind` on a line ends.
    Clock::time_point FreeAt(const Line& line, Kind kind) const;
    std::uint32_t OpenWait(Kind kind, const Asked& asked);
    // The question waiting on `line` goes (a newer one, or its owner did).
    void DropWaiting(Line& line);

    // Held while a request is put on its line and written to the socket.
    std::mutex m_order;
    mutable std::mutex m_lock;
    std::array<Line, kKinds> m_lines;
    std::array<Wait, kKinds> m_waits;
};
