// The recorder's silence, judged on the connection itself: time in which our
// side could take the recorder's bytes and none arrived. Whatever our own
// disk does (a download's writer holding the receive thread back) neither
// hides a recorder that stopped sending nor counts against one that waits
// for us.
#pragma once

#include "platform/TcpSocket.h"

#include <algorithm>
#include <chrono>

class CPeerSilence
{
public:
    using Clock = std::chrono::steady_clock;

    // The coarsest tick the system's arrival times may be counted in.
    static constexpr std::chrono::milliseconds kSystemTick{10};

    explicit CPeerSilence(std::chrono::milliseconds limit, Clock::time_point now = Clock::now())
        : m_limit(limit), m_since(now)
    {
    }

    // A look at the connection; `held` while the receive thread is held back
    // and reads nothing.
    //
    // The system says when the recorder's last data came, however long it
    // has waited unread: silence counts from then, whenever we look. Held
    // back with our buffer too full for the recorder to send into, that time
    // is ours; once what it sent has been read down so far that it could
    // send again (the system tells it so as we read), its silence counts.
    // A recorder that hangs behind a slow disk is therefore told once the
    // disk has taken what our buffer held, which its bound keeps short.
    //
    // Without what the system has seen (a socket that cannot tell), `heard`
    // stands in: a handled message counts as the recorder's, and so does
    // time held back (`heard` while held).
    void Look(Clock::time_point now, const TcpSocket::Arrivals* arrivals, bool heard, bool held = false)
    {
        if (arrivals == nullptr) {
            if (heard)
                m_since = std::max(m_since, now);
            return;
        }
        // The system counts in its ticks (1 to 10 ms): data it says came
        // sinceData ago may have come up to a tick later. Silence counts from
        // the latest it may have come, so the limit is never cut short.
        const auto since = std::max(arrivals->sinceData - kSystemTick, std::chrono::milliseconds(0));
        m_since = std::max(m_since, now - since);
        if (held && arrivals->mayHoldBack)
            m_since = std::max(m_since, now);
    }
    // The limit from now on (a recorder busy with work of a known length
    // may be silent for longer); silence still counts from its last byte.
    void SetLimit(std::chrono::milliseconds limit) { m_limit = limit; }
    // Silence before `from` does not count (nothing was owed then).
    void CountFrom(Clock::time_point from) { m_since = std::max(m_since, from); }
    bool Silent(Clock::time_point now) const { return now - m_since >= m_limit; }
    std::chrono::milliseconds Limit() const { return m_limit; }
    // How long a wait may last before the limit is reached.
    std::chrono::milliseconds Left(Clock::time_point now) const
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_since + m_limit - now);
        return left.count() > 0 ? left : std::chrono::milliseconds(0);
    }

private:
    std::chrono::milliseconds m_limit;
    Clock::time_point m_since;
};
