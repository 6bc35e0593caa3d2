// The recorder's silence, judged on the connection itself: time in which our
// side could take the recorder's bytes and none arrived. Whatever our own
// disk does (a download's writer holding the receive thread back) neither
// hides a recorder that stopped sending nor counts against one that waits
// for us: while the window we advertise is shut, the recorder cannot send,
// and that time is ours.
#pragma once

#include "platform/TcpSocket.h"

#include <chrono>
#include <cstdint>

class CPeerSilence
{
public:
    using Clock = std::chrono::steady_clock;

    explicit CPeerSilence(std::chrono::milliseconds limit, Clock::time_point now = Clock::now())
        : m_limit(limit), m_since(now)
    {
    }

    // A look at the connection. Without what the system has seen of it (a
    // socket that cannot tell), `heard` stands in: a handled message counts
    // as the recorder's, and time held back (`heard` while held) is not
    // counted either.
    void Look(Clock::time_point now, const TcpSocket::Arrivals* arrivals, bool heard)
    {
        if (arrivals == nullptr) {
            if (heard)
                m_since = now;
            return;
        }
        if (!m_bSeen || arrivals->received != m_nReceived) {
            m_bSeen = true;
            m_nReceived = arrivals->received;
            m_since = now;
        } else if (!arrivals->windowKnown ? heard : arrivals->windowShut) {
            m_since = now;
        }
    }
    bool Silent(Clock::time_point now) const { return now - m_since >= m_limit; }
    // How long a wait may last before the limit is reached.
    std::chrono::milliseconds Left(Clock::time_point now) const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_since + m_limit - now);
        return left.count() > 0 ? left : std::chrono::milliseconds(0);
    }

private:
    const std::chrono::milliseconds m_limit;
    Clock::time_point m_since;
    bool m_bSeen = false;
    std::uint64_t m_nReceived = 0;
};
