// The answers the recorder owes the session. The recorder answers requests in
// the order it was asked, and an answer names no request: which request an
// answer belongs to is known only by counting. Per kind of request the session
// keeps whether an answer is awaited now (and since when), and how many
// requests of that kind were given up and are still to be answered: that many
// answers of the kind come late and act on nothing before the next one is the
// awaited answer. A request is owed as it leaves, whoever sends it, so that its
// answer is never counted before it; the counts are forgotten when the session
// ends.
//
// A recorder that keeps the session up but never answers a request would
// otherwise hold things up for good: live view refused while a Play is
// pending, every window that needs the setup exchange over refused while the
// image is awaited, the search window waiting. Each wait is given up after a
// bound (the session tells the operator of its own, the search window of
// its requests).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class COwedAnswers
{
public:
    using Clock = std::chrono::steady_clock;
    enum Kind
    {
        // Owed to no window: the session gives them up itself.
        Play,       // PLAY_ON_REQ
        SetupImage, // DB_INFO_REQ
        // The remote search window's: it gives them up as it waits.
        Month,  // PLAY_ or TRANS_INFO_MONTH_REQ
        Day,    // PLAY_ or TRANS_INFO_DAY_REQ
        Event,  // EVENT_INFO_REQ, EVENT_TIME_REQ
        Log,    // LOG_INFO_REQ
        Size,   // TRANS_ON_REQ
        Status, // STATUS_INFO_REQ
        kKinds,
    };
    static constexpr std::size_t kSessionKinds = SetupImage + 1;

    // The kind of answer a request is owed (false: none counted).
    static bool KindOfRequest(std::uint16_t msgId, Kind& kind);
    // The kind of request a message of the recorder answers or refuses.
    static bool KindOfReply(std::uint16_t msgId, Kind& kind);

    // A request of `kind` goes out: its answer is awaited from `now`.
    void Owe(Kind kind, Clock::time_point now);
    // The request could not be sent after all.
    void Withdraw(Kind kind);
    // An answer or refusal of `kind` came: false when it is the late answer
    // of a request given up (one fewer is still to come).
    bool Paid(Kind kind);
    // The wait for `kind` is given up: true when its answer was still
    // awaited (it is counted late from here on).
    bool GiveUp(Kind kind);
    bool Awaited(Kind kind) const;
    // An answer of `kind` is awaited or still to come late.
    bool Outstanding(Kind kind) const;
    // The session's own kinds owed for `bound` or longer by `now`: given up
    // from here on.
    std::vector<Kind> GiveUpOverdue(Clock::time_point now, std::chrono::milliseconds bound);
    // When the next of the session's own kinds falls due
    // (Clock::time_point::max() for none).
    Clock::time_point NextDue(std::chrono::milliseconds bound) const;
    // The session ended: nothing is owed any more.
    void Clear();

private:
    mutable std::mutex m_lock;
    std::array<bool, kKinds> m_awaited{};
    std::array<unsigned, kKinds> m_late{};
    std::array<Clock::time_point, kKinds> m_since{};
};
