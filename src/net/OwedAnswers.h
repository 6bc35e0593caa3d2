// Answers of the recorder that no window waits for itself: a Play's (its
// search window closes as the request leaves) and the setup image's (its
// window opens only on the answer). A recorder that keeps the session up but
// never answers one would hold it for good: live view refused while the Play
// is pending, every window that needs the setup exchange over refused while
// the image is awaited. Each is owed for a bound, then given up (the session
// tells the operator), and its late answer acts on nothing.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

class COwedAnswers
{
public:
    using Clock = std::chrono::steady_clock;
    enum Kind
    {
        Play,       // PLAY_ON_REQ
        SetupImage, // DB_INFO_REQ
        kKinds,
    };

    // The request went out: its answer is owed from `now`.
    void Owe(Kind kind, Clock::time_point now);
    // Its answer or refusal came: false when the request had been given up
    // (the answer is late and acts on nothing). The wire carries no request
    // number, so an answer counts as late until that request is sent again.
    bool Paid(Kind kind);
    // Those owed for `bound` or longer by `now`: given up from here on.
    std::vector<Kind> GiveUpOverdue(Clock::time_point now, std::chrono::milliseconds bound);
    // When the next one owed falls due (Clock::time_point::max() for none).
    Clock::time_point NextDue(std::chrono::milliseconds bound) const;
    // The session ended: nothing is owed any more.
    void Clear();

private:
    mutable std::mutex m_lock;
    std::array<bool, kKinds> m_owed{};
    std::array<bool, kKinds> m_late{};
    std::array<Clock::time_point, kKinds> m_since{};
};
